/*
 * Finds the program's data folder, loads the current profile number and language from the Init
 * section of an INI file into AppSettings, and writes either value back on its own. Both load
 * functions end in loadFrom, which fills the paths that the save and macro path functions later
 * rely on. A save therefore needs a load first, while the macro paths can fall back to the program
 * folder.
 */
#include "settings/app_settings.h"

#include <cstdlib>
#include <system_error>

#include "settings/ini_file.h"
#include "settings/text.h"
#include "settings/trace.h"

namespace qk5 {
namespace {

constexpr char kFolderVariable[] = "QK5MOUSE_DIR";
constexpr char kConfigFileName[] = "config.ini";
constexpr char kSkinsFolderName[] = "skins";
constexpr char kEnglishMacroFile[] = "Macro_EN.dat";
constexpr char kChineseMacroFile[] = "Macro_CN.dat";
constexpr char kConstMacroFile[] = "constMacro.dat";

constexpr char16_t kInitSection[] = u"Init";
constexpr char16_t kCurrentProfileKey[] = u"CurConfig";
constexpr char16_t kLanguageKey[] = u"VER_SEL";
constexpr std::size_t kInitValueBuffer = 5;

// Writes one key of section Init. The engine refuses to replace a file it
// could not read, so an unreadable config.ini keeps its profiles.
bool writeInitKey(const std::filesystem::path& file, std::u16string_view key,
                  std::u16string_view value) {
  return ini::writeString(file, kInitSection, key, value);
}

}  // namespace

std::filesystem::path programFolder() {
  // A variable that is set but empty counts as unset.
  if (const char* dir = std::getenv(kFolderVariable); dir != nullptr && *dir != '\0') {
    return std::filesystem::path(dir);
  }
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // The error_code overload reports failure without throwing; callers then get an empty path.
  if (error) return {};
  return exe.parent_path();
}

InitSettings readInitSettings(const std::filesystem::path& configFile) {
  // Held until return, so the load and both key reads happen under one lock.
  const auto lock = ini::lock();
  const IniDocument config = IniDocument::load(configFile);
  InitSettings init;
  init.currentProfile =
      parseDecimal(config.get(kInitSection, kCurrentProfileKey, kInitValueBuffer));
  // The cast keeps only the low eight bits: 1 stays 1, but 256 would become 0.
  init.language =
      static_cast<uint8_t>(parseDecimal(config.get(kInitSection, kLanguageKey, kInitValueBuffer)));
  return init;
}

namespace {

void loadFrom(AppSettings& app, const std::filesystem::path& folder,
              const std::filesystem::path& configFile) {
  app.folder = folder;
  app.configPath = configFile;
  const InitSettings init = readInitSettings(configFile);
  app.currentProfile = init.currentProfile;
  app.language = init.language;
  app.skinsFolder = folder / kSkinsFolderName;
  trace("settings: %s: profile %d, language %d", app.configPath.c_str(), init.currentProfile,
        init.language);
}

// The folder of the loaded settings, or the program folder before a load.
std::filesystem::path dataFolder(const AppSettings& app) {
  return app.folder.empty() ? programFolder() : app.folder;
}

}  // namespace

void loadAppSettings(AppSettings& app, const std::filesystem::path& folder) {
  loadFrom(app, folder, folder / kConfigFileName);
}

void loadAppSettingsFromConfig(AppSettings& app, const std::filesystem::path& configFile) {
  // For /a/my.ini the folder is /a; a bare my.ini leaves it empty, so dataFolder uses the program
  // folder.
  loadFrom(app, configFile.parent_path(), configFile);
}

bool saveCurrentProfileNumber(const AppSettings& app) {
  return writeInitKey(app.configPath, kCurrentProfileKey, decimalText(app.currentProfile));
}

bool saveLanguage(AppSettings& app, int32_t value) {
  // Memory changes before the write, so the new language stays in effect even when this returns
  // false.
  app.language = value;
  return writeInitKey(app.configPath, kLanguageKey, decimalText(value));
}

std::filesystem::path userMacroPath(const AppSettings& app) {
  // Zero selects Macro_CN.dat; 1 or any other nonzero value selects Macro_EN.dat.
  return dataFolder(app) / (app.language != 0 ? kEnglishMacroFile : kChineseMacroFile);
}

std::filesystem::path constMacroPath(const AppSettings& app) {
  return dataFolder(app) / kConstMacroFile;
}

}  // namespace qk5
