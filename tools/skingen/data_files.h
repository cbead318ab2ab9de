// The shipped program-folder data besides the pictures: the layout files, the
// application settings file with its profiles and reset templates, and the
// constant, default and user macro files.
#pragma once

#include <filesystem>

namespace skingen {

// Writes the eight layout files into skins/INI_EN and skins/INI_CN of `dataDir`.
bool writeLayoutFiles(const std::filesystem::path& dataDir);
// Writes config.ini, constMacro.dat, Macro_EN.dat, Macro_CN.dat and the two
// defMacro.dat files (replacing what was there).
bool writeDataFiles(const std::filesystem::path& dataDir);

}  // namespace skingen
