// Skin layout files: where every element of every window lies and which text
// it carries. Four INI files per language in the skins folder (main page,
// colour page, advanced page, left-button warning); each value of a section
// holds up to seven comma-separated fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/language.h"

namespace qk5 {

class IniDocument;

// One placed area of a picture. Its rectangle is [x, x + width) x [y, y + height).
struct SkinElement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::u16string label;

  bool operator==(const SkinElement&) const = default;
};

struct SkinRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool operator==(const SkinRect&) const = default;
};

// A place of a child control of the macro page, kept in both forms: as
// position and size, and as the rectangle the control is created at.
struct SkinPlace {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  SkinRect rect;

  bool operator==(const SkinPlace&) const = default;
};

inline constexpr std::size_t kMainElementCount = 124;
inline constexpr std::size_t kColorElementCount = 13;
inline constexpr std::size_t kAdvancedElementCount = 52;
inline constexpr std::size_t kWarningElementCount = 3;
inline constexpr std::size_t kFunctionNameCount = 55;
inline constexpr std::size_t kMacroControlPlaceCount = 4;

// Indices into SkinLayout::macroControlPlaces.
enum MacroControlPlace : std::size_t {
  kRepeatCountPlace = 0,  // EDIT "3": repeat-count field
  kMacroNamePlace = 1,    // EDIT "4": macro name field
  kMacroListPlace = 2,    // MACRODISPLAY "1": macro list
  kStepListPlace = 3,     // MACRODISPLAY "2": step list
};

// Function name that always replaces entry 14 (report-rate switching), whatever
// the main layout file says.
inline constexpr std::size_t kReportRateFunctionName = 14;
inline constexpr std::u16string_view kReportRateNameEnglish = u"Report Rate Switch";
inline constexpr std::u16string_view kReportRateNameChinese = u"回报率切换";

// Messages the window shows for what the layout reader found.
inline constexpr std::u16string_view kLayoutFileMissingMessage = u"找不到配置文件";
inline constexpr std::u16string_view kLayoutValueErrorMessage = u"加载ini错误！";

struct SkinLayout {
  std::array<SkinElement, kMainElementCount> mainElements;
  std::array<SkinElement, kColorElementCount> colorElements;
  std::array<SkinElement, kAdvancedElementCount> advancedElements;
  std::array<SkinElement, kWarningElementCount> warningElements;
  std::array<std::u16string, kFunctionNameCount> functionNames;  // entry 0 stays empty
  std::array<SkinPlace, kMacroControlPlaceCount> macroControlPlaces;

  bool operator==(const SkinLayout&) const = default;
};

// The file names of the four layouts and of the default macros, relative to
// the skins folder.
struct LayoutFileNames {
  std::string_view english;
  std::string_view chinese;
};
inline constexpr LayoutFileNames kMainLayoutFile = {"INI_EN/skin_main_en.ini",
                                                    "INI_CN/skin_main.ini"};
inline constexpr LayoutFileNames kColorLayoutFile = {"INI_EN/skin_color_en.ini",
                                                     "INI_CN/skin_color.ini"};
inline constexpr LayoutFileNames kAdvancedLayoutFile = {"INI_EN/skin_advance_en.ini",
                                                        "INI_CN/skin_advance.ini"};
inline constexpr LayoutFileNames kWarningLayoutFile = {"INI_EN/LBWarning_en.ini",
                                                       "INI_CN/LBWarning.ini"};
inline constexpr LayoutFileNames kDefaultMacroFile = {"INI_EN/defMacro.dat",
                                                      "INI_CN/defMacro.dat"};

// Section names of the layout files.
inline constexpr std::u16string_view kPositionSection = u"BUTTONPOS";
inline constexpr std::u16string_view kFunctionNameSection = u"FUN_STRING";
inline constexpr std::u16string_view kEditSection = u"EDIT";
inline constexpr std::u16string_view kMacroDisplaySection = u"MACRODISPLAY";

// A layout value is read into a buffer of this many characters (259 arrive).
inline constexpr std::size_t kLayoutValueBufferChars = 260;
inline constexpr std::size_t kLayoutFieldCount = 7;
using LayoutFields = std::array<std::u16string, kLayoutFieldCount>;

// skinsFolder + the English name when language is non-zero, else + the Chinese one.
std::filesystem::path layoutFilePath(const std::filesystem::path& skinsFolder, Language language,
                                     const LayoutFileNames& names);

// Whether a value holds more than six commas (kLayoutValueErrorMessage);
// such a value is still cut into fields.
bool isMalformedLayoutValue(std::u16string_view value);

// Cuts one value into its seven fields.
LayoutFields splitLayoutValue(std::u16string_view value);

// The seven fields of key `key` of `section` (empty fields when absent).
// Counts a malformed value into *malformed when given.
LayoutFields readLayoutEntry(const IniDocument& file, std::u16string_view section, int key,
                             int* malformed = nullptr);

// The same from a file on disk. A missing file answers false (the caller shows
// kLayoutFileMissingMessage); the fields are then all empty.
bool readLayoutEntry(const std::filesystem::path& file, std::u16string_view section, int key,
                     LayoutFields& fields);

// An element from fields 1..5 (x, y, width, height, label).
SkinElement elementFromFields(const LayoutFields& fields);

// Keys first..last of one section that a loader reads from a layout file.
// For a place (an element or a control's place) fields 1..4 are its x, y,
// width and height.
struct LayoutKeyRange {
  std::u16string_view section;
  int first;
  int last;
  bool place;
};
// Every key the loader of `file` (kMainLayoutFile, ...) reads, in file order.
std::vector<LayoutKeyRange> layoutKeys(const LayoutFileNames& file);

// Whether fields 1..4 of a place are all whole numbers, as a complete value
// has them ("save,24,52,72,30,Save,"); a value cut off inside has not.
bool hasPlaceNumbers(const LayoutFields& fields);

// What a load answers. FileMissing: the file was not there and nothing more
// was loaded; the caller shows kLayoutFileMissingMessage and runs the
// shutdown sequence. `malformed` counts the values with more than six commas
// (each one kLayoutValueErrorMessage for the caller to show).
// FileUnreadable: something is at the path but it cannot be read as a file
// (no permission, a folder, a named pipe, too large); `problem` says which.
enum class LayoutLoad { Loaded, FileMissing, FileUnreadable };
struct [[nodiscard]] LayoutLoadResult {
  LayoutLoad status = LayoutLoad::Loaded;
  int malformed = 0;
  std::string problem;  // for FileUnreadable: the file and the reason
  bool loaded() const { return status == LayoutLoad::Loaded; }
};

LayoutLoadResult loadMainLayout(SkinLayout& layout, const std::filesystem::path& skinsFolder,
                                Language language);
LayoutLoadResult loadColorLayout(SkinLayout& layout, const std::filesystem::path& skinsFolder,
                                 Language language);
LayoutLoadResult loadAdvancedLayout(SkinLayout& layout, const std::filesystem::path& skinsFolder,
                                    Language language);
LayoutLoadResult loadWarningLayout(SkinLayout& layout, const std::filesystem::path& skinsFolder,
                                   Language language);

// Main, colour, advanced and warning in this order, stopping at the first
// missing file (the order of the language switch).
LayoutLoadResult loadAllLayouts(SkinLayout& layout, const std::filesystem::path& skinsFolder,
                                Language language);

}  // namespace qk5
