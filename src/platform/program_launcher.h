// Starts the calculator or a terminal for the buttons bound to "calc.exe" and
// "cmd.exe": the first installed program of a fixed list, detached, without a
// shell, never waited for.
#pragma once

#include <spawn.h>

#include <optional>
#include <string>
#include <vector>

#include "core/device/hid_bus.h"

namespace qk5 {

// The programs tried for each Windows name, in order.
const std::vector<std::string>& launchCandidates(HostProgram program);

// The first executable file named `name` in the folders of `pathVariable`
// (colon-separated, as $PATH).
std::optional<std::string> findOnPath(const std::string& name, const std::string& pathVariable);

// Spawn attributes for a child that starts with default signal handling and
// an empty signal mask, whatever this process blocks or ignores (qk5ctl run
// blocks SIGINT and SIGTERM to take them through a descriptor). `flags` adds
// to the signal flags, e.g. POSIX_SPAWN_SETSID. Destroy with
// posix_spawnattr_destroy.
void initCleanSpawnAttributes(posix_spawnattr_t& attr, short flags = 0);

class LinuxProgramLauncher : public ProgramLauncher {
 public:
  // pathVariable: the search path; $PATH when not given.
  explicit LinuxProgramLauncher(std::optional<std::string> pathVariable = std::nullopt);
  bool launch(HostProgram program) override;

  // Starts `file` with argv {file}, stdin from /dev/null, in its own session,
  // and reaps it from a background thread when it ends. Returns the pid or -1.
  static int spawnDetached(const std::string& file);

 private:
  std::optional<std::string> pathVariable_;
};

}  // namespace qk5
