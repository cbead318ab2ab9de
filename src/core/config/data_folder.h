// Where the program reads and writes its files.
//
// Three layouts:
// - QK5MOUSE_DIR, when set and not empty: that folder holds everything
//   (config.ini, the macro files, skins/), as on Windows.
// - A folder the user can write that holds the programs beside their data (a
//   build tree's bin/, a portable copy): that folder, the same way.
// - An installed program (/usr/bin/qk5mouse): the user's files live in
//   $XDG_CONFIG_HOME/qk5mouse (default ~/.config/qk5mouse); the shipped,
//   read-only files are found in $XDG_DATA_HOME/qk5mouse, then in the
//   qk5mouse folder of each $XDG_DATA_DIRS entry (default /usr/local/share,
//   /usr/share), then in the program's own prefix (<bin>/../share/qk5mouse).
//   A user file that is missing reads as the first shipped one found and is
//   created in the user's folder at its first write (ini::ReadThrough); the
//   skins folder is the first skins/ found along the same path, so a user's
//   own skin in ~/.local/share/qk5mouse/skins is used in place of the shipped
//   one. Nothing is copied wholesale.
//
// The folder earlier versions kept each user's files in (a full copy of the
// shipped files in $XDG_DATA_HOME/qk5mouse) is moved over once
// (moveFormerDataFolder).
//
// The decisions are pure functions of their inputs (tests pass them in);
// currentDataFolderInputs() and resolveProgramFolder() read the process's
// environment.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qk5 {

// The files and the folder the program's folders hold. Names are the Windows
// program's.
inline constexpr char kConfigFileName[] = "config.ini";
inline constexpr char kEnglishMacroFile[] = "Macro_EN.dat";
inline constexpr char kChineseMacroFile[] = "Macro_CN.dat";
inline constexpr char kConstMacroFile[] = "constMacro.dat";
inline constexpr char kSkinsFolderName[] = "skins";
// The rules of profiles per program (config/app_profiles.h); not shipped.
inline constexpr char kAppProfilesFileName[] = "AppProfiles.ini";
// The program's own settings (config/own_settings.h); not shipped, never
// read by the Windows program, so config.ini stays as that one writes it.
inline constexpr char kOwnSettingsFileName[] = "qk5mouse.conf";

// The user's files, by name: everything the program reads from the user's
// folder. `shipped`: a default ships with the program and is read while the
// user has no file of that name (and copied to the user's folder at the first
// write). A new file of the user's is one more line here.
struct UserFile {
  const char* name;
  bool shipped;
};
inline constexpr UserFile kUserFiles[] = {
    {kConfigFileName, true}, {kEnglishMacroFile, true},     {kChineseMacroFile, true},
    {kConstMacroFile, true}, {kAppProfilesFileName, false},
};

// The folder name under the XDG base folders.
inline constexpr char kDataFolderName[] = "qk5mouse";

enum class DataFolderKind {
  Override,    // QK5MOUSE_DIR
  Executable,  // the folder of the running program
  User,        // the user's configuration folder, shipped files found apart
};

// The environment variables the layout depends on; null when unset.
struct XdgEnvironment {
  const char* home = nullptr;
  const char* configHome = nullptr;  // XDG_CONFIG_HOME
  const char* dataHome = nullptr;    // XDG_DATA_HOME
  const char* dataDirs = nullptr;    // XDG_DATA_DIRS
};

// $XDG_CONFIG_HOME/qk5mouse when that variable holds an absolute path, else
// $HOME/.config/qk5mouse; empty when neither is usable.
std::filesystem::path userConfigFolder(const XdgEnvironment& env);
// $XDG_DATA_HOME/qk5mouse, else $HOME/.local/share/qk5mouse; empty when
// neither is usable. Where a user's own skins go, and where earlier versions
// kept the user's files.
std::filesystem::path userDataFolder(const XdgEnvironment& env);
// The folders shipped files are looked for in, in order: userDataFolder, the
// qk5mouse folder of every absolute $XDG_DATA_DIRS entry (default
// /usr/local/share:/usr/share), then <executableFolder>/../share/qk5mouse. No
// folder twice.
std::vector<std::filesystem::path> shippedFolders(const XdgEnvironment& env,
                                                  const std::filesystem::path& executableFolder);

// What the choice depends on, gathered by currentDataFolderInputs() and given
// directly by tests.
struct DataFolderInputs {
  std::string overrideFolder;              // QK5MOUSE_DIR, empty when unset
  std::filesystem::path executableFolder;  // empty when unknown
  bool executableFolderWritable = true;
  // config.ini or skins/ beside the program: a build tree or a copy of the
  // Windows layout, not an installed bin/ folder.
  bool executableFolderHasData = true;
  std::filesystem::path userFolder;  // userConfigFolder(); empty when no home is known
  std::vector<std::filesystem::path> shippedFolders;
  std::filesystem::path formerFolder;  // userDataFolder(): where earlier versions kept the files

  bool operator==(const DataFolderInputs&) const = default;
};

struct DataFolderChoice {
  DataFolderKind kind = DataFolderKind::Executable;
  std::filesystem::path folder;  // where the user's files are read and written
  // Where a missing user file and the skins are looked for (User only).
  std::vector<std::filesystem::path> shippedFolders;
};

// QK5MOUSE_DIR when not empty; else the executable's folder when it holds data
// and is writable; else the user's configuration folder, reading shipped files
// from the shipped folders and, after them, from a read-only executable folder
// that holds data. Without a home the executable's folder is used as it is.
DataFolderChoice chooseDataFolder(const DataFolderInputs& inputs);

// The skins folder of a choice: <folder>/skins, or for the User kind the
// first <shipped>/skins that is a folder (the last candidate when none is,
// so a message names where the program looked last).
std::filesystem::path findSkinsFolder(const DataFolderChoice& choice);

// Whether the effective user may create files in `folder`.
bool folderWritable(const std::filesystem::path& folder);

// The inputs as this process sees them (environment, /proc/self/exe).
XdgEnvironment currentXdgEnvironment();
DataFolderInputs currentDataFolderInputs();

// The file by which earlier versions marked a finished copy of the shipped
// files into $XDG_DATA_HOME/qk5mouse.
inline constexpr const char* kSeedMarkerName = ".qk5mouse-seeded";

struct FolderMove {
  bool moved = false;             // something was moved or cleaned up
  std::vector<std::string> kept;  // names left in the former folder: `user` has one already
  bool skinsKept = false;         // the former skins differ from the shipped ones and stay
  std::string problem;            // what failed; empty when nothing did
  // The one message for the user, empty when nothing was moved.
  std::string message(const std::filesystem::path& former, const std::filesystem::path& user) const;
};

// Moves the user's files of a former data folder (one holding the seed marker,
// or any file of kUserFiles while `user` does not exist) into `user`: every entry but skins/, the
// marker and lock or temporary files, including files of the user's own such as exported profiles.
// A name `user` already holds is not replaced and stays where it is. The former skins/ is removed
// when each of its files equals the file of the same name in one of `shippedSkins` (the first of
// them holding skins), else it stays, and as $XDG_DATA_HOME/qk5mouse/skins it goes on being used.
// The former folder is removed when nothing is left in it. A folder that does not look like a
// former data folder is left alone.
FolderMove moveFormerDataFolder(const std::filesystem::path& former,
                                const std::filesystem::path& user,
                                const std::vector<std::filesystem::path>& shippedSkins);

// The folders this process uses.
struct ProgramFolderState {
  DataFolderKind kind = DataFolderKind::Executable;
  std::filesystem::path folder;                       // where the user's files are read and written
  std::filesystem::path skinsFolder;                  // the skins in use
  std::vector<std::filesystem::path> shippedFolders;  // User: where missing files are read
  std::filesystem::path executableFolder;
  // After a move of the former data folder: the one message for the user.
  std::string moveMessage;
  // Why the former folder could not be moved; the files are then read as far
  // as they can be.
  std::string problem;
};

// Resolves the folders from `inputs`: for the User kind moves a former data
// folder over (the user's folder itself is made at the first write into it,
// ini::makeReadThroughFolder); for every kind sets
// ini::setReadThrough, so that missing user files read as the shipped ones
// (and nothing reads through otherwise).
ProgramFolderState resolveProgramFolder(const DataFolderInputs& inputs);
// The same from currentDataFolderInputs(), once per process for the same
// inputs: later calls answer the first result, its move message included.
ProgramFolderState resolveProgramFolder();

// The skins folder of the user's files in `folder`: the resolved one when
// `folder` is the folder resolveProgramFolder answered last, else
// <folder>/skins. Resolves nothing itself.
std::filesystem::path skinsFolderOf(const std::filesystem::path& folder);

}  // namespace qk5
