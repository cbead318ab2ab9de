/*
 * Carries out the settings actions on the shared AppState: saving, selecting, importing, exporting
 * and resetting profiles, and switching the language. The functions move values between
 * state.settings and sections of an INI file through the profile helpers, and return what came of
 * the file work. The checked import and the reset first complete the file step they depend on and
 * only then change the live settings or macros, so their early returns leave that part of the
 * state as it was.
 */
#include "settings/commands.h"

#include "macro/macro_store.h"
#include "settings/app_settings.h"
#include "settings/ini_file.h"
#include "settings/profile.h"
#include "settings/text.h"
#include "settings/trace.h"
#include "ui/app_state.h"

namespace qk5 {
namespace {

constexpr int kFirstProfile = 1;
constexpr int kLastProfile = 5;
constexpr int kFirstTemplateProfile = 2;
constexpr char kEnglishDefaultMacros[] = "INI_EN/defMacro.dat";
constexpr char kChineseDefaultMacros[] = "INI_CN/defMacro.dat";

// The 22 keys of `settings` into section Config<n> of a loaded document.
void setProfile(IniDocument& document, int n, const MouseSettings& settings) {
  const std::u16string section = profileSectionName(n, false, 0);
  // These sets change only the document in memory; nothing reaches the disk before the caller
  // saves it.
  for (const auto& [key, value] : profileEntries(settings)) document.set(section, key, value);
}

}  // namespace

FileResult saveProfileCommand(AppState& state) {
  return writeProfile(state.app.configPath, state.app.currentProfile, state.settings);
}

bool hideCommand(AppState& state) {
  // Kept because the read below overwrites every stored field, dpiLevel included. With level 2 in
  // memory and 1 in Config6, a failed write would otherwise turn 2 back into 1.
  const int32_t level = state.settings.dpiLevel;
  const bool written = writeDpiLevel(state.app.configPath, kAppliedProfile, state.settings);
  // Reading Config6 back drops edits that were not applied: only DPI_LEVEL was written, so the
  // other fields return to what the section holds.
  readProfile(state.app.configPath, kAppliedProfile, false, state.app.language, state.settings);
  // Config6 still holds an older level when the write failed; the mouse
  // runs the one it reported.
  if (!written) state.settings.dpiLevel = level;
  return written;
}

// A number outside 1 to 5 returns before anything changes. This keeps sections 6 (last applied)
// and 7 (exported) from becoming the current profile.
FileResult selectProfileCommand(AppState& state, int profile) {
  if (profile < kFirstProfile || profile > kLastProfile) return {};
  state.app.currentProfile = profile;
  return readProfile(state.app.configPath, profile, false, state.app.language, state.settings);
}

// The values land in memory only; config.ini and the current profile number stay as they are.
FileResult importProfileCommand(AppState& state, const std::filesystem::path& file) {
  return readProfile(file, kExportedProfile, false, state.app.language, state.settings);
}

CheckedImport importCheckedProfileCommand(AppState& state, const std::filesystem::path& file) {
  CheckedImport result;
  auto lock = ini::lock();
  const IniDocument document = IniDocument::load(file);
  // The checks below need only the loaded document, so other INI users need not wait for them.
  lock.unlock();
  if (document.failed()) {
    result.file = FileResult::failure(document.problem());
    return result;
  }
  if (!document.exists()) {
    result.file = FileResult::failure("'" + file.string() + "' " + ini::describeNonFile(file));
    return result;
  }
  const std::u16string section = profileSectionName(kExportedProfile, false, state.app.language);
  if (!holdsProfile(document, section)) {
    result.file =
        FileResult::failure("no [" + utf16ToUtf8(section) + "] section in '" + file.string() + "'");
    return result;
  }
  result.badValues = profileValueProblems(document, section);
  // Reads the document that was just checked rather than the path, so the values taken over are
  // the ones that passed even if the file has changed since.
  if (result.badValues.empty()) readProfile(document, section, state.settings);
  return result;
}

FileResult exportProfileCommand(const AppState& state, const std::filesystem::path& file) {
  return writeProfile(file, kExportedProfile, state.settings);
}

std::filesystem::path defaultMacroPath(const AppState& state) {
  // Any language other than 0 takes the English file, whereas the English template of profile 5
  // needs exactly 1.
  return state.app.skinsFolder /
         (state.app.language != 0 ? kEnglishDefaultMacros : kChineseDefaultMacros);
}

ResetResult resetCommand(AppState& state) {
  ResetResult result;
  const std::filesystem::path& config = state.app.configPath;
  const int32_t language = state.app.language;
  const int current = state.app.currentProfile;

  // Profile 1 gets the defaults and profiles 5..2 their templates, all in one
  // replace of config.ini: either every profile is reset or none is.
  IniDocument document;
  {
    const auto lock = ini::lockFile(config);
    document = IniDocument::load(config);
    // A working copy, so a failed save leaves state.settings untouched.
    MouseSettings profile = state.settings;
    profile.resetToDefaults();
    setProfile(document, kFirstProfile, profile);
    for (int n = kLastProfile; n >= kFirstTemplateProfile; --n) {
      // Template and target are different sections of one document: for n = 5 and language 1 this
      // reads CfgReset_EN5 and the next line fills Config5.
      readProfile(document, profileSectionName(n, true, language), profile);
      setProfile(document, n, profile);
    }
    const FileResult saved = document.save(config);
    result.profilesWritten = saved.ok;
    result.profilesProblem = saved.problem;
  }
  trace("reset: profiles of %s%s", config.c_str(), result.profilesWritten ? "" : " not written");
  if (!result.profilesWritten) return result;
  // The defaults come first because the read sets only the stored keys and leaves derived fields
  // alone.
  state.settings.resetToDefaults();
  readProfile(document, profileSectionName(current, false, language), state.settings);

  // The defaults are read beside the store and take its place only once the
  // language's macro file holds them, so memory and file never disagree.
  result.defaultMacros = defaultMacroPath(state);
  MacroStore defaults;
  defaults.edit([&](MacroContents& m) { m = state.macros.read([](const auto& c) { return c; }); });
  result.macros = readUserMacros(result.defaultMacros, defaults);
  const FileResult macrosSaved = writeUserMacros(userMacroPath(state.app), defaults);
  result.macrosWritten = macrosSaved.ok;
  result.macrosProblem = macrosSaved.problem;
  if (result.macrosWritten) {
    const MacroContents read = defaults.read([](const auto& c) { return c; });
    // Only these two members are taken over; the rest of the live contents stays as it is now, not
    // as it was when copied.
    state.macros.edit([&](MacroContents& m) {
      m.user = read.user;
      m.currentMacro = read.currentMacro;
    });
  }
  return result;
}

LanguageSwitchResult switchLanguage(AppState& state, int value) {
  LanguageSwitchResult result;
  const FileResult saved = saveLanguage(state.app, value);
  result.languageSaved = saved.ok;
  result.languageProblem = saved.problem;
  result.layouts = loadAllLayouts(state.layout, state.app.skinsFolder, state.app.language);
  // Without layouts the macros are not read, so state.macros keeps its contents. A failed language
  // save alone does not stop the switch.
  if (!result.layouts.loaded()) return result;
  result.macroPath = userMacroPath(state.app);
  result.macros = readUserMacros(result.macroPath, state.macros);
  return result;
}

}  // namespace qk5
