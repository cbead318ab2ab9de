// qk5ctl run as a program, as a user meets it: output that cannot be
// written, a lock file left by a root run, a reset that cannot write one of
// its files, layout files that are not what they should be, and export
// targets that must be left alone. Each exit status is checked against the
// README's promise: 2 means a named file problem and every file as it was.
//
// When the tests run as root, the cases "as the user" run qk5ctl as an
// unprivileged user (permissions stop only other users; root reads all).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;  // "nobody" on Debian
constexpr gid_t kUserGroup = 65534;
constexpr unsigned kRunSeconds = 20;
const fs::path kShipped = fs::path(QK5_SOURCE_DIR) / "data";

bool root() {
  return ::geteuid() == 0;
}

struct CtlResult {
  int exitCode;
  std::string out, err;
};

struct RunOptions {
  fs::path programFolder;  // QK5MOUSE_DIR
  fs::path logs;           // where out.txt and err.txt go
  std::string stdoutPath;  // instead of out.txt (/dev/full)
  bool asUser = false;     // drop to kUser (when root)
  std::string tag = "";    // distinguishes the logs of concurrent runs
};

// Runs qk5ctl with `args`; a run that hangs ends by SIGALRM (exit -1).
CtlResult qk5ctl(const std::vector<std::string>& args, const RunOptions& o) {
  const fs::path out =
      o.stdoutPath.empty() ? o.logs / ("out" + o.tag + ".txt") : fs::path(o.stdoutPath);
  const fs::path err = o.logs / ("err" + o.tag + ".txt");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(kRunSeconds);  // survives exec
    const int in = ::open("/dev/null", O_RDONLY);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || outFd < 0 || errFd < 0) ::_exit(120);
    ::dup2(in, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (o.asUser && root() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kUserGroup) != 0 || ::setuid(kUser) != 0))
      ::_exit(121);
    ::unsetenv("QK5MOUSE_SIM");
    ::setenv("QK5MOUSE_DIR", o.programFolder.c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>(QK5CTL_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QK5CTL_PATH, argv.data());
    ::_exit(122);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          o.stdoutPath.empty() ? test::TempFolder::read(out) : "", test::TempFolder::read(err)};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Gives a folder and everything in it to kUser, so that qk5ctl run as kUser
// meets the user's own files. Nothing to do when not root.
void giveToUser(const fs::path& folder) {
  if (!root()) return;
  ASSERT_EQ(::chown(folder.c_str(), kUser, kUserGroup), 0) << folder;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    ASSERT_EQ(::lchown(e.path().c_str(), kUser, kUserGroup), 0) << e.path();
}

// The bytes of every regular file under a folder (lock files aside).
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file() || e.path().filename().string().ends_with(".lock")) continue;
    struct stat st {};
    if (::stat(e.path().c_str(), &st) != 0 || (st.st_mode & 0444) == 0) {
      files.emplace_back(e.path().string(), "(unreadable)");
      continue;
    }
    const mode_t mode = st.st_mode & 07777;
    ::chmod(e.path().c_str(), mode | 0400);
    files.emplace_back(e.path().string(), test::TempFolder::read(e.path()));
    ::chmod(e.path().c_str(), mode);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A program folder as the program ships it: config.ini, the macro files and
// the skins; qk5ctl finds it through QK5MOUSE_DIR.
class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(kShipped, dir_, fs::copy_options::recursive);
    fs::remove(dir_ / "CMakeLists.txt");
  }
  RunOptions options(bool asUser = false) const {
    RunOptions o;
    o.programFolder = dir_;
    o.logs = logs_.path();
    o.asUser = asUser;
    return o;
  }
  CtlResult run(const std::vector<std::string>& args, bool asUser = false) const {
    return qk5ctl(args, options(asUser));
  }

  test::TempFolder folder_;
  test::TempFolder logs_;
  fs::path dir_ = folder_ / "program";
};

// Output lost on the way (a full disk, /dev/full) is a failure: exit 2 with
// the reason, never exit 0 with an empty backup. Before, every command exited
// 0 whatever became of its output.
TEST_F(ProgramFolderTest, OutputThatCannotBeWrittenExitsTwoWithTheReason) {
  const std::string config = (dir_ / "config.ini").string();
  const std::string layout = (dir_ / "skins/INI_EN/skin_main_en.ini").string();
  const std::vector<std::vector<std::string>> commands = {
      {"profile", "show", "1", "--config", config},
      {"profile", "show", "5", "--template", "--config", config},
      {"macros", "show"},
      {"macros", "show", (dir_ / "constMacro.dat").string()},
      {"layout", "fields", layout, "BUTTONPOS", "0"},
      {"layout", "check", (dir_ / "skins").string(), "--language", "en"},
      {"--help"},
      {"profile", "--help"},
      {"macros", "--help"},
      {"reset", "--help"},
      {"layout", "--help"},
  };
  for (const auto& args : commands) {
    std::string line;
    for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
    SCOPED_TRACE(line);
    const CtlResult written = run(args);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_FALSE(written.out.empty());

    RunOptions full = options();
    full.stdoutPath = "/dev/full";
    const CtlResult lost = qk5ctl(args, full);
    EXPECT_EQ(lost.exitCode, 2);
    EXPECT_TRUE(contains(lost.err, "cannot write standard output: No space left on device"))
        << lost.err;
  }
}

// A root run leaves the lock file and the files it writes usable by the
// user who owns the folder, and the user's commands get past a lock file an
// older root run left (mode 0600, which the user cannot open): two users'
// writers running `profile set` at once lose no update. Where that lock file
// can be neither opened nor replaced (a folder with the sticky bit), the
// write stops and says what to remove. Before, the user's writers ran without
// the lock, silently, and lost updates.
TEST_F(ProgramFolderTest, RootRunsLeaveTheUsersLockAndFilesUsable) {
  if (!root()) GTEST_SKIP() << "needs root to make files of root's and run as another user";
  const fs::path config = dir_ / "config.ini";
  const fs::path lock = dir_ / ".config.ini.lock";
  const std::string cfg = config.string();
  giveToUser(folder_.path());
  fs::permissions(config, fs::perms(0640));

  // Root changes a profile and exports one into the user's folder.
  ASSERT_EQ(run({"profile", "set", "1", "FIRE_TIME=9", "--config", cfg}).exitCode, 0);
  ASSERT_EQ(run({"profile", "export", "1", (dir_ / "mine.ini").string(), "--config", cfg}).exitCode,
            0);
  struct stat st {};
  for (const auto& [file, mode] : {std::pair{config, 0640u}, std::pair{lock, 0644u}}) {
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser) << file;
    EXPECT_EQ(st.st_mode & 07777, mode) << file;
  }
  ASSERT_EQ(::stat((dir_ / "mine.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(
      run({"profile", "set", "7", "K1=3", "--config", (dir_ / "mine.ini").string()}, true).exitCode,
      0)
      << "the user writes the file root exported for them";

  // An older root run's lock file: two writers of the user at once.
  std::ofstream(lock, std::ios::trunc) << "";
  ASSERT_EQ(::chown(lock.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
  constexpr int kWrites = 25;
  auto writer = [&](int profile) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::alarm(kRunSeconds * 4);
    int lost = 0;
    RunOptions o = options(true);
    o.tag = std::to_string(profile);
    for (int i = 1; i <= kWrites; ++i) {
      const CtlResult shown =
          qk5ctl({"profile", "show", std::to_string(profile), "--config", cfg}, o);
      if (i > 1 && !contains(shown.out, "FIRE_TIME=" + std::to_string(i - 1) + "\n")) ++lost;
      const CtlResult set = qk5ctl({"profile", "set", std::to_string(profile),
                                    "FIRE_TIME=" + std::to_string(i), "--config", cfg},
                                   o);
      if (set.exitCode != 0) ::_exit(100);
    }
    ::_exit(lost > 99 ? 99 : lost);
  };
  const pid_t a = writer(2);
  const pid_t b = writer(3);
  for (const pid_t pid : {a, b}) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "writer: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
        << " (1..99 lost updates, 100 a failed set)";
  }
  for (const char* profile : {"2", "3"})
    EXPECT_TRUE(contains(run({"profile", "show", profile, "--config", cfg}).out,
                         "FIRE_TIME=" + std::to_string(kWrites) + "\n"));
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);

  // The same lock file in a folder with the sticky bit, which the user may
  // not replace it in.
  const fs::path shared = folder_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  fs::copy_file(config, shared / "config.ini");
  ASSERT_EQ(::chown((shared / "config.ini").c_str(), kUser, kUserGroup), 0);
  std::ofstream(shared / ".config.ini.lock") << "";
  ASSERT_EQ(::chmod((shared / ".config.ini.lock").c_str(), 0600), 0);
  const std::string before = test::TempFolder::read(shared / "config.ini");
  const CtlResult refused =
      run({"profile", "set", "1", "K1=3", "--config", (shared / "config.ini").string()}, true);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(contains(refused.err, "cannot lock '" + (shared / ".config.ini.lock").string() +
                                        "' (it belongs to root, mode 0600)"))
      << refused.err;
  EXPECT_TRUE(contains(refused.err, "sudo rm")) << refused.err;
  EXPECT_EQ(test::TempFolder::read(shared / "config.ini"), before);
}

// reset writes config.ini and the user macro file together: when either
// cannot be written nothing changes and exit 2 names the file. Missing or
// unreadable default macros keep the user's macro file (exit 0, saying so).
// Before, a read-only macro file gave exit 2 after config.ini had changed,
// and missing defaults emptied the user's macros.
TEST_F(ProgramFolderTest, ResetWritesBothFilesOrNeither) {
  enum Damage { ReadOnly, Removed, Unreadable };
  const struct {
    const char* name;
    const char* file;  // made read-only, removed or unreadable
    Damage damage;
    int exitCode;
    const char* says;
  } cases[] = {
      {"read-only user macro file", "Macro_EN.dat", ReadOnly, 2, "Macro_EN.dat'"},
      {"read-only config.ini", "config.ini", ReadOnly, 2, "config.ini'"},
      {"missing default macros", "skins/INI_EN/defMacro.dat", Removed, 0,
       "defMacro.dat' does not exist; your macros in '"},
      {"unreadable default macros", "skins/INI_EN/defMacro.dat", Unreadable, 0,
       "defMacro.dat' cannot be read: Permission denied; your macros in '"},
  };
  // As the user, and as root where the tests run as root (who passes every
  // permission check, but leaves read-only files alone).
  for (const bool asUser : {true, false}) {
    if (!asUser && !root()) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (asUser ? " (user)" : " (root)"));
      if (c.damage == Unreadable && !asUser) continue;  // root reads it
      test::TempFolder scratch;
      const fs::path dir = scratch / "program";
      fs::copy(kShipped, dir, fs::copy_options::recursive);
      if (asUser) giveToUser(scratch.path());
      const fs::path damaged = dir / c.file;
      if (c.damage == ReadOnly) fs::permissions(damaged, fs::perms(0444));
      if (c.damage == Unreadable) fs::permissions(damaged, fs::perms::none);
      if (c.damage == Removed) fs::remove(damaged);
      const auto before = snapshot(dir);
      RunOptions o = options(asUser);
      o.programFolder = dir;

      const CtlResult r = qk5ctl({"reset"}, o);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
      EXPECT_TRUE(contains(r.err, c.says)) << r.err;
      if (c.exitCode == 2) {
        EXPECT_TRUE(contains(r.err, "Nothing was reset.")) << r.err;
        EXPECT_EQ(snapshot(dir), before);
      } else {
        EXPECT_TRUE(contains(r.err, "profiles 1..5 reset.")) << r.err;
        EXPECT_EQ(test::TempFolder::read(dir / "Macro_EN.dat"),
                  test::TempFolder::read(kShipped / "Macro_EN.dat"));
        const CtlResult one =
            qk5ctl({"profile", "show", "1", "--config", (dir / "config.ini").string()}, o);
        EXPECT_TRUE(contains(one.out, "K0=1\nK1=2\nK2=3\nK3=5\nK4=4\nK5=6\n")) << one.out;
      }
    }
  }
}

// Layout files the loader would take without a word (it reads anything,
// missing keys as unused elements): too large, unreadable, binary, empty or
// cut off. `layout fields` and `layout check` name the file and what is
// wrong with it, exit 2. Before, fields printed seven empty lines and check
// said "no problems", both with exit 0.
TEST_F(ProgramFolderTest, LayoutCommandsReportDamagedFiles) {
  const fs::path english = dir_ / "skins" / "INI_EN";
  const fs::path mainLayout = english / "skin_main_en.ini";
  const std::string shipped = test::TempFolder::read(mainLayout);
  const std::string macros = test::TempFolder::read(english / "defMacro.dat");
  const std::string picture = test::TempFolder::read(dir_ / "skins" / "main_mask.jpg");
  const struct {
    const char* name;
    const char* file;  // under skins/INI_EN
    std::function<void(const fs::path&)> damage;
    const char* fieldsSay;  // nullptr: not a layout file, fields not tried
    const char* checkSays;
  } cases[] = {
      {"4.5 MB", "skin_main_en.ini",
       [&](const fs::path& f) { std::ofstream(f) << shipped << std::string(4700000, ';'); },
       "is too large", "is too large"},
      {"unreadable", "skin_main_en.ini",
       [](const fs::path& f) { fs::permissions(f, fs::perms::none); },
       "cannot be read: Permission denied", "cannot be read: Permission denied"},
      {"a picture", "skin_main_en.ini",
       [&](const fs::path& f) { std::ofstream(f, std::ios::binary) << picture; },
       "is not a layout file: it holds binary data", "is not a layout file: it holds binary data"},
      {"empty", "skin_main_en.ini", [](const fs::path& f) { std::ofstream(f, std::ios::trunc); },
       nullptr, "holds none of the keys of a layout file"},
      {"cut off inside a value", "skin_main_en.ini",
       [&](const fs::path& f) {
         std::ofstream(f, std::ios::binary) << shipped.substr(0, shipped.find("40=") + 8);
       },
       nullptr, "[BUTTONPOS] lacks key(s) 41..123"},
      {"cut off, a place without its numbers", "skin_main_en.ini",
       [&](const fs::path& f) {
         std::string text = shipped;
         const std::size_t at = text.find("\n7=") + 1;
         text.replace(at, text.find('\n', at) - at, "7=side");
         std::ofstream(f, std::ios::binary) << text;
       },
       nullptr, "[BUTTONPOS] key(s) 7 lack the whole numbers"},
      {"unreadable default macros", "defMacro.dat",
       [](const fs::path& f) { fs::permissions(f, fs::perms::none); }, nullptr,
       "defMacro.dat' cannot be read: Permission denied"},
      {"default macros cut off", "defMacro.dat",
       [&](const fs::path& f) {
         std::ofstream(f, std::ios::binary) << macros.substr(0, macros.size() / 2);
       },
       nullptr, "lacks macro(s)"},
      {"default macros a picture", "defMacro.dat",
       [&](const fs::path& f) { std::ofstream(f, std::ios::binary) << picture; }, nullptr,
       "is not a macro file: it holds binary data"},
  };
  const std::string skins = (dir_ / "skins").string();
  giveToUser(folder_.path());
  const CtlResult intact = run({"layout", "check", skins, "--language", "en"}, true);
  ASSERT_EQ(intact.exitCode, 0) << intact.err;
  EXPECT_TRUE(contains(intact.out, "no problems"));
  const CtlResult fields = run({"layout", "fields", mainLayout.string(), "BUTTONPOS", "0"}, true);
  EXPECT_EQ(fields.exitCode, 0);
  EXPECT_EQ(fields.out, "save\n24\n52\n72\n30\nSave\n\n");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = english / c.file;
    const std::string original = test::TempFolder::read(file);
    c.damage(file);
    if (c.fieldsSay != nullptr) {
      const CtlResult r = run({"layout", "fields", file.string(), "BUTTONPOS", "0"}, true);
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(contains(r.err, c.fieldsSay)) << r.err;
    }
    const CtlResult r = run({"layout", "check", skins, "--language", "en"}, true);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, c.checkSays)) << r.err;
    EXPECT_TRUE(contains(r.err, file.string())) << r.err;
    fs::permissions(file, fs::perms(0644));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
  }
}

// Export targets: a read-only file is left alone (also by root), a link to
// nowhere gets its target written and stays a link, and a file that is not
// an INI file (a picture, other text) is refused rather than given a section
// at its end. Before, root rewrote read-only files, the link was replaced by
// a file and a picture got "[Config7]" appended.
TEST_F(ProgramFolderTest, ExportLeavesReadOnlyAndNonIniTargetsAlone) {
  const std::string picture = test::TempFolder::read(dir_ / "skins" / "main_mask.jpg");
  enum Expect { Refused, Written };
  const struct {
    const char* name;
    std::function<fs::path(const fs::path&)> make;  // the target, in the given folder
    Expect expect;
    const char* says;    // for root; the user gets "Permission denied" for read-only
    const char* linkTo;  // the file a link target names, which gets written
  } cases[] = {
      {"read-only file",
       [](const fs::path& d) {
         std::ofstream(d / "ro.ini") << "[Config7]\r\nK0=9\r\n";
         fs::permissions(d / "ro.ini", fs::perms(0444));
         return d / "ro.ini";
       },
       Refused, "read-only (mode 0444)", nullptr},
      {"a picture",
       [&](const fs::path& d) {
         std::ofstream(d / "pic.jpg", std::ios::binary) << picture;
         return d / "pic.jpg";
       },
       Refused, "is not an INI file: it holds binary data, not text", nullptr},
      {"text without sections",
       [](const fs::path& d) {
         std::ofstream(d / "passwd") << "root:x:0:0:root:/root:/bin/bash\n";
         return d / "passwd";
       },
       Refused, "is not an INI file: it has no [section] line", nullptr},
      {"link to nowhere",
       [](const fs::path& d) {
         fs::create_symlink("made.ini", d / "link.ini");
         return d / "link.ini";
       },
       Written, "", "made.ini"},
      {"an INI file with other sections",
       [](const fs::path& d) {
         std::ofstream(d / "other.ini") << "[Mine]\r\nA=1\r\n";
         return d / "other.ini";
       },
       Written, "", nullptr},
      {"an empty file",
       [](const fs::path& d) {
         std::ofstream(d / "empty.ini") << "";
         return d / "empty.ini";
       },
       Written, "", nullptr},
  };
  const std::string config = (dir_ / "config.ini").string();
  giveToUser(folder_.path());
  for (const bool asUser : {true, false}) {
    if (!asUser && !root()) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (asUser ? " (user)" : " (root)"));
      test::TempFolder scratch;
      const fs::path target = c.make(scratch.path());
      if (asUser) giveToUser(scratch.path());
      const auto before = snapshot(scratch.path());
      const CtlResult r =
          run({"profile", "export", "2", target.string(), "--config", config}, asUser);
      if (c.expect == Refused) {
        EXPECT_EQ(r.exitCode, 2);
        const std::string says =
            asUser && std::string(c.says).starts_with("read-only") ? "Permission denied" : c.says;
        EXPECT_TRUE(contains(r.err, says)) << r.err;
        EXPECT_EQ(snapshot(scratch.path()), before);
        continue;
      }
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::string written = test::TempFolder::read(target);
      EXPECT_TRUE(contains(written, "[Config7]\r\nK0=")) << written;
      for (const auto& [file, bytes] : before)
        EXPECT_TRUE(written.starts_with(bytes)) << "the old content stays: " << file;
      if (c.linkTo != nullptr) {
        EXPECT_TRUE(fs::is_symlink(target)) << "the link stays a link";
        EXPECT_EQ(test::TempFolder::read(scratch / c.linkTo), written);
      }
    }
  }
}

}  // namespace
}  // namespace qk5
