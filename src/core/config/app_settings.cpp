/*
 * Loads the profile number and language from config.ini into AppSettings, writes single changes
 * back, and builds the macro file paths. Each load reads the two values into an InitSettings and
 * ends in loadFrom, which fills in the paths and derives both languages from the one stored
 * number. The save functions write to app.configPath, so a load has to come first; the macro paths
 * fall back to the program folder before that.
 */
#include "core/config/app_settings.h"

#include "core/base/text.h"
#include "core/base/trace.h"
#include "core/config/data_folder.h"
#include "core/config/ini_file.h"

namespace qk5 {
namespace {

constexpr char16_t kInitSection[] = u"Init";
constexpr char16_t kCurrentProfileKey[] = u"CurConfig";
constexpr char16_t kLanguageKey[] = u"VER_SEL";
constexpr std::size_t kInitValueBuffer = 5;

// Writes one key of section Init. The engine refuses to replace a file it
// could not read, so an unreadable config.ini keeps its profiles.
Result writeInitKey(const std::filesystem::path& file, std::u16string_view key,
                    std::u16string_view value) {
  return ini::writeString(file, kInitSection, key, value);
}

}  // namespace

std::filesystem::path programFolder() {
  return resolveProgramFolder().folder;
}

InitSettings readInitSettings(const std::filesystem::path& configFile) {
  // The lock lives to the end of the function, so it covers the whole load. The overload for a
  // loaded document takes none.
  const auto lock = ini::lock();
  return readInitSettings(IniDocument::load(configFile));
}

void setCurrentProfileNumber(IniDocument& config, int32_t profile) {
  config.set(kInitSection, kCurrentProfileKey, decimalText(profile));
}

InitSettings readInitSettings(const IniDocument& config) {
  InitSettings init;
  init.currentProfile =
      parseDecimal(config.get(kInitSection, kCurrentProfileKey, kInitValueBuffer));
  // The cast keeps the low 8 bits: 256 becomes 0 and so Chinese, 257 becomes 1 and so English.
  init.language =
      static_cast<uint8_t>(parseDecimal(config.get(kInitSection, kLanguageKey, kInitValueBuffer)));
  return init;
}

namespace {

void loadFrom(AppSettings& app, const std::filesystem::path& folder,
              const std::filesystem::path& configFile, const InitSettings& init) {
  app.folder = folder;
  app.configPath = configFile;
  app.currentProfile = init.currentProfile;
  app.language = languageOfSetting(init.language);
  app.templateLanguage = templateLanguageOfSetting(init.language);
  // skinsFolderOf knows the last resolved program folder; for another folder, such as that of a
  // config file named by the user, the result is the skins folder directly inside it.
  app.skinsFolder = skinsFolderOf(folder);
  trace("settings: %s: profile %d, language %d", app.configPath.c_str(), init.currentProfile,
        init.language);
}

// The folder of the loaded settings, or the program folder before a load.
std::filesystem::path dataFolder(const AppSettings& app) {
  return app.folder.empty() ? programFolder() : app.folder;
}

}  // namespace

void loadAppSettings(AppSettings& app, const std::filesystem::path& folder) {
  const std::filesystem::path config = folder / kConfigFileName;
  loadFrom(app, folder, config, readInitSettings(config));
}

void loadAppSettingsFromConfig(AppSettings& app, const std::filesystem::path& configFile) {
  loadFrom(app, configFile.parent_path(), configFile, readInitSettings(configFile));
}

void loadAppSettingsFromConfig(AppSettings& app, const std::filesystem::path& configFile,
                               const IniDocument& config) {
  loadFrom(app, configFile.parent_path(), configFile, readInitSettings(config));
}

Result saveCurrentProfileNumber(const AppSettings& app) {
  return writeInitKey(app.configPath, kCurrentProfileKey, decimalText(app.currentProfile));
}

Language languageOfSetting(int32_t value) {
  return value != 0 ? Language::English : Language::Chinese;
}

Language templateLanguageOfSetting(int32_t value) {
  return value == 1 ? Language::English : Language::Chinese;
}

int32_t settingOfLanguage(Language language) {
  return language == Language::English ? 1 : 0;
}

Result saveLanguage(AppSettings& app, Language language) {
  // Memory changes before the file is written, so after a failed write the running program has the
  // new language while the stored value is not updated. Both languages are set alike because the
  // number written is 0 or 1, for which a reload also gives two equal languages.
  app.language = language;
  app.templateLanguage = language;
  return writeInitKey(app.configPath, kLanguageKey, decimalText(settingOfLanguage(language)));
}

std::filesystem::path userMacroPath(const AppSettings& app) {
  return dataFolder(app) /
         (app.language == Language::English ? kEnglishMacroFile : kChineseMacroFile);
}

std::filesystem::path constMacroPath(const AppSettings& app) {
  return dataFolder(app) / kConstMacroFile;
}

}  // namespace qk5
