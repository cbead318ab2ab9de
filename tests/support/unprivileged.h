// Runs a check as an ordinary user, for tests of files the user may not
// write: root ignores file permissions. As root the check runs in a child
// process as user nobody, after the folder it works in was given to that
// user; as anyone else it runs here. The check answers with text.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace qk5::test {

inline constexpr uid_t kNobody = 65534;

struct UnprivilegedRun {
  bool ran = false;    // false: no unprivileged user could be had (problem says why)
  std::string answer;  // what the check returned
  std::string problem;
};

inline UnprivilegedRun runUnprivileged(const std::filesystem::path& folder,
                                       const std::function<std::string()>& check) {
  if (::geteuid() != 0) return {true, check(), {}};
  namespace fs = std::filesystem;
  if (::lchown(folder.c_str(), kNobody, kNobody) != 0)
    return {false, {}, std::string("cannot give the folder to nobody: ") + std::strerror(errno)};
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0)
      return {false, {}, std::string("cannot give a file to nobody: ") + std::strerror(errno)};

  int fds[2];
  if (::pipe(fds) != 0) return {false, {}, std::string("pipe: ") + std::strerror(errno)};
  constexpr int kNoUser = 77;
  const pid_t child = ::fork();
  if (child < 0) return {false, {}, std::string("fork: ") + std::strerror(errno)};
  if (child == 0) {
    ::close(fds[0]);
    std::string text;
    int code = 0;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      text = std::string("cannot become nobody: ") + std::strerror(errno);
      code = kNoUser;
    } else {
      text = check();
    }
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(code);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return {false, {}, "the check as nobody did not end normally"};
  if (WEXITSTATUS(status) != 0) return {false, {}, text};
  return {true, text, {}};
}

}  // namespace qk5::test
