// Starts the calculator or a terminal for the buttons bound to "calc.exe" and
// "cmd.exe": the first installed program of a fixed list, detached, without a
// shell, never waited for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/hid_bus.h"

namespace qk5 {

// The programs tried for each Windows name, in order.
const std::vector<std::string>& launchCandidates(HostProgram program);

// The first executable file named `name` in the folders of `pathVariable`
// (colon-separated, as $PATH).
std::optional<std::string> findOnPath(const std::string& name, const std::string& pathVariable);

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
