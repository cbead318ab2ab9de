// The settings of this program that the Windows program does not know, in a
// file of their own beside config.ini (kOwnSettingsFileName), written through
// the INI engine: atomic replace under the file lock, other lines kept.
//
//   [Notices]
//   ShowChanges=1   ; 0: no on-screen notice when the mouse changes what it runs
#pragma once

#include <filesystem>

#include "core/base/result.h"

namespace qk5 {

// The file beside `configFile`.
std::filesystem::path ownSettingsPath(const std::filesystem::path& configFile);

struct OwnSettings {
  bool showChanges = true;
};

// A missing file, section or key reads as the defaults; ShowChanges is off
// only when it reads 0 (any other value, as a hand edit may leave, is on).
// A file that exists but cannot be read fails, naming it, with the defaults.
struct OwnSettingsRead {
  OwnSettings settings;
  Result read;
};
OwnSettingsRead readOwnSettings(const std::filesystem::path& file);

// Writes ShowChanges; fails naming the file and the reason.
Result saveShowChanges(const std::filesystem::path& file, bool on);

}  // namespace qk5
