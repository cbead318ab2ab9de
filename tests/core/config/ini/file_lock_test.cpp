// The lock around a read-modify-write of a file, between processes: two
// programs (the window and qk5ctl) writing the same config.ini must not lose
// each other's changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/base/text.h"
#include "core/config/ini_file.h"
#include "core/config/mouse_settings.h"
#include "core/config/profile.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

// A child that does not finish within this time is taken for hung.
constexpr unsigned kChildSeconds = 20;

// Runs `body` in a forked child (no exec: the child only touches the files
// and ends with _exit) and returns the child's pid. The exit status is body's
// result; a hung child ends by SIGALRM.
pid_t startChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(kChildSeconds);
    ::_exit(body());
  }
  return pid;
}

// "exit 0", "exit 3", "killed by signal 14": for the failure messages.
std::string describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int waitAndDescribe(pid_t pid, std::string& text) {
  const int status = waitFor(pid);
  text = describe(status);
  return status;
}

int32_t fireTimeOf(const fs::path& file, int profile) {
  MouseSettings s;
  (void)readProfile(file, profile, false, Language::Chinese, s);
  return s.fireTime;
}

// Each child writes its own profile N times with a counter in FIRE_TIME and
// checks before every write that its previous value is still there: a lost
// update shows up at once, not only when it happens to hit the last write.
// Both start together from a pipe, so their loops overlap from the first step.
TEST(FileLock, TwoProcessesWritingDifferentProfilesLoseNothing) {
  constexpr int kWrites = 60;
  test::TempFolder folder;
  const fs::path file = folder / "config.ini";

  MouseSettings start;
  start.resetToDefaults();
  ASSERT_TRUE(ini::writeString(file, u"Init", u"CurConfig", u"3"));
  ASSERT_TRUE(writeProfile(file, 1, start));
  ASSERT_TRUE(writeProfile(file, 2, start));

  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  auto writer = [&](int profile) {
    return [&, profile] {
      ::close(go[1]);
      char byte;
      if (::read(go[0], &byte, 1) < 0) return 100;
      MouseSettings s = start;
      int lost = 0;
      for (int i = 1; i <= kWrites; ++i) {
        if (fireTimeOf(file, profile) != (i == 1 ? start.fireTime : i - 1)) ++lost;
        s.fireTime = i;
        if (!writeProfile(file, profile, s)) return 101;
      }
      return lost > 99 ? 99 : lost;  // the number of lost updates seen
    };
  };
  const pid_t a = startChild(writer(1));
  const pid_t b = startChild(writer(2));
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ::close(go[0]);
  ::close(go[1]);  // both children read end-of-file and start

  std::string textA;
  std::string textB;
  const int statusA = waitAndDescribe(a, textA);
  const int statusB = waitAndDescribe(b, textB);
  EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0)
      << "writer of Config1: " << textA << " (exit 1..99 counts lost updates)";
  EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0)
      << "writer of Config2: " << textB << " (exit 1..99 counts lost updates)";

  EXPECT_EQ(fireTimeOf(file, 1), kWrites);
  EXPECT_EQ(fireTimeOf(file, 2), kWrites);
  EXPECT_EQ(ini::readString(file, u"Init", u"CurConfig", 5), u"3");

  // The same writes done one after the other give the very same bytes: the
  // lock adds nothing to the file.
  const fs::path reference = folder / "reference.ini";
  MouseSettings last = start;
  last.fireTime = kWrites;
  ASSERT_TRUE(ini::writeString(reference, u"Init", u"CurConfig", u"3"));
  ASSERT_TRUE(writeProfile(reference, 1, start));
  ASSERT_TRUE(writeProfile(reference, 2, start));
  ASSERT_TRUE(writeProfile(reference, 1, last));
  ASSERT_TRUE(writeProfile(reference, 2, last));
  EXPECT_EQ(test::TempFolder::read(file), test::TempFolder::read(reference));

  // The lock file stays, hidden beside the file; no temporary file is left.
  EXPECT_TRUE(fs::is_regular_file(folder / ".config.ini.lock"));
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "config.ini" || name == ".config.ini.lock" || name == "reference.ini" ||
                name == ".reference.ini.lock")
        << "unexpected " << name;
  }
}

// While another process holds the lock across its own load and save, a write
// waits for it and then builds on its result. The holder loads, lets the
// writer go and only saves a while later: a writer that did not wait would
// save in between and be dropped by the holder's save.
TEST(FileLock, WriteWaitsForAnotherProcessHoldingTheLock) {
  test::TempFolder folder;
  const fs::path file = folder.write("config.ini", "[Init]\r\nCurConfig=1\r\n");

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = startChild([&] {
    ::close(ready[0]);
    const ini::FileLock guard = ini::lockFile(file);
    if (!guard.excludesOtherProcesses()) return 1;
    IniDocument doc = IniDocument::load(file);
    if (::write(ready[1], "x", 1) != 1) return 2;
    ::usleep(300 * 1000);
    doc.set(u"Init", u"Holder", u"1");
    return doc.save(file) ? 0 : 3;
  });
  ASSERT_GT(holder, 0);
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  EXPECT_TRUE(ini::writeString(file, u"Init", u"Writer", u"2"));

  std::string text;
  const int status = waitAndDescribe(holder, text);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "holder: " << text;
  EXPECT_EQ(test::TempFolder::read(file), "[Init]\r\nCurConfig=1\r\nHolder=1\r\nWriter=2\r\n");
}

// A thread holding the lock of a file may write that file through the helpers
// that lock it themselves, also under another spelling of its path or through
// a link to it: the flock is shared, not taken a second time (which would wait
// for itself forever). Run in a child so that a hang fails by SIGALRM.
TEST(FileLock, NestedLocksOfOneFileShareTheFlock) {
  test::TempFolder folder;
  const fs::path file = folder.write("config.ini", "[Init]\r\n");
  const fs::path link = folder / "link.ini";
  fs::create_symlink(file, link);
  const fs::path otherSpelling = folder.path() / "." / "config.ini";

  const pid_t child = startChild([&] {
    ini::FileLock outer = ini::lockFile(file);
    if (!outer.excludesOtherProcesses()) return 1;
    if (!ini::writeString(otherSpelling, u"Init", u"A", u"1")) return 2;
    {
      const ini::FileLock inner = ini::lockFile(link);
      if (!inner.excludesOtherProcesses()) return 3;
      if (!ini::writeString(link, u"Init", u"B", u"2")) return 4;
    }
    // A moved guard keeps the lock; the inner guard ending did not drop it.
    ini::FileLock moved = std::move(outer);
    if (outer.ownsLock() || outer.excludesOtherProcesses()) return 5;
    if (!moved.ownsLock() || !moved.excludesOtherProcesses()) return 6;
    return 0;
  });
  ASSERT_GT(child, 0);
  std::string text;
  const int status = waitAndDescribe(child, text);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_EQ(test::TempFolder::read(file), "[Init]\r\nA=1\r\nB=2\r\n");
  EXPECT_TRUE(fs::is_regular_file(folder / ".config.ini.lock"));
  EXPECT_FALSE(fs::exists(folder / ".link.ini.lock")) << "a link locks the file it names";

  // Once every guard has ended, another process gets the lock at once.
  const pid_t next =
      startChild([&] { return ini::writeString(file, u"Init", u"C", u"3") ? 0 : 1; });
  ASSERT_GT(next, 0);
  const int nextStatus = waitAndDescribe(next, text);
  EXPECT_TRUE(WIFEXITED(nextStatus) && WEXITSTATUS(nextStatus) == 0) << text;
}

// Where no lock file can be made the write still runs (and fails on its own),
// without waiting and without leaving anything behind; the guard then holds
// the process-wide lock only.
TEST(FileLock, FolderWithoutRoomForTheLockFileStillAnswersFalse) {
  struct Case {
    const char* name;
    bool readOnly;  // else the folder does not exist
  };
  for (const Case c : {Case{"missing folder", false}, Case{"read-only folder", true}}) {
    SCOPED_TRACE(c.name);
    if (c.readOnly && ::geteuid() == 0) continue;  // root writes into any folder
    test::TempFolder folder;
    fs::path dir = folder / "missing";
    if (c.readOnly) {
      dir = folder / "readonly";
      fs::create_directory(dir);
      ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    }
    const fs::path file = dir / "config.ini";

    const pid_t child = startChild([&] {
      {
        const ini::FileLock guard = ini::lockFile(file);
        if (!guard.ownsLock()) return 1;
        if (guard.excludesOtherProcesses()) return 2;
      }
      MouseSettings s;
      if (writeProfile(file, 1, s)) return 3;
      if (ini::writeString(file, u"Init", u"CurConfig", u"1")) return 4;
      return 0;
    });
    ASSERT_GT(child, 0);
    std::string text;
    const int status = waitAndDescribe(child, text);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_FALSE(fs::exists(file));
    if (c.readOnly) {
      EXPECT_TRUE(fs::is_empty(dir));
      ::chmod(dir.c_str(), 0755);
    }
  }
}

}  // namespace
}  // namespace qk5
