/*
 * Finds the first program of a fixed list that is on the search path and starts it as an
 * independent process. launch() walks the candidates, findOnPath() turns each name into an
 * absolute file, and spawnDetached() runs that file directly; a candidate that is missing or fails
 * to spawn passes the turn to the next. The child gets its own session and neutral signal
 * settings.
 */
#include "platform/program_launcher.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "core/base/trace.h"

extern char** environ;

namespace qk5 {

const std::vector<std::string>& launchCandidates(HostProgram program) {
  static const std::vector<std::string> calculators = {
      "gnome-calculator", "kcalc", "galculator", "mate-calc", "qalculate-gtk", "xcalc"};
  static const std::vector<std::string> terminals = {"x-terminal-emulator", "gnome-terminal",
                                                     "konsole", "xfce4-terminal", "xterm"};
  return program == HostProgram::kCalculator ? calculators : terminals;
}

std::optional<std::string> findOnPath(const std::string& name, const std::string& pathVariable) {
  std::size_t start = 0;
  // Each round moves start past the next colon, and the end of the string counts as one too. For
  // "/a:/b", five characters long, start goes 0, 3, 6 and the loop ends.
  while (start <= pathVariable.size()) {
    std::size_t end = pathVariable.find(':', start);
    if (end == std::string::npos) end = pathVariable.size();
    const std::string_view dir = std::string_view(pathVariable).substr(start, end - start);
    start = end + 1;
    // An empty or relative entry would run whatever lies in the current folder.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate(dir);
    candidate += '/';
    candidate += name;
    struct stat st;
    // Folders usually carry the execute bit as well, so X_OK alone would accept one that bears the
    // program's name.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

void initCleanSpawnAttributes(posix_spawnattr_t& attr, short flags) {
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // posix_spawn ignores the mask and the default set unless their flags are given, so both are
  // added to whatever the caller passes.
  posix_spawnattr_setflags(
      &attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

LinuxProgramLauncher::LinuxProgramLauncher(std::optional<std::string> pathVariable)
    : pathVariable_(std::move(pathVariable)) {}

int LinuxProgramLauncher::spawnDetached(const std::string& file) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Its own session: a signal to our process group does not reach it.
  initCleanSpawnAttributes(attr, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  // Nobody waits for it; this thread only collects its exit status.
  std::thread([pid] {
    int status;
    // A signal can interrupt the wait before the child has ended; giving up then would leave a
    // zombie once it does.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

bool LinuxProgramLauncher::launch(HostProgram program) {
  const char* envPath = std::getenv("PATH");
  // A path given to the constructor wins even when it is empty, and then nothing is found. The two
  // standard folders serve only when PATH is unset.
  const std::string path = pathVariable_ ? *pathVariable_ : (envPath ? envPath : "/usr/bin:/bin");
  for (const std::string& name : launchCandidates(program)) {
    auto file = findOnPath(name, path);
    if (!file) continue;
    const int pid = spawnDetached(*file);
    trace("launch: %s -> %s (pid %d)", hostProgramName(program), file->c_str(), pid);
    if (pid > 0) return true;
  }
  trace("launch: nothing found for %s", hostProgramName(program));
  return false;
}

}  // namespace qk5
