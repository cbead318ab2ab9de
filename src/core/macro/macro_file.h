// Macro files (.dat): INI files with one section, Macros, holding macroNum and
// one key per macro ("0", "1", ...). Each record value spells out the 1064
// bytes of the record as three-digit decimal groups, with the steps written
// interleaved (value, type, delay low, delay high) and key values converted to
// Windows virtual-key codes. Files stay byte-compatible with the Windows
// program's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/config/ini_file.h"
#include "core/macro/macro_record.h"
#include "core/macro/macro_store.h"

namespace qk5 {

class IniDocument;

inline constexpr std::u16string_view kMacroSection = u"Macros";
inline constexpr std::u16string_view kMacroCountKey = u"macroNum";
inline constexpr std::size_t kMacroCountBufferChars = 3;  // two digits arrive
inline constexpr std::size_t kRecordGroupChars = 3;
inline constexpr std::size_t kRecordTextChars = kMacroRecordBytes * kRecordGroupChars;  // 3192
inline constexpr std::size_t kRecordBufferChars = kRecordTextChars + 1;
inline constexpr std::u16string_view kMacroFileMissingMessage = u"找不到配置文件";

// The 3192-digit value of a record.
std::u16string encodeRecordText(const MacroRecord& record);
// A record from a value: missing groups give 0, a group that is not a number
// gives 0, characters beyond 3192 are ignored; each group keeps its low 8 bits.
MacroRecord decodeRecordText(std::u16string_view text);

// The macros a document holds: macroNum limited to 0..12, then that many
// records read from keys "0", "1", ...
std::vector<MacroRecord> readMacroSet(const IniDocument& document);

// What reading a macro file found. A missing file reads as no macros; the
// caller tells the user (kMacroFileMissingMessage). A path that exists but
// cannot be read (no permission, a folder, a named pipe, too large) also
// gives no macros, with `read` saying why; the caller shows that instead.
struct MacroFileRead {
  bool existed = false;
  int count = 0;  // macros read (0..12)
  Result read;    // fails when the file exists but could not be read
  bool unreadable() const { return !read; }
};

// Load the user or constant macros of `path` into `store`. Slots at and above
// the new count keep what they held. readUserMacros sets currentMacro to the
// last macro (0 when none); readConstMacros leaves the user macros and
// currentMacro alone.
MacroFileRead readUserMacros(const std::filesystem::path& path, MacroStore& store);
MacroFileRead readConstMacros(const std::filesystem::path& path, MacroStore& store);

// Writes macroNum and macros 0 .. count - 1 of a set (the user set of the
// store) into `path`, keeping every other line of the file (also keys of
// higher indexes). Returns whether the file was written, and why not.
Result writeUserMacros(const std::filesystem::path& path, const MacroStore& store);
Result writeMacroSet(const std::filesystem::path& path, const MacroSet& set);
// The set's count and records into a loaded macro file, every other line
// kept; answers the number of records written. writeMacroSet and the reset,
// which replaces two files together, both fill a document through it.
int putMacroSet(IniDocument& document, const MacroSet& set);

}  // namespace qk5
