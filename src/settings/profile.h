// Profiles: one complete MouseSettings as one section of an INI file.
//
// config.ini holds the user's profiles Config1..Config5, the record of what was
// last applied (Config6) and the shipped reset templates (CfgReset2..5 and
// CfgReset_EN5); an exported or imported profile file holds Config7.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "settings/ini_file.h"
#include "settings/mouse_settings.h"

namespace qk5 {

inline constexpr int kProfileKeyCount = 22;
inline constexpr int kAppliedProfile = 6;   // Config6: the settings last applied to the mouse
inline constexpr int kExportedProfile = 7;  // Config7: the one profile of an exported file

// One stored key of a profile: its name, the buffer it is read with (in
// characters) and the field of MouseSettings it holds. Reading keeps the
// field's width (8-bit fields the low 8 bits; a level switch is 0 or 1).
struct ProfileKey {
  std::u16string_view key;
  std::size_t buffer;
  int32_t (*get)(const MouseSettings&);
  void (*set)(MouseSettings&, int32_t);
};

// The 22 keys in the order a profile is written: K0..K5, DPI_LEVEL,
// WHEEL_STATUS, MACRO_MODE2, DPI_SET0, DPI_SET_EN0 .. DPI_SET3, DPI_SET_EN3,
// LED_STATUS, DPI_SPEED, WHEEL_SPEED, USB_SPEED, FIRE_TIME.
const std::array<ProfileKey, kProfileKeyCount>& profileKeys();

// "Config<n>"; with fromTemplate "CfgReset<n>", except "CfgReset_EN5" for n = 5
// when language is exactly 1.
std::u16string profileSectionName(int n, bool fromTemplate, int32_t language);

// Loads every stored field of `settings` from `section` of a loaded document.
// Missing keys read as 0; values are cut to their field's width (8-bit fields
// keep the low 8 bits), a DPI_SET_EN that is not 0 becomes 1. The derived
// fields are left as they are.
void readProfile(const IniDocument& document, std::u16string_view section, MouseSettings& settings);

// Reads profile n of `file` (section by profileSectionName) into `settings`.
void readProfile(const std::filesystem::path& file, int n, bool fromTemplate, int32_t language,
                 MouseSettings& settings);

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
bool writeProfile(const std::filesystem::path& file, int n, const MouseSettings& settings);

// Write only DPI_LEVEL (dpiLevel) or USB_SPEED (usbSpeed) into Config<n>.
bool writeDpiLevel(const std::filesystem::path& file, int n, const MouseSettings& settings);
bool writeUsbSpeed(const std::filesystem::path& file, int n, const MouseSettings& settings);

}  // namespace qk5
