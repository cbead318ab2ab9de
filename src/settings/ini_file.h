// The one INI engine of the program. Every read and write of config.ini, the
// macro files, profile exports and the skin layout files goes through here.
//
// Reading follows the Windows private-profile rules the files were written
// for: a missing file, section or key reads as empty; section and key names
// compare without regard to ASCII case; the first matching section and, in it,
// the first matching key win; blanks around keys and values are dropped; a
// value in matching quotes loses them; a buffer of N characters keeps at most
// N - 1 UTF-16 code units.
//
// Writing creates file, section and key as needed, replaces the first matching
// key in place, appends a missing key after the last non-blank line of its
// section and a missing section at the end, and keeps every other line byte for
// byte, in the file's own encoding and line endings. The file is replaced
// atomically (temporary file, fsync, rename), keeping its permissions.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qk5 {

enum class TextEncoding {
  Utf8,         // no byte-order mark (also plain ASCII and new files)
  Utf8Bom,      // EF BB BF
  Utf16Le,      // FF FE
  Utf16LeNoBom, // UTF-16LE recognised by its zero high bytes
  Gb18030,      // anything else: the Chinese Windows code page
};

class IniDocument {
 public:
  IniDocument() = default;

  // A missing or unreadable file gives an empty document (exists() false).
  // A document of a file that exists but could not be read refuses to be
  // saved, so a write never replaces content it could not see.
  static IniDocument load(const std::filesystem::path& file);
  static IniDocument parse(std::string_view bytes);

  bool exists() const { return exists_; }
  TextEncoding encoding() const { return encoding_; }

  // The value of the first matching key of the first matching section, cut to
  // bufferChars - 1 UTF-16 code units; empty when absent.
  std::u16string get(std::u16string_view section, std::u16string_view key,
                     std::size_t bufferChars) const;

  void set(std::u16string_view section, std::u16string_view key, std::u16string_view value);

  std::string serialize() const;
  // Atomic replace of `file`; false when it could not be written (the old
  // file then stays as it was).
  bool save(const std::filesystem::path& file) const;

 private:
  struct Line {
    std::string raw;  // the line's bytes in the file's encoding, without terminator
    std::string eol;  // its terminator bytes, empty for an unterminated last line
    enum Kind { Other, Section, Key } kind = Other;
    std::u16string name;   // section or key name, trimmed
    std::u16string value;  // key value, trimmed, quotes dropped
  };

  void addLine(std::string raw, std::string eol);
  std::string encode(std::u16string_view text) const;
  std::string defaultEol() const;
  void terminate(Line& line) const;
  std::ptrdiff_t findSection(std::u16string_view section) const;

  std::vector<Line> lines_;
  TextEncoding encoding_ = TextEncoding::Utf8;
  bool exists_ = false;
  bool unreadable_ = false;
};

namespace ini {

// The process-wide lock around every INI file access. Recursive, so a caller
// can hold it across a load-modify-save and still call the helpers below.
std::unique_lock<std::recursive_mutex> lock();

std::u16string readString(const std::filesystem::path& file, std::u16string_view section,
                          std::u16string_view key, std::size_t bufferChars);
bool writeString(const std::filesystem::path& file, std::u16string_view section,
                 std::u16string_view key, std::u16string_view value);

bool fileExists(const std::filesystem::path& file);

// Atomically replaces `file` with `bytes`: temporary file in the same folder,
// flushed to disk, renamed over the old one, keeping the old one's mode.
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace ini
}  // namespace qk5
