// Profiles: one complete MouseSettings as one section of an INI file.
//
// config.ini holds the user's profiles Config1..Config5, the record of what was
// last applied (Config6) and the shipped reset templates (CfgReset2..5 and
// CfgReset_EN5); an exported or imported profile file holds Config7.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/language.h"
#include "core/config/ini_file.h"
#include "core/config/mouse_settings.h"

namespace qk5 {

struct AppSettings;

inline constexpr int kProfileKeyCount = 22;
inline constexpr int kAppliedProfile = 6;   // Config6: the settings last applied to the mouse
inline constexpr int kExportedProfile = 7;  // Config7: the one profile of an exported file

// One stored key of a profile: its name, the buffer it is read with (in
// characters) and the field of MouseSettings it holds. Reading keeps the
// field's width (8-bit fields the low 8 bits; a level switch is 0 or 1).
// `min` .. `max` is what the settings model lets the user choose; a file may
// hold other values, which are read as they are.
struct ProfileKey {
  std::u16string_view key;
  std::size_t buffer;
  int32_t (*get)(const MouseSettings&);
  void (*set)(MouseSettings&, int32_t);
  int32_t min;
  int32_t max;
};

// The 22 keys in the order a profile is written: K0..K5, DPI_LEVEL,
// WHEEL_STATUS, MACRO_MODE2, DPI_SET0, DPI_SET_EN0 .. DPI_SET3, DPI_SET_EN3,
// LED_STATUS, DPI_SPEED, WHEEL_SPEED, USB_SPEED, FIRE_TIME.
const std::array<ProfileKey, kProfileKeyCount>& profileKeys();

// "Config<n>"; with fromTemplate "CfgReset<n>", except "CfgReset_EN5" for n = 5
// when the reset templates' language (AppSettings::templateLanguage) is English.
std::u16string profileSectionName(int n, bool fromTemplate, Language templateLanguage);

// Loads every stored field of `settings` from `section` of a loaded document.
// Missing keys read as 0; values are cut to their field's width (8-bit fields
// keep the low 8 bits), a DPI_SET_EN that is not 0 becomes 1. The derived
// fields are left as they are.
void readProfile(const IniDocument& document, std::u16string_view section, MouseSettings& settings);

// Whether `section` of a loaded document holds a profile: the section is there
// with at least one of the 22 keys. Anything else (no such section, or one
// without a single profile key, as in a file whose line ends were not
// recognised) would read as a profile of zeros: every button off, no DPI
// level on.
bool holdsProfile(const IniDocument& document, std::u16string_view section);

// The keys of `section` checked as `profile set` checks what a user types:
// each of the 22 keys present, with a whole decimal number within its range
// (the whole value, not what the read buffer keeps). One sentence per bad key,
// in the order a profile is written; empty when every key is good.
std::vector<std::string> profileValueProblems(const IniDocument& document,
                                              std::u16string_view section);

// Why the mouse would be hard to use with `settings`: no button is the left
// click, no DPI level is on, or the current level is off (or not a level).
// The window's edit operations never lead there (the left-button warning, the
// last enabled level stays on); a file or a command line can. One sentence
// per reason; empty when there is none.
std::vector<std::string> unusableProfileReasons(const MouseSettings& settings);

// Reads profile n of `file` (section by profileSectionName) into `settings`.
// A missing file reads as an all-zero profile. A path that exists but cannot
// be read (no permission, a folder, too large, ...) leaves `settings` as it
// was and fails with the reason.
Result readProfile(const std::filesystem::path& file, int n, bool fromTemplate,
                       Language templateLanguage, MouseSettings& settings);

// The key of the table named `name` (ASCII case ignored, as in the file).
const ProfileKey* findProfileKey(std::string_view name);

// One "KEY=VALUE" a user typed, checked against the key table: a known key and
// a decimal number within the key's range. `problem` says what is wrong
// (naming the allowed range) when `key` is null.
struct ProfileAssignment {
  const ProfileKey* key = nullptr;
  int32_t value = 0;
  std::string problem;
};
ProfileAssignment parseProfileAssignment(std::string_view text);

// Writes the given keys into section Config<n> of `file` in one replace, under
// the file lock; every other line stays as it was. Unless `allowUnusable`,
// the profile the write would leave is checked first (unusableProfileReasons,
// with the keys not given as the file holds them): when there is a reason,
// nothing is written and `refused` lists them.
struct ProfileValuesWrite {
  Result file;
  std::vector<std::string> refused;
  explicit operator bool() const { return file && refused.empty(); }
};
ProfileValuesWrite writeProfileValues(const std::filesystem::path& file, int n,
                                      const std::vector<ProfileAssignment>& values,
                                      bool allowUnusable = false);

// What loading the settings at start found. Converts to the file result.
struct SettingsLoad : Result {
  // The section loaded holds a profile (holdsProfile). Only a profile asked
  // for by number can be missing: CurConfig's is replaced, see below.
  bool profileFound = true;
  // CurConfig named this profile, whose section config.ini does not hold:
  // profile 1 was loaded and made current instead (CurConfig is written with
  // the next push, as after any change of profile), so a typo or a damaged
  // file never sends a profile of zeros.
  std::optional<int32_t> missingCurrent;
  // config.ini holds no profile 1 either: profile 1 got the built-in defaults.
  bool defaultsLoaded = false;
};

// What a program loads at start: the application settings (CurConfig,
// VER_SEL) and profile `profile` (default CurConfig; a reset template with
// fromTemplate) from one read of `configFile`. Fails, changing nothing, when
// the file is missing or cannot be read. CurConfig naming a profile the file
// does not hold starts on profile 1 (SettingsLoad::missingCurrent); a
// profile asked for by number is loaded as it is and profileFound says
// whether it was there.
SettingsLoad loadSettingsFromConfig(AppSettings& app, MouseSettings& settings,
                                    const std::filesystem::path& configFile,
                                    std::optional<int> profile = std::nullopt,
                                    bool fromTemplate = false);

// For a load with missingCurrent: one sentence saying which profile
// `configFile` names and lacks, and which one is used instead.
std::string missingCurrentNotice(const SettingsLoad& load, const std::filesystem::path& configFile);

// What a push records in config.ini, in one replace: CurConfig, the settings
// as Config6 (what the mouse runs) and as the current profile.
Result recordAppliedProfile(const std::filesystem::path& configFile, int32_t profile,
                            const MouseSettings& settings);

// The 22 stored keys with their values as text, in the order a profile is
// written.
std::vector<std::pair<std::u16string, std::u16string>> profileEntries(
    const MouseSettings& settings);
// Those entries as "KEY=value\n" lines (UTF-8).
std::string profileText(const MouseSettings& settings);

// Writes the 22 keys into section Config<n> of `file` (created as needed): one
// load, the sets, one atomic replace, all under the INI lock. False when the
// file could not be written; an existing file that cannot be read is left
// untouched rather than replaced by a file holding only this profile.
Result writeProfile(const std::filesystem::path& file, int n, const MouseSettings& settings);

// Write only DPI_LEVEL (dpiLevel) or USB_SPEED (usbSpeed) into Config<n>.
Result writeDpiLevel(const std::filesystem::path& file, int n, const MouseSettings& settings);
Result writeUsbSpeed(const std::filesystem::path& file, int n, const MouseSettings& settings);

}  // namespace qk5
