// The header commands and the language switch as effects on the program's
// state and files. The window supplies what only it can (the file a dialog
// chose) and carries out the rest: hiding, the tray icon, repaints, and the
// push to the mouse after apply and reset.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/language.h"
#include "core/config/ini_file.h"
#include "core/macro/macro_file.h"
#include "core/skin/skin_layout.h"

namespace qk5 {

struct AppState;

// Save: the settings in memory into the current profile. False when
// config.ini could not be written (it then stays as it was); the result says
// why.
Result saveProfileCommand(AppState& state);

// Hide: keeps the DPI level the mouse is on and drops every other change not
// applied: the level goes into Config6 and the settings are reloaded from it.
// The window then minimises, hides and shows the tray icon. Fails when Config6
// could not be written; the settings are reloaded all the same and keep the
// level in memory.
Result hideCommand(AppState& state);

// Profile 1..5 becomes current and is loaded; nothing is saved or sent. When
// config.ini exists but cannot be read the settings stay as they were and the
// result says why.
Result selectProfileCommand(AppState& state, int profile);

// Import: section Config7 of `file` replaces the settings in memory. A file
// that exists but cannot be read changes nothing; the result says why.
Result importProfileCommand(AppState& state, const std::filesystem::path& file);
// Import as qk5ctl does it, checked before anything changes: a file that
// cannot be read or holds no Config7 profile (holdsProfile) fails with `file`
// saying so; keys missing or outside their range (profileValueProblems) are
// listed in `badValues`. The settings in memory change only when both are
// clear.
struct CheckedImport {
  Result file;
  std::vector<std::string> badValues;
  explicit operator bool() const { return file && badValues.empty(); }
};
CheckedImport importCheckedProfileCommand(AppState& state, const std::filesystem::path& file);
// Export: the settings in memory into section Config7 of `file`, created
// when missing. A file that does not read as an INI file (a picture, any
// binary data, text without a [section] line) is refused and left as it was,
// as is a read-only one.
Result exportProfileCommand(const AppState& state, const std::filesystem::path& file);

// Reset: built-in defaults into profile 1, the templates into profiles 5..2,
// the current profile reloaded, the language's default macros read and
// written to its macro file. The caller then pushes (which records Config6)
// when the profiles were written.
//
// Both files are written in full to temporary files before either is put in
// place: when config.ini or the user macro file cannot be written, nothing
// changes (settings, macros in memory and both files stay as they were) and
// `profiles` says which file and why. A default macro file that is missing or
// cannot be read replaces nothing: the profiles are reset and the user's
// macro file and macros are kept.
struct ResetResult {
  Result profiles;                      // config.ini holds the reset profiles, or why not
  std::filesystem::path defaultMacros;  // read
  MacroFileRead macros;                 // what reading them found
  std::filesystem::path userMacros;     // the user macro file of the language
  bool macrosWritten = false;           // it holds the default macros
  // Fails when the profiles were reset but the prepared user macro file could
  // not be put in place (its rename failed), naming the file.
  Result macrosPlaced;
  // Whether the default macros were there to be installed.
  bool defaultsUsable() const { return macros.existed && !macros.unreadable(); }
};
ResetResult resetCommand(AppState& state);

// What a reset that wrote the profiles tells the user about the macros, one
// sentence naming the files: the default macros were missing or unreadable
// and the user's macros were kept, or the user macro file could not be put
// in place. Empty when the default macros replaced the user's.
std::string resetMacrosNotice(const ResetResult& result);

// skinsFolder + "INI_EN/defMacro.dat" in English, "INI_CN/defMacro.dat" in Chinese.
std::filesystem::path defaultMacroPath(const AppState& state);

// The language switch, in full also when the language
// is already active: VER_SEL written, the four layouts reloaded, the user
// macros of the new language read (unsaved edits are dropped). A missing
// layout file ends the program (the caller runs the shutdown sequence); the
// caller reloads the menus and shows what the results call for.
struct LanguageSwitchResult {
  // VER_SEL written, or why not (the switch happens either way; the next
  // start keeps the old language).
  Result languageSaved;
  LayoutLoadResult layouts;
  std::filesystem::path macroPath;
  MacroFileRead macros;
};
LanguageSwitchResult switchLanguage(AppState& state, Language language);

}  // namespace qk5
