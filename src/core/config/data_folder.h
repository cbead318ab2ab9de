// Which folder the program keeps its data files in, and the seeding of a
// user's own data folder from the shipped files.
//
// A program folder the user can write to (a build tree, a portable copy) is
// used as it is. An installed program folder (/opt/qk5mouse, owned by root)
// is not writable, so each user gets a data folder of their own,
// $XDG_DATA_HOME/qk5mouse (default ~/.local/share/qk5mouse), filled on first
// use with copies of the shipped config.ini, macro files and skins.
// QK5MOUSE_DIR, when set, wins over both.
#pragma once

#include <filesystem>
#include <string>

namespace qk5 {

// The files and the folder a data folder holds.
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

enum class DataFolderKind {
  Override,    // QK5MOUSE_DIR
  Executable,  // the folder of the running program
  User,        // the user's data folder, seeded from the executable's folder
};

struct DataFolderChoice {
  DataFolderKind kind = DataFolderKind::Executable;
  std::filesystem::path folder;
};

// What the choice depends on, gathered from the environment by
// currentDataFolderInputs() and given directly by tests.
struct DataFolderInputs {
  std::string overrideFolder;              // QK5MOUSE_DIR, empty when unset
  std::filesystem::path executableFolder;  // empty when unknown
  bool executableFolderWritable = true;
  std::filesystem::path userFolder;  // empty when no home is known
};

// The decision alone: QK5MOUSE_DIR when not empty, else the executable's
// folder when it is writable (or when there is no user folder to go to),
// else the user folder.
DataFolderChoice chooseDataFolder(const DataFolderInputs& inputs);

// $XDG_DATA_HOME/qk5mouse when that variable holds an absolute path, else
// $HOME/.local/share/qk5mouse; empty when neither is usable. Arguments may be
// null (variable unset).
std::filesystem::path userDataFolder(const char* xdgDataHome, const char* home);

// Whether the effective user may create files in `folder`.
bool folderWritable(const std::filesystem::path& folder);

// The inputs as this process sees them (environment, /proc/self/exe).
DataFolderInputs currentDataFolderInputs();

// The file that marks a finished seeding, written last.
inline constexpr const char* kSeedMarkerName = ".qk5mouse-seeded";

// Copies the shipped data files (config.ini, Macro_EN.dat, Macro_CN.dat,
// constMacro.dat and the skins folder, recursively) from `shipped` into `user`
// unless the marker says that was done. A file the user already has is never
// replaced. Each file is copied under a temporary name and renamed into place,
// and the marker is written after the last file, so a seeding cut short
// (killed, disk full) is completed by the next call. A shipped file that is
// missing is skipped. Returns an empty string on success, else what failed.
std::string seedDataFolder(const std::filesystem::path& shipped, const std::filesystem::path& user);

// The folder this process uses, after seeding it when it is the user's.
struct ProgramFolderState {
  DataFolderKind kind = DataFolderKind::Executable;
  std::filesystem::path folder;            // where the data files are read and written
  std::filesystem::path executableFolder;  // where the shipped files are
  // Why the user folder could not be seeded; the executable's folder is then
  // used as it is (readable, but changes cannot be saved).
  std::string seedProblem;
};
ProgramFolderState resolveProgramFolder();

}  // namespace qk5
