#include "core/config/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/base/trace.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

constexpr char kFolderVariable[] = "QK5MOUSE_DIR";
constexpr char kFolderName[] = "qk5mouse";
constexpr char kTemporarySuffix[] = ".seeding";
constexpr const char* kShippedFiles[] = {kConfigFileName, kEnglishMacroFile, kChineseMacroFile,
                                         kConstMacroFile};

std::string failure(const char* what, const fs::path& path, const std::error_code& error) {
  return std::string(what) + " " + path.string() + ": " + error.message();
}

fs::path temporaryName(const fs::path& file) {
  fs::path tmp = file;
  tmp += kTemporarySuffix;
  return tmp;
}

// Puts a copy of `from` at `to` unless `to` exists. The copy is made under a
// temporary name and renamed, so `to` is either absent or complete.
std::string seedFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  const fs::path tmp = temporaryName(to);
  if (fs::exists(fs::symlink_status(to, error))) {
    fs::remove(tmp, error);  // left by a seeding that was cut short
    return {};
  }
  if (!fs::is_regular_file(from, error)) return {};  // nothing shipped under this name
  if (!fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, error))
    return failure("cannot copy to", tmp, error);
  // The shipped files may be read-only; the user's copies must not be.
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                  error);
  fs::rename(tmp, to, error);
  if (error) return failure("cannot rename", tmp, error);
  trace("data folder: seeded %s", to.c_str());
  return {};
}

std::string seedTree(const fs::path& from, const fs::path& to) {
  std::error_code error;
  if (!fs::is_directory(from, error)) return {};
  fs::create_directories(to, error);
  if (error) return failure("cannot create", to, error);
  for (fs::recursive_directory_iterator it(from, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path target = to / fs::relative(it->path(), from);
    std::error_code kind;
    if (it->is_directory(kind)) {
      fs::create_directories(target, error);
      if (error) return failure("cannot create", target, error);
    } else if (it->is_regular_file(kind)) {
      if (std::string problem = seedFile(it->path(), target); !problem.empty()) return problem;
    }
  }
  if (error) return failure("cannot read", from, error);
  return {};
}

std::string writeMarker(const fs::path& folder) {
  const fs::path marker = folder / kSeedMarkerName;
  const fs::path tmp = temporaryName(marker);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "Copied from the program's shipped files. Remove this file to copy the missing "
           "ones again.\n";
    if (!out.flush()) return "cannot write " + tmp.string();
  }
  std::error_code error;
  fs::rename(tmp, marker, error);
  if (error) return failure("cannot rename", tmp, error);
  return {};
}

}  // namespace

DataFolderChoice chooseDataFolder(const DataFolderInputs& inputs) {
  if (!inputs.overrideFolder.empty())
    return {DataFolderKind::Override, fs::path(inputs.overrideFolder)};
  if (inputs.executableFolderWritable || inputs.userFolder.empty() ||
      inputs.executableFolder.empty())
    return {DataFolderKind::Executable, inputs.executableFolder};
  return {DataFolderKind::User, inputs.userFolder};
}

fs::path userDataFolder(const char* xdgDataHome, const char* home) {
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (xdgDataHome != nullptr && xdgDataHome[0] == '/') return fs::path(xdgDataHome) / kFolderName;
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".local" / "share" / kFolderName;
  return {};
}

bool folderWritable(const fs::path& folder) {
  return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

DataFolderInputs currentDataFolderInputs() {
  DataFolderInputs inputs;
  if (const char* dir = std::getenv(kFolderVariable); dir != nullptr) inputs.overrideFolder = dir;
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (!error) inputs.executableFolder = exe.parent_path();
  inputs.executableFolderWritable =
      inputs.executableFolder.empty() || folderWritable(inputs.executableFolder);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    if (const passwd* user = getpwuid(geteuid()); user != nullptr) home = user->pw_dir;
  }
  inputs.userFolder = userDataFolder(std::getenv("XDG_DATA_HOME"), home);
  return inputs;
}

std::string seedDataFolder(const fs::path& shipped, const fs::path& user) {
  std::error_code error;
  if (fs::exists(user / kSeedMarkerName, error)) return {};
  fs::create_directories(user, error);
  if (error) return failure("cannot create", user, error);
  for (const char* name : kShippedFiles) {
    if (std::string problem = seedFile(shipped / name, user / name); !problem.empty())
      return problem;
  }
  if (std::string problem = seedTree(shipped / kSkinsFolderName, user / kSkinsFolderName);
      !problem.empty())
    return problem;
  return writeMarker(user);
}

ProgramFolderState resolveProgramFolder() {
  const DataFolderInputs inputs = currentDataFolderInputs();
  const DataFolderChoice choice = chooseDataFolder(inputs);
  ProgramFolderState state{choice.kind, choice.folder, inputs.executableFolder, {}};
  if (choice.kind != DataFolderKind::User) return state;
  state.seedProblem = seedDataFolder(inputs.executableFolder, choice.folder);
  if (!state.seedProblem.empty()) {
    trace("data folder: %s; using %s", state.seedProblem.c_str(), inputs.executableFolder.c_str());
    state.kind = DataFolderKind::Executable;
    state.folder = inputs.executableFolder;
  }
  return state;
}

}  // namespace qk5
