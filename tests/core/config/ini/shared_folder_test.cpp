// A user's folder that root writes into too (one `sudo qk5ctl ...`): the
// lock file and the files root replaces or creates must stay usable by the
// user, and the user's writers must keep each other out even when root left
// a lock file behind that they cannot open. Also what a write does with
// links to nowhere, and which files read as INI files.
//
// The tests that need two users run only as root: they drop to an
// unprivileged user in forked children.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "core/config/ini_file.h"
#include "core/config/mouse_settings.h"
#include "core/config/profile.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

// The user the children drop to ("nobody" on Debian).
constexpr uid_t kUser = 65534;
constexpr gid_t kUserGroup = 65534;
constexpr unsigned kChildSeconds = 30;

// Starts `body` in a forked child running as kUser. Its exit status is
// body's result; 120 when the child could not drop its privileges, a signal
// when it hung (SIGALRM).
pid_t startAsUser(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(kChildSeconds);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUserGroup) != 0 || ::setuid(kUser) != 0)
      ::_exit(120);
    ::_exit(body());
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int asUser(const std::function<int()>& body) {
  return waitFor(startAsUser(body));
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

bool exitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Owner&) const = default;
};

Owner ownerOf(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {~uid_t{0}, ~gid_t{0}, 0};
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

std::ostream& operator<<(std::ostream& out, const Owner& o) {
  return out << "uid " << o.uid << " gid " << o.gid << " mode 0" << std::oct << o.mode << std::dec;
}

// A folder of kUser holding a config.ini of kUser, as ~/.local/share/qk5mouse is.
class UsersFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as root and as another user";
    ASSERT_TRUE(ini::writeString(config_, u"Init", u"CurConfig", u"1"));
    start_.resetToDefaults();
    ASSERT_TRUE(writeProfile(config_, 1, start_));
    ASSERT_TRUE(writeProfile(config_, 2, start_));
    fs::remove(lock_);
    ASSERT_EQ(::chown(dir_.c_str(), kUser, kUserGroup), 0);
    ASSERT_EQ(::chown(config_.c_str(), kUser, kUserGroup), 0);
    ASSERT_EQ(::chmod(config_.c_str(), 0640), 0);
  }

  // A lock file of root's, as a root run of an older version left it.
  void rootsLockFile(mode_t mode) {
    std::ofstream(lock_) << "";
    ASSERT_EQ(::chown(lock_.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(lock_.c_str(), mode), 0);
  }

  test::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
  fs::path config_ = dir_ / "config.ini";
  fs::path lock_ = dir_ / ".config.ini.lock";
  MouseSettings start_;
};

int32_t fireTimeOf(const fs::path& file, int profile) {
  MouseSettings s;
  (void)readProfile(file, profile, false, Language::Chinese, s);
  return s.fireTime;
}

// Two writers of the user, each setting FIRE_TIME of its own profile as
// `qk5ctl profile set` does, and checking before each write that its last
// value is still there. Without a lock they share, one writer's replace
// drops the other's change now and then. Before, a lock file of root's with
// mode 0600 could not be opened by the user, and both wrote without the lock.
TEST_F(UsersFolder, TwoWritersOfTheUserLoseNothingWhateverLockFileRootLeft) {
  constexpr int kWrites = 60;
  const struct {
    const char* name;
    int mode;  // of root's lock file; -1: none
  } cases[] = {{"no lock file", -1},
               {"root's lock file, mode 0600", 0600},
               {"root's lock file, mode 0000", 0000},
               {"root's lock file, mode 0644", 0644}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(lock_);
    if (c.mode >= 0) rootsLockFile(static_cast<mode_t>(c.mode));
    ASSERT_TRUE(writeProfile(config_, 1, start_));
    ASSERT_TRUE(writeProfile(config_, 2, start_));

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    auto writer = [&](int profile) {
      return [&, profile] {
        ::close(go[1]);
        char byte;
        if (::read(go[0], &byte, 1) < 0) return 100;
        int lost = 0;
        for (int i = 1; i <= kWrites; ++i) {
          if (fireTimeOf(config_, profile) != (i == 1 ? start_.fireTime : i - 1)) ++lost;
          const ProfileAssignment value = parseProfileAssignment("FIRE_TIME=" + std::to_string(i));
          if (!writeProfileValues(config_, profile, {value})) return 101;
        }
        return lost > 99 ? 99 : lost;
      };
    };
    const pid_t a = startAsUser(writer(1));
    const pid_t b = startAsUser(writer(2));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ::close(go[0]);
    ::close(go[1]);  // both children read end-of-file and start
    const int statusA = waitFor(a);
    const int statusB = waitFor(b);
    EXPECT_TRUE(exitedWith(statusA, 0))
        << "writer of Config1: " << describe(statusA) << " (exit 1..99 counts lost updates)";
    EXPECT_TRUE(exitedWith(statusB, 0))
        << "writer of Config2: " << describe(statusB) << " (exit 1..99 counts lost updates)";
    EXPECT_EQ(fireTimeOf(config_, 1), kWrites);
    EXPECT_EQ(fireTimeOf(config_, 2), kWrites);
    // The lock file the user's writers took is one the user can open.
    const Owner lock = ownerOf(lock_);
    EXPECT_TRUE(lock.uid == kUser || (lock.mode & 0004) != 0) << lock;
    EXPECT_EQ(ownerOf(config_), (Owner{kUser, kUserGroup, 0640}));
  }
}

// Where the user may not replace root's lock file (a folder with the sticky
// bit, as /tmp), a write does not go ahead without the lock: it fails and
// says which file is in the way and what to do.
TEST_F(UsersFolder, ALockFileTheUserCanNeitherOpenNorReplaceStopsTheWrite) {
  ASSERT_EQ(::chown(dir_.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  rootsLockFile(0600);
  const std::string before = test::TempFolder::read(config_);

  const int status = asUser([&] {
    {
      const ini::FileLock guard = ini::lockFile(config_);
      if (guard.excludesOtherProcesses()) return 1;
      if (guard.status()) return 2;
      if (guard.status().message().find("sudo rm") == std::string::npos) return 3;
    }
    const Result written = ini::writeString(config_, u"Init", u"CurConfig", u"2");
    if (written) return 4;
    if (written.message().find("cannot lock '" + lock_.string() +
                               "' (it belongs to root, mode 0600)") == std::string::npos)
      return 5;
    // Once that guard is gone, a write under a lock it can take goes ahead.
    return ini::writeString(dir_ / "other.ini", u"Init", u"CurConfig", u"2") ? 0 : 6;
  });
  EXPECT_TRUE(exitedWith(status, 0)) << describe(status);
  EXPECT_EQ(test::TempFolder::read(config_), before);
  EXPECT_EQ(ownerOf(lock_), (Owner{0, 0, 0600}));
}

// Root writing into the user's folder: a replaced file keeps its owner and
// mode, a new file and a new lock file go to the folder's owner, and a lock
// file of root's that the user cannot open is given to the user. Afterwards
// the user writes every one of them under a lock that keeps others out.
TEST_F(UsersFolder, RootLeavesEveryFileItWritesUsableByTheFoldersOwner) {
  const fs::path exported = dir_ / "exported.ini";
  const fs::path macros = dir_ / "Macro_EN.dat";
  const fs::path macrosLock = dir_ / ".Macro_EN.dat.lock";
  std::ofstream(macros) << "[Macros]\r\nmacroNum=0\r\n";
  ASSERT_EQ(::chown(macros.c_str(), kUser, kUserGroup), 0);
  ASSERT_EQ(::chmod(macros.c_str(), 0600), 0);
  std::ofstream(macrosLock) << "";
  ASSERT_EQ(::chmod(macrosLock.c_str(), 0600), 0);  // root's, from an older version

  ASSERT_TRUE(ini::writeString(config_, u"Init", u"CurConfig", u"2"));
  ASSERT_TRUE(ini::writeString(exported, u"Config7", u"K0", u"1"));
  const mode_t umask = ::umask(0);
  ::umask(umask);
  const mode_t newFile = 0666 & ~umask;
  ASSERT_TRUE(ini::writeString(macros, u"Macros", u"macroNum", u"0"));

  const struct {
    fs::path file;
    Owner owner;
  } expected[] = {
      {config_, {kUser, kUserGroup, 0640}},      // replaced: owner and mode kept
      {macros, {kUser, kUserGroup, 0600}},       // replaced: owner and mode kept
      {exported, {kUser, kUserGroup, newFile}},  // new: the folder's owner
      {lock_, {kUser, kUserGroup, 0644}},        // new lock file
      {macrosLock, {kUser, kUserGroup, 0644}},   // root's old lock file, mended
  };
  for (const auto& e : expected) EXPECT_EQ(ownerOf(e.file), e.owner) << e.file.filename();

  const int status = asUser([&] {
    int code = 10;
    for (const fs::path& file : {config_, macros, exported}) {
      const ini::FileLock guard = ini::lockFile(file);
      if (!guard.excludesOtherProcesses()) return code;
      if (!ini::writeString(file, u"Init", u"User", u"1")) return code + 1;
      code += 2;
    }
    return 0;
  });
  EXPECT_TRUE(exitedWith(status, 0)) << describe(status) << " (10 + 2 x file index: no flock)";
}

// New lock files are readable by every user of the folder whatever the umask:
// a read-only descriptor needs read permission.
TEST(LockFile, IsCreatedReadableByEveryoneWhateverTheUmask) {
  test::TempFolder folder;
  const mode_t saved = ::umask(077);
  { const ini::FileLock guard = ini::lockFile(folder / "config.ini"); }
  ::umask(saved);
  EXPECT_EQ(ownerOf(folder / ".config.ini.lock").mode, 0644u);
}

// A write through a link whose target is not there yet creates the target and
// keeps the link, as it writes through a link to an existing file; a loop
// is refused.
TEST(WriteThroughLinks, ALinkToNowhereGetsItsTargetCreatedAndStaysALink) {
  test::TempFolder folder;
  fs::create_directory(folder / "sub");
  fs::create_symlink("target.ini", folder / "dangling.ini");
  fs::create_symlink("sub/chained.ini", folder / "first.ini");
  fs::create_symlink("../second.ini", folder / "sub" / "chained.ini");
  fs::create_symlink("loop.ini", folder / "loop.ini");
  const struct {
    const char* link;
    const char* target;  // nullptr: the write fails
  } cases[] = {{"dangling.ini", "target.ini"}, {"first.ini", "second.ini"}, {"loop.ini", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const Result written = ini::writeString(folder / c.link, u"Config7", u"K0", u"1");
    EXPECT_TRUE(fs::is_symlink(folder / c.link));
    if (c.target == nullptr) {
      EXPECT_FALSE(written);
      EXPECT_NE(written.message().find("symbolic link loop"), std::string::npos)
          << written.message();
      continue;
    }
    ASSERT_TRUE(written) << written.message();
    EXPECT_EQ(test::TempFolder::read(folder / c.target), "[Config7]\r\nK0=1\r\n");
    EXPECT_EQ(test::TempFolder::read(folder / c.link), "[Config7]\r\nK0=1\r\n");
  }
}

// What reads as an INI file: text with a [section] line, or nothing yet.
TEST(IniShape, TellsIniFilesFromPicturesAndOtherText) {
  // The literals hold NUL bytes: their length comes from the array, not strlen.
  const auto bytes = []<std::size_t N>(const char(&text)[N]) { return std::string(text, N - 1); };
  const std::string jpeg = bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01");
  const std::string png = bytes("\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR\x00\x00\x01\x00");
  const struct {
    const char* name;
    std::string bytes;
    const char* problem;  // "" reads as an INI file
  } cases[] = {
      {"empty", "", ""},
      {"blank lines and comments", "\r\n; a comment\r\n# another\r\n\r\n", ""},
      {"a profile export", "[Config7]\r\nK0=1\r\n", ""},
      {"keys before the first section", "A=1\r\n[Init]\r\n", ""},
      {"UTF-16LE with a mark", std::string("\xFF\xFE[\0I\0]\0\r\0\n\0", 12), ""},
      {"GB18030 text", "[Config7]\r\nname=\xC4\xE3\xBA\xC3\r\n", ""},
      {"tabs and form feeds", "[Init]\r\n\tK=1\f\r\n", ""},
      {"a JPEG picture", jpeg, "holds binary data, not text"},
      {"a PNG picture", png, "holds binary data, not text"},
      {"Latin-1 text", "[Init]\r\nname=caf\xE9\r\n", ""},
      {"one control character in text", "[Init]\r\nA=\x01\r\n", "holds binary data, not text"},
      {"a passwd file", "root:x:0:0:root:/root:/bin/bash\nuser:x:1000:1000::/home/user:/bin/sh\n",
       "has no [section] line"},
      {"shell assignments", "A=1\nB=2\n", "has no [section] line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IniDocument::parse(c.bytes).shapeProblem(), c.problem);
  }
}

}  // namespace
}  // namespace qk5
