// Child processes for the end-to-end tests: spawn with extra environment,
// capture output into files, wait with a deadline, signal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qk5::test {

// Sanitizers make the programs under test several times slower: the timing
// tolerances of the end-to-end tests widen by this factor in those builds
// (their limits hold for the optimised build).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kTimingSlack = 4;
#else
inline constexpr int kTimingSlack = 1;
#endif

class Process {
 public:
  // Starts argv[0] (a path) with the current environment plus `env`
  // (an empty value removes the variable). stdout and stderr go to files.
  Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
          const std::filesystem::path& outputBase);
  ~Process();  // kills the child if it still runs

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit code, or nothing when it has not ended in time (or died of a signal: -signal).
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void signal(int sig);
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path outPath_, errPath_;
};

// Runs to completion (at most `timeout`); the exit code with both outputs.
struct RunResult {
  int code = -1;
  std::string out, err;
};
RunResult runProgram(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                     const std::filesystem::path& outputBase,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Waits until `path` exists while `owner` still runs: true once it is there,
// false when the owner ended first or `timeout` passed. The simulator's
// socket appears only once it accepts, so a true answer means connect works.
bool waitForPath(Process& owner, const std::filesystem::path& path,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Whether an executable of that name is on PATH.
bool onPath(const std::string& name);

}  // namespace qk5::test
