// Application state kept in config.ini's section Init and the paths of the
// program folder's data files.
//
// The program folder is the directory of the running executable, or the value
// of QK5MOUSE_DIR when that is set, or, for an installed program, the user's
// configuration folder (config/data_folder.h). Every user file is that folder
// plus "/" plus its name; the skins are <folder>/skins, or for an installed
// program the first skins folder along the shipped folders.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/base/language.h"
#include "core/base/relaxed_atomic.h"
#include "core/config/ini_file.h"

namespace qk5 {

class IniDocument;

// QK5MOUSE_DIR when set and not empty; else the folder of the running
// executable (/proc/self/exe cut before its last "/") when it holds the data
// and is writable; else the user's configuration folder
// (resolveProgramFolder()).
std::filesystem::path programFolder();

struct AppSettings {
  // Set by loadAppSettings before any worker thread starts; the paths are then
  // read only.
  std::filesystem::path folder;       // the program folder the paths below were built from
  std::filesystem::path configPath;   // folder + "/config.ini"
  std::filesystem::path skinsFolder;  // skinsFolderOf(folder)
  // The profile number in use: 1..5 for the user's profiles (6 is the record
  // of what was last applied, 7 the number inside exported files). Read by the
  // macro player when it saves a DPI level or report rate.
  RelaxedAtomic<int32_t> currentProfile{};
  RelaxedAtomic<Language> language{};
  // The language of profile 5's reset template: English only when VER_SEL is
  // exactly 1, so a VER_SEL of 2 shows English but resets from CfgReset5.
  RelaxedAtomic<Language> templateLanguage{};
};

// VER_SEL in config.ini: 0 Chinese, any other value English. The program
// writes 0 and 1.
Language languageOfSetting(int32_t value);
Language templateLanguageOfSetting(int32_t value);
int32_t settingOfLanguage(Language language);

// The two keys of section Init as the program reads them: CurConfig (buffer of
// 5 characters, so at most 4 digits arrive) and the low 8 bits of VER_SEL
// (buffer of 5). A missing file or key reads as 0.
struct InitSettings {
  int32_t currentProfile = 0;
  int32_t language = 0;  // the VER_SEL value, see languageOfSetting
};
InitSettings readInitSettings(const std::filesystem::path& configFile);
InitSettings readInitSettings(const IniDocument& config);
// Sets CurConfig = profile in a loaded config.ini.
void setCurrentProfileNumber(IniDocument& config, int32_t profile);

// Fills `app` from `folder`: configPath = folder + "/config.ini", then
// currentProfile and language from it, then skinsFolder = skinsFolderOf(folder).
void loadAppSettings(AppSettings& app, const std::filesystem::path& folder);
// The same with a config file given by the user (qk5ctl --config); the
// folder is the file's own folder.
void loadAppSettingsFromConfig(AppSettings& app, const std::filesystem::path& configFile);
// The same from config.ini already loaded.
void loadAppSettingsFromConfig(AppSettings& app, const std::filesystem::path& configFile,
                               const IniDocument& config);

// Writes CurConfig = currentProfile into configPath. Fails when the file could
// not be written (callers may ignore it, as the settings push does).
Result saveCurrentProfileNumber(const AppSettings& app);
// Sets language and writes VER_SEL = value into configPath. On failure the
// result names config.ini and the reason.
Result saveLanguage(AppSettings& app, Language language);

// The user macro file of the language: Macro_EN.dat when language is not 0,
// else Macro_CN.dat, in the folder of the loaded settings (the program folder
// when loadAppSettings has not run).
std::filesystem::path userMacroPath(const AppSettings& app);
// constMacro.dat in the same folder.
std::filesystem::path constMacroPath(const AppSettings& app);

}  // namespace qk5
