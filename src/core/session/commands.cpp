#include "core/session/commands.h"

#include "core/base/text.h"
#include "core/base/trace.h"
#include "core/config/app_settings.h"
#include "core/config/ini_file.h"
#include "core/config/profile.h"
#include "core/macro/macro_store.h"
#include "core/session/app_state.h"

namespace qk5 {
namespace {

constexpr int kFirstProfile = 1;
constexpr int kLastProfile = 5;
constexpr int kFirstTemplateProfile = 2;

// The 22 keys of `settings` into section Config<n> of a loaded document.
void setProfile(IniDocument& document, int n, const MouseSettings& settings) {
  const std::u16string section = profileSectionName(n, false, Language::Chinese);
  for (const auto& [key, value] : profileEntries(settings)) document.set(section, key, value);
}

}  // namespace

Result saveProfileCommand(AppState& state) {
  return writeProfile(state.app.configPath, state.app.currentProfile, state.settings);
}

Result hideCommand(AppState& state) {
  const int32_t level = state.settings.dpiLevel;
  Result written = writeDpiLevel(state.app.configPath, kAppliedProfile, state.settings);
  if (const Result read = readProfile(state.app.configPath, kAppliedProfile, false,
                                      state.app.templateLanguage, state.settings);
      !read)
    trace("hide: %s", read.message().c_str());
  // Config6 still holds an older level when the write failed; the mouse
  // runs the one it reported.
  if (!written) state.settings.dpiLevel = level;
  return written;
}

Result selectProfileCommand(AppState& state, int profile) {
  if (profile < kFirstProfile || profile > kLastProfile) return {};
  state.app.currentProfile = profile;
  return readProfile(state.app.configPath, profile, false, state.app.templateLanguage,
                     state.settings);
}

Result importProfileCommand(AppState& state, const std::filesystem::path& file) {
  return readProfile(file, kExportedProfile, false, state.app.templateLanguage, state.settings);
}

CheckedImport importCheckedProfileCommand(AppState& state, const std::filesystem::path& file) {
  CheckedImport result;
  auto lock = ini::lock();
  const IniDocument document = IniDocument::load(file);
  lock.unlock();
  if (document.failed()) {
    result.file = Result::failure(document.problem());
    return result;
  }
  if (!document.exists()) {
    result.file = Result::failure("'" + file.string() + "' " + ini::describeNonFile(file));
    return result;
  }
  const std::u16string section =
      profileSectionName(kExportedProfile, false, state.app.templateLanguage);
  if (!holdsProfile(document, section)) {
    result.file =
        Result::failure("no [" + utf16ToUtf8(section) + "] section in '" + file.string() + "'");
    return result;
  }
  result.badValues = profileValueProblems(document, section);
  if (result.badValues.empty()) readProfile(document, section, state.settings);
  return result;
}

Result exportProfileCommand(const AppState& state, const std::filesystem::path& file) {
  const auto lock = ini::lockFile(file);
  IniDocument document = IniDocument::load(file);
  // A picture or any other file that is not an INI file would get a section
  // appended to its bytes.
  if (document.exists() && !document.failed()) {
    if (const std::string shape = document.shapeProblem(); !shape.empty())
      return Result::failure("'" + file.string() + "' is not an INI file: it " + shape);
  }
  setProfile(document, kExportedProfile, state.settings);
  const Result saved = document.save(file);
  trace("export: profile into %s%s", file.c_str(), saved ? "" : " failed");
  return saved;
}

std::filesystem::path defaultMacroPath(const AppState& state) {
  return layoutFilePath(state.app.skinsFolder, state.app.language, kDefaultMacroFile);
}

ResetResult resetCommand(AppState& state) {
  ResetResult result;
  const std::filesystem::path& config = state.app.configPath;
  const Language templates = state.app.templateLanguage;
  const int current = state.app.currentProfile;

  // The defaults are read beside the store and take its place only once the
  // language's macro file holds them, so memory and file never disagree.
  result.defaultMacros = defaultMacroPath(state);
  result.userMacros = userMacroPath(state.app);
  MacroStore defaults;
  defaults.edit([&](MacroContents& m) { m = state.macros.read([](const auto& c) { return c; }); });
  result.macros = readUserMacros(result.defaultMacros, defaults);
  const bool replaceMacros = result.defaultsUsable();

  IniDocument document;
  {
    const auto configLock = ini::lockFile(config);
    ini::FileLock macroLock;
    if (replaceMacros) macroLock = ini::lockFile(result.userMacros);

    // Profile 1 gets the defaults and profiles 5..2 their templates, all in
    // one replace of config.ini: either every profile is reset or none is.
    document = IniDocument::load(config);
    MouseSettings profile = state.settings;
    profile.resetToDefaults();
    setProfile(document, kFirstProfile, profile);
    for (int n = kLastProfile; n >= kFirstTemplateProfile; --n) {
      readProfile(document, profileSectionName(n, true, templates), profile);
      setProfile(document, n, profile);
    }
    ini::PreparedReplace profiles;
    if (const Result prepared = document.prepareSave(config, profiles); !prepared) {
      result.profiles = prepared;
      trace("reset: nothing written: %s", prepared.message().c_str());
      return result;
    }
    // The macro file is written too before either takes its place, so a
    // macro file that cannot be written leaves config.ini as it was.
    ini::PreparedReplace macros;
    if (replaceMacros) {
      IniDocument macroFile = IniDocument::load(result.userMacros);
      putMacroSet(macroFile, defaults.read([](const MacroContents& m) { return m.user; }));
      if (const Result prepared = macroFile.prepareSave(result.userMacros, macros); !prepared) {
        result.profiles = prepared;
        trace("reset: nothing written: %s", prepared.message().c_str());
        return result;
      }
    }
    if (const Result committed = profiles.commit(); !committed) {
      result.profiles = committed;
      trace("reset: nothing written: %s", committed.message().c_str());
      return result;
    }
    if (replaceMacros) {
      result.macrosPlaced = macros.commit();
      result.macrosWritten = static_cast<bool>(result.macrosPlaced);
    }
  }
  trace("reset: profiles of %s reset; user macros %s", config.c_str(),
        result.macrosWritten ? "replaced by the defaults" : "kept");
  state.settings.resetToDefaults();
  readProfile(document, profileSectionName(current, false, templates), state.settings);
  if (result.macrosWritten) {
    const MacroContents read = defaults.read([](const auto& c) { return c; });
    state.macros.edit([&](MacroContents& m) {
      m.user = read.user;
      m.currentMacro = read.currentMacro;
    });
  }
  return result;
}

std::string resetMacrosNotice(const ResetResult& result) {
  if (!result.profiles || result.macrosWritten) return {};
  const std::string kept = "; your macros in '" + result.userMacros.string() + "' were kept";
  if (result.macros.unreadable())
    return "The default macros were not installed: " + result.macros.read.message() + kept + ".";
  if (!result.macros.existed)
    return "The default macros were not installed: '" + result.defaultMacros.string() + "' " +
           ini::describeNonFile(result.defaultMacros) + kept + ".";
  return "The profiles were reset, but the default macros were not installed: " +
         result.macrosPlaced.message() + ".";
}

LanguageSwitchResult switchLanguage(AppState& state, Language language) {
  LanguageSwitchResult result;
  result.languageSaved = saveLanguage(state.app, language);
  result.layouts = loadAllLayouts(state.layout, state.app.skinsFolder, state.app.language);
  if (!result.layouts.loaded()) return result;
  result.macroPath = userMacroPath(state.app);
  result.macros = readUserMacros(result.macroPath, state.macros);
  return result;
}

}  // namespace qk5
