/*
 * Starts child programs with their output sent to files and reports how they ended. The
 * constructor spawns the child, and wait() reaps it once and keeps the result in status_, which
 * signal() and the destructor check before they touch the pid. out() and err() read the files
 * afresh on each call, so they also work while the child runs. runProgram() joins these steps for
 * short commands.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qk5::test {

namespace {
// A file that can't be opened reads as an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

Process::Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& outputBase)
    : outPath_(outputBase.string() + ".out"), errPath_(outputBase.string() + ".err") {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // Inherited entries named in `env` are dropped here whatever their new value, so a name never
    // appears twice and an empty value removes it.
    if (!env.count(name)) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (!value.empty()) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  // The pointers lead into envStrings and argv, so neither may change until the spawn is done.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // O_TRUNC wipes the output of an earlier run with the same outputBase; its directory must
  // already exist.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child starts with no signal blocked, whatever the test thread has.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  // posix_spawn doesn't search PATH and returns its error; pid_ is then set to -1, which started()
  // reports as false.
  if (posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
  // SIGKILL can't be ignored, so the blocking waitpid ends and leaves no zombie.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls get the stored result.
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Death by SIGTERM (15) gives -15.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
      return status_;
    }
    // Checked after waitpid, so a timeout of 0 still polls once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Process::signal(int sig) {
  // Once reaped, the pid may belong to another process.
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::string Process::out() const {
  return slurp(outPath_);
}
std::string Process::err() const {
  return slurp(errPath_);
}

RunResult runProgram(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                     const std::filesystem::path& outputBase, std::chrono::milliseconds timeout) {
  Process p(std::move(argv), env, outputBase);
  RunResult r;
  auto code = p.wait(timeout);
  // -1000 marks a time-out or a failed start; no exit code or negated signal has that value. A
  // child still running is killed when `p` goes out of scope.
  r.code = code.value_or(-1000);
  r.out = p.out();
  r.err = p.err();
  return r;
}

bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool waitForPath(Process& owner, const std::filesystem::path& path,
                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::error_code ec;
  while (!std::filesystem::exists(path, ec)) {
    // A zero wait only polls; if the owner has ended, its code stays available to later wait()
    // calls.
    if (owner.wait(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qk5::test
