// Profile writes under faults: a writer killed at random moments, a folder
// that has become read-only and a full file system.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "core/config/ini_file.h"
#include "core/config/mouse_settings.h"
#include "core/config/profile.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

constexpr int kProfiles = 5;

// Two complete profiles that differ in every key.
MouseSettings variant(bool second) {
  MouseSettings s;
  for (const ProfileKey& k : profileKeys()) k.set(s, second ? k.max : k.min);
  return s;
}

int temporaryFiles(const fs::path& dir) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(".config.ini.tmp-")) ++count;
  return count;
}

TEST(WriteFault, WriterKilledAtRandomMomentsLeavesCompleteProfilesAndNoPileOfTemporaries) {
  test::TempFolder folder;
  const fs::path config = folder / "config.ini";
  const MouseSettings a = variant(false), b = variant(true);
  for (int n = 1; n <= kProfiles; ++n) ASSERT_TRUE(writeProfile(config, n, a));

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(0, 4000);  // microseconds
  constexpr int kKills = 200;
  int worstPile = 0;
  for (int round = 0; round < kKills; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Writes whole profiles, alternating the two contents, until killed.
      for (bool second = true;; second = !second)
        for (int n = 1; n <= kProfiles; ++n) (void)writeProfile(config, n, second ? b : a);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const IniDocument doc = IniDocument::load(config);
    ASSERT_EQ(doc.state(), FileState::Read) << "round " << round;
    for (int n = 1; n <= kProfiles; ++n) {
      MouseSettings read;
      readProfile(doc, profileSectionName(n, false, Language::Chinese), read);
      ASSERT_TRUE(read == a || read == b) << "profile " << n << " torn in round " << round;
    }
    // A killed writer leaves at most its own temporary file; the next
    // writer removes it.
    worstPile = std::max(worstPile, temporaryFiles(folder.path()));
    ASSERT_LE(temporaryFiles(folder.path()), 2) << "round " << round;
  }
  ASSERT_TRUE(writeProfile(config, 1, a));
  EXPECT_EQ(temporaryFiles(folder.path()), 0);
  RecordProperty("worst_pile", worstPile);
}

// The outcome of one check in a child process, written to a pipe.
void report(int fd, const std::string& text) {
  [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
}

constexpr int kChildSkipped = 77;

// In a private mount namespace (as root, or as any user through a user
// namespace), a small tmpfs over `dir`: made read-only, then filled up. Each
// time a profile write must fail naming the reason, and the old file must
// stay. Runs in a child process so the mounts vanish with it.
int runInPrivateTmpfs(const fs::path& dir, int out) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      report(out, std::string("cannot make a mount namespace: ") + std::strerror(errno));
      return kChildSkipped;
    }
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("qk5test", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
    report(out, std::string("cannot mount a tmpfs: ") + std::strerror(errno));
    return kChildSkipped;
  }
  const fs::path config = dir / "config.ini";
  const MouseSettings a = variant(false), b = variant(true);
  if (!writeProfile(config, 1, a)) return 10;
  const std::string before = test::TempFolder::read(config);

  const auto expectFailure = [&](const char* reason) {
    const Result written = writeProfile(config, 1, b);
    if (written) {
      report(out, std::string("write succeeded; expected: ") + reason);
      return false;
    }
    if (written.message().find(reason) == std::string::npos ||
        written.message().find(config.string()) == std::string::npos) {
      report(out, "message '" + written.message() + "' lacks the file or '" + reason + "'");
      return false;
    }
    if (test::TempFolder::read(config) != before) {
      report(out, "the old file changed");
      return false;
    }
    return true;
  };

  if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 11;
  if (!expectFailure(std::strerror(EROFS))) return 12;
  if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, nullptr) != 0) return 13;

  {
    std::ofstream filler(dir / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  if (!expectFailure(std::strerror(ENOSPC))) return 14;
  if (temporaryFiles(dir) != 0) {
    report(out, "a temporary file was left on the full file system");
    return 15;
  }
  // Room again: the write goes through.
  fs::remove(dir / "filler");
  if (!writeProfile(config, 1, b)) return 16;
  return 0;
}

TEST(WriteFault, ReadOnlyAndFullFileSystemFailWithTheReasonAndKeepTheOldFile) {
  test::TempFolder folder;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    ::_exit(runInPrivateTmpfs(folder.path(), pipeFds[1]));
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kChildSkipped) GTEST_SKIP() << message;
  EXPECT_EQ(WEXITSTATUS(status), 0) << message;
}

// Without a private tmpfs a folder without write permission stands in for a
// read-only one (root ignores the permission, so this part needs another user).
TEST(WriteFault, ReadOnlyFolderKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder; the tmpfs test covers it";
  test::TempFolder folder;
  const fs::path config = folder / "config.ini";
  ASSERT_TRUE(writeProfile(config, 1, variant(false)));
  const std::string before = test::TempFolder::read(config);
  ::chmod(folder.path().c_str(), 0555);
  const Result written = writeProfile(config, 1, variant(true));
  ::chmod(folder.path().c_str(), 0755);
  EXPECT_FALSE(written);
  EXPECT_NE(written.message().find(std::strerror(EACCES)), std::string::npos) << written.message();
  EXPECT_EQ(test::TempFolder::read(config), before);
}

}  // namespace
}  // namespace qk5
