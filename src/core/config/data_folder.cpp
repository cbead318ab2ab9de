/*
 * Decides which folder holds the user's files and where the shipped ones are read from, and moves
 * files out of the folder used formerly. currentDataFolderInputs gathers facts from the
 * environment and the file system, chooseDataFolder decides from those alone, and
 * resolveProgramFolder then does the move, finds the skins and sets the INI engine's read-through
 * rule, in that order. The result is kept with its inputs under lastMutex, so a repeated call with
 * equal inputs does not run the move again; skinsFolderOf reads that same record.
 */
#include "core/config/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/base/trace.h"
#include "core/config/ini_file.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

constexpr char kFolderVariable[] = "QK5MOUSE_DIR";
constexpr char kDefaultDataDirs[] = "/usr/local/share:/usr/share";

bool isAbsolute(const char* value) {
  return value != nullptr && value[0] == '/';
}

// $<variable>/qk5mouse when the variable holds an absolute path, else
// $HOME/<fallback>/qk5mouse.
fs::path baseFolder(const char* variable, const char* home, const char* fallback) {
  // A relative or empty XDG variable is invalid and ignored.
  if (isAbsolute(variable)) return fs::path(variable) / kDataFolderName;
  if (isAbsolute(home)) return fs::path(home) / fallback / kDataFolderName;
  return {};
}

void addOnce(std::vector<fs::path>& folders, const fs::path& folder) {
  if (folder.empty()) return;
  // Compared as text after normalising, so /usr/./share and /usr/share count once. The file system
  // is not asked, so a link and its target stay two entries. The first place in the list is kept.
  const fs::path normal = folder.lexically_normal();
  if (std::find(folders.begin(), folders.end(), normal) == folders.end()) folders.push_back(normal);
}

std::string failure(const char* what, const fs::path& path, const std::error_code& error) {
  return std::string(what) + " " + path.string() + ": " + error.message();
}

bool sameBytes(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (!fs::is_regular_file(a, error) || !fs::is_regular_file(b, error)) return false;
  // A failed size query gives the largest value: one failure makes the sizes differ, and two are
  // caught by the error test.
  if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
  std::ifstream in1(a, std::ios::binary);
  std::ifstream in2(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(in1), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(in2), std::istreambuf_iterator<char>());
}

// Every regular file under `copy` equals the file at the same place under
// `shipped` (the copy may lack files: the shipped ones are read in their place).
bool sameAsShipped(const fs::path& copy, const fs::path& shipped) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(copy, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code kind;
    if (it->is_directory(kind)) continue;
    if (!sameBytes(it->path(), shipped / fs::relative(it->path(), copy))) return false;
  }
  // A folder that could not be walked to its end counts as changed, so the caller keeps it instead
  // of removing it.
  return !error;
}

// Earlier versions wrote the marker when their copy was complete; a copy cut
// short has user files only, and counts while the new folder is not there yet
// (after a move, files left in the former folder do not start another).
bool looksLikeFormerDataFolder(const fs::path& folder, const fs::path& user) {
  std::error_code error;
  if (fs::exists(folder / kSeedMarkerName, error)) return true;
  if (fs::exists(user, error)) return false;
  return std::any_of(std::begin(kUserFiles), std::end(kUserFiles), [&](const UserFile& f) {
    return fs::is_regular_file(folder / f.name, error);
  });
}

// The former folder's files that carry nothing of the user's: lock files of
// the INI engine (".<name>.lock"), its temporary files (".<name>.tmp-<pid>-<n>")
// and an earlier version's unfinished copies ("<name>.seeding").
bool isHousekeeping(const std::string& name) {
  if (name == kSeedMarkerName) return true;
  const auto endsWith = [&](std::string_view tail) {
    return name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (endsWith(".seeding")) return true;
  // The leading dot is required: .config.ini.lock is housekeeping, while notes.lock is taken as
  // the user's and moved.
  if (name.size() > 1 && name[0] == '.')
    return endsWith(".lock") || name.find(".tmp-") != std::string::npos;
  return false;
}

// Renames `from` to `to` unless `to` exists; across file systems, copies and
// then removes. nullopt when `to` already existed (nothing done).
std::optional<std::string> moveEntry(const fs::path& from, const fs::path& to) {
  // The test for an existing target and the rename are one step in the kernel, so a file created
  // by another process in between is not overwritten. An empty string means success, any other
  // text is the failure.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return std::string();
  const int error = errno;
  if (error == EEXIST) return std::nullopt;
  if (error == ENOENT) return std::string();  // moved meanwhile by another start
  // These three mean that this rename is not possible here: two file systems, a file system
  // without the no-replace flag, or a kernel without the call. They go on to the copy; other
  // errors end the move.
  if (error != EXDEV && error != EINVAL && error != ENOSYS)
    return "cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(error);
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling link at the target counts as existing
  // too.
  if (fs::exists(fs::symlink_status(to, ec))) return std::nullopt;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    // A partial copy left behind would look like an existing file at the next start, and the
    // original would then be reported as kept instead of moved.
    fs::remove_all(to, ignored);
    return failure("cannot copy to", to, ec);
  }
  fs::remove_all(from, ec);
  if (ec) return failure("cannot remove", from, ec);
  return std::string();
}

}  // namespace

fs::path userConfigFolder(const XdgEnvironment& env) {
  return baseFolder(env.configHome, env.home, ".config");
}

fs::path userDataFolder(const XdgEnvironment& env) {
  return baseFolder(env.dataHome, env.home, ".local/share");
}

// The order is the search order: the user's data folder, the system folders as listed, then share
// beside the executable's folder. For /opt/q/bin that last one lies under /opt/q/share.
// findSkinsFolder takes the first match and falls back on the last entry.
std::vector<fs::path> shippedFolders(const XdgEnvironment& env, const fs::path& executableFolder) {
  std::vector<fs::path> folders;
  addOnce(folders, userDataFolder(env));
  const std::string dirs =
      env.dataDirs != nullptr && env.dataDirs[0] != '\0' ? env.dataDirs : kDefaultDataDirs;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // After the last colon find gives npos, which min turns into the end of the text. For /a:/b
    // the entries end at 2 and 5; start then becomes 6 and the loop stops.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string entry = dirs.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/') addOnce(folders, fs::path(entry) / kDataFolderName);
    start = end + 1;
  }
  if (!executableFolder.empty())
    addOnce(folders, executableFolder.parent_path() / "share" / kDataFolderName);
  return folders;
}

DataFolderChoice chooseDataFolder(const DataFolderInputs& inputs) {
  if (!inputs.overrideFolder.empty())
    return {DataFolderKind::Override, fs::path(inputs.overrideFolder), {}};
  const bool ownData = inputs.executableFolderHasData && !inputs.executableFolder.empty();
  // A program folder with data is used in place when it is writable; a read-only one is used only
  // if there is no user folder to go to.
  if (ownData && (inputs.executableFolderWritable || inputs.userFolder.empty()))
    return {DataFolderKind::Executable, inputs.executableFolder, {}};
  if (inputs.userFolder.empty()) {
    // No home: the shipped files, read-only.
    const fs::path folder =
        inputs.shippedFolders.empty() ? inputs.executableFolder : inputs.shippedFolders.back();
    return {DataFolderKind::Executable, folder, {}};
  }
  DataFolderChoice choice{DataFolderKind::User, inputs.userFolder, inputs.shippedFolders};
  // A read-only folder of the programs with their data (a build tree of
  // another user, a copy of the Windows layout) ships its files too.
  if (ownData) addOnce(choice.shippedFolders, inputs.executableFolder);
  return choice;
}

fs::path findSkinsFolder(const DataFolderChoice& choice) {
  if (choice.kind != DataFolderKind::User || choice.shippedFolders.empty())
    return choice.folder / kSkinsFolderName;
  std::error_code error;
  // The user's data folder, when there is one, comes first in the list, so changed skins left
  // there win over the shipped ones.
  for (const fs::path& folder : choice.shippedFolders) {
    if (fs::is_directory(folder / kSkinsFolderName, error)) return folder / kSkinsFolderName;
  }
  return choice.shippedFolders.back() / kSkinsFolderName;
}

bool folderWritable(const fs::path& folder) {
  // Creating or renaming a file in a folder needs both write and search permission. AT_EACCESS
  // tests the effective user, the one whose home folder is looked up below.
  return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

XdgEnvironment currentXdgEnvironment() {
  XdgEnvironment env;
  env.home = std::getenv("HOME");
  if (env.home == nullptr || env.home[0] == '\0') {
    // pw_dir points into storage that a later getpwuid call may overwrite, so env has to be used
    // before another such call.
    if (const passwd* user = getpwuid(geteuid()); user != nullptr) env.home = user->pw_dir;
  }
  env.configHome = std::getenv("XDG_CONFIG_HOME");
  env.dataHome = std::getenv("XDG_DATA_HOME");
  env.dataDirs = std::getenv("XDG_DATA_DIRS");
  return env;
}

DataFolderInputs currentDataFolderInputs() {
  DataFolderInputs inputs;
  if (const char* dir = std::getenv(kFolderVariable); dir != nullptr) inputs.overrideFolder = dir;
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (!error) inputs.executableFolder = exe.parent_path();
  inputs.executableFolderWritable =
      inputs.executableFolder.empty() || folderWritable(inputs.executableFolder);
  inputs.executableFolderHasData =
      !inputs.executableFolder.empty() &&
      (fs::exists(inputs.executableFolder / kConfigFileName, error) ||
       fs::is_directory(inputs.executableFolder / kSkinsFolderName, error));
  const XdgEnvironment env = currentXdgEnvironment();
  inputs.userFolder = userConfigFolder(env);
  inputs.shippedFolders = shippedFolders(env, inputs.executableFolder);
  // The same path as the first shipped folder, which is why skins left there after a move are
  // still found.
  inputs.formerFolder = userDataFolder(env);
  return inputs;
}

std::string FolderMove::message(const fs::path& former, const fs::path& user) const {
  if (!moved) return {};
  std::string text = "Your settings and macros were moved from " + former.string() + " to " +
                     user.string() + ", where the program keeps them now.";
  if (!kept.empty()) {
    text += " Left in " + former.string() + " because " + user.string() +
            " already holds a file of the same name:";
    for (const std::string& name : kept) text += " " + name;
    text += ".";
  }
  if (skinsKept)
    text += " Your changed skins stay in " + (former / kSkinsFolderName).string() +
            " and are used in place of the shipped ones.";
  return text;
}

// The steps run so that a stop midway can be resumed: the user's files first, then the skins, and
// the marker with the other housekeeping last. A reported failure returns before the marker is
// removed, so a later start recognises the folder again. moved is set only at the very end.
FolderMove moveFormerDataFolder(const fs::path& former, const fs::path& user,
                                const std::vector<fs::path>& shippedSkins) {
  FolderMove result;
  std::error_code error;
  if (former.empty() || !fs::is_directory(former, error) ||
      !looksLikeFormerDataFolder(former, user))
    return result;
  fs::create_directories(user, error);
  if (error) {
    result.problem = failure("cannot create", user, error);
    return result;
  }
  fs::permissions(user, fs::perms::owner_all, error);  // private, as at a first write
  // Listed in full before moving, because it is unspecified whether a running directory iterator
  // sees entries renamed away.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(former, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  if (error) {
    result.problem = failure("cannot read", former, error);
    return result;
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    if (name == kSkinsFolderName || isHousekeeping(name)) continue;
    const std::optional<std::string> moved = moveEntry(entry, user / name);
    if (!moved) {
      result.kept.push_back(name);
    } else if (!moved->empty()) {
      result.problem = *moved;
      return result;  // the marker stays: the next start tries again
    } else {
      trace("data folder: moved %s to %s", entry.c_str(), user.c_str());
    }
  }

  const fs::path skins = former / kSkinsFolderName;
  if (fs::is_directory(skins, error)) {
    const auto shipped =
        std::find_if(shippedSkins.begin(), shippedSkins.end(), [&](const fs::path& f) {
          std::error_code e;
          // shippedSkins can also hold the former folder's own skins. Compared with itself the
          // copy would be found equal and removed, changed skins included.
          return f.lexically_normal() != skins.lexically_normal() && fs::is_directory(f, e);
        });
    // Only the first other skins folder is compared. With none there is nothing to replace the
    // copy, so it is kept.
    if (shipped != shippedSkins.end() && sameAsShipped(skins, *shipped)) {
      fs::remove_all(skins, error);
      if (error) {
        result.problem = failure("cannot remove", skins, error);
        return result;
      }
    } else {
      result.skinsKept = true;
    }
  }

  // What is left carries nothing of the user's.
  for (const fs::path& entry : entries) {
    if (isHousekeeping(entry.filename().string())) fs::remove(entry, error);
  }
  if (fs::is_empty(former, error)) fs::remove(former, error);
  result.moved = true;
  return result;
}

namespace {

ini::ReadThrough readThroughOf(const ProgramFolderState& state) {
  ini::ReadThrough rule;
  if (state.kind != DataFolderKind::User) return rule;
  rule.folder = state.folder;
  for (const UserFile& file : kUserFiles) {
    if (file.shipped) rule.names.emplace_back(file.name);
  }
  rule.from = state.shippedFolders;
  return rule;
}

}  // namespace

ProgramFolderState resolveProgramFolder(const DataFolderInputs& inputs) {
  const DataFolderChoice choice = chooseDataFolder(inputs);
  ProgramFolderState state;
  state.kind = choice.kind;
  state.folder = choice.folder;
  state.shippedFolders = choice.shippedFolders;
  state.executableFolder = inputs.executableFolder;
  if (choice.kind == DataFolderKind::User) {
    const fs::path& former = inputs.formerFolder;
    std::vector<fs::path> shippedSkins;
    for (const fs::path& folder : choice.shippedFolders)
      shippedSkins.push_back(folder / kSkinsFolderName);
    // A failed move does not stop the start: its problem is recorded and the new folder is used
    // anyway.
    const FolderMove move = moveFormerDataFolder(former, choice.folder, shippedSkins);
    state.moveMessage = move.message(former, choice.folder);
    state.problem = move.problem;
  }
  // Has to follow the move, which may remove the former skins folder, the first place searched;
  // found earlier, the path could point at a folder that is gone.
  state.skinsFolder = findSkinsFolder(choice);
  ini::setReadThrough(readThroughOf(state));
  if (!state.problem.empty()) trace("data folder: %s", state.problem.c_str());
  return state;
}

namespace {

// The last resolution of this process, by its inputs.
std::mutex lastMutex;
std::optional<std::pair<DataFolderInputs, ProgramFolderState>> last;

}  // namespace

ProgramFolderState resolveProgramFolder() {
  // Resolved once per set of inputs, so the move of a former folder (and its
  // message) happens at the first call; tests change QK5MOUSE_DIR between
  // calls.
  const DataFolderInputs inputs = currentDataFolderInputs();
  const std::lock_guard guard(lastMutex);
  // The lock is held during the resolution, so a second thread waits for the move and gets its
  // result. The mutex is not recursive: code run from here must not call skinsFolderOf or this
  // function.
  if (!last || !(last->first == inputs)) last.emplace(inputs, resolveProgramFolder(inputs));
  return last->second;
}

// Resolves nothing itself, so before the first resolution the answer is the skins folder inside
// the given one. The paths are compared as written: /a/ does not match /a.
fs::path skinsFolderOf(const fs::path& folder) {
  {
    const std::lock_guard guard(lastMutex);
    if (last && last->second.folder == folder) return last->second.skinsFolder;
  }
  return folder / kSkinsFolderName;
}

}  // namespace qk5
