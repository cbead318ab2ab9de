// Platform adapters: pointer-speed mapping, desktop settings (KDE files,
// GNOME through gsettings with the keyfile backend), the program launcher,
// the single-instance lock.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/program_launcher.h"
#include "platform/single_instance.h"
#include "platform/system_settings.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads in binary mode, so the tests compare line endings byte for byte. A file that can't be
// opened gives an empty string rather than an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into a string because the setenv call that follows may invalidate
    // the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // An empty `old_` means the variable was not set before, which differs from set but empty, so
    // it is removed rather than set to "".
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the callers pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PointerSpeed, WindowsScaleMapsOntoTheDesktopScale) {
  struct Case {
    int speed;
    // The two halves have different step sizes around 10. Below it a step is 1/9, so 4 gives (4 -
    // 10) / 9 = -6/9; above it a step is 1/10, so 15 gives 5/10 = 0.5. Speeds outside 1 to 20 take
    // the value of the nearer end.
    double unit;
  } cases[] = {{1, -1.0}, {4, -6.0 / 9}, {10, 0.0},  {11, 0.1}, {15, 0.5},
               {20, 1.0}, {0, -1.0},     {-5, -1.0}, {21, 1.0}, {99, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    EXPECT_DOUBLE_EQ(speedToUnit(c.speed), c.unit);
  }
  // Every valid speed must survive the round trip, or reading a setting back would show another
  // speed than the one written.
  for (int s = 1; s <= 20; ++s) EXPECT_EQ(unitToSpeed(speedToUnit(s)), s);
  EXPECT_EQ(unitToSpeed(-3.0), 1);
  EXPECT_EQ(unitToSpeed(2.0), 20);
  // 0.04 is 0.4 of a step above the middle and rounds back to 10; a full step, 0.1, would be 11.
  EXPECT_EQ(unitToSpeed(0.04), 10);
}

TEST(KdeSettings, MissingFilesReadAsKdeDefaultsAndWritesKeepLfFiles) {
  test::TempFolder temp;
  const fs::path& dir = temp.path();
  KdeSystemSettings kde(dir);
  EXPECT_EQ(kde.pointerSpeed(), 10);
  EXPECT_EQ(kde.wheelScrollLines(), 3);

  ASSERT_TRUE(kde.setPointerSpeed(15));
  ASSERT_TRUE(kde.setWheelScrollLines(7));
  // Speed 15 is stored as (15 - 10) / 10 = 0.5, and the section header is created along with the
  // key.
  EXPECT_EQ(slurp(dir / "kcminputrc"), "[Mouse]\nXLbInptPointerAcceleration=0.5\n");
  EXPECT_EQ(slurp(dir / "kdeglobals"), "[KDE]\nWheelScrollLines=7\n");
  EXPECT_EQ(kde.pointerSpeed(), 15);
  EXPECT_EQ(kde.wheelScrollLines(), 7);
}

TEST(KdeSettings, ExistingFilesKeepTheirOtherLines) {
  test::TempFolder temp;
  const fs::path& dir = temp.path();
  // The pointer key sits after a foreign section and a foreign key, so the write has to replace
  // its value in place. The stored -1 reads as speed 1.
  const std::string before =
      "[Keyboard]\nRepeatDelay=600\n\n[Mouse]\ncursorTheme=breeze\nXLbInptPointerAcceleration=-1\n";
  std::ofstream(dir / "kcminputrc", std::ios::binary) << before;
  KdeSystemSettings kde(dir);
  EXPECT_EQ(kde.pointerSpeed(), 1);
  ASSERT_TRUE(kde.setPointerSpeed(10));
  EXPECT_EQ(slurp(dir / "kcminputrc"),
            "[Keyboard]\nRepeatDelay=600\n\n[Mouse]\ncursorTheme=breeze\n"
            "XLbInptPointerAcceleration=0\n");
  // A value KDE would not write is unreadable: leave the setting alone.
  std::ofstream(dir / "kcminputrc", std::ios::binary)
      << "[Mouse]\nXLbInptPointerAcceleration=fast\n";
  // An unparsable value gives no speed, unlike a missing file, which reads as the default 10.
  EXPECT_EQ(kde.pointerSpeed(), std::nullopt);
}

TEST(GnomeSettings, SpeedGoesThroughGsettings) {
  test::TempFolder temp;
  const fs::path& dir = temp.path();
  // Both variables must be set before gsettings first runs, since the child processes inherit
  // them. The keyfile backend then stores below the temporary folder, not in the settings of
  // whoever runs the test.
  ScopedEnv backend("GSETTINGS_BACKEND", "keyfile");
  ScopedEnv config("XDG_CONFIG_HOME", dir.string());
  if (!GnomeSystemSettings::available())
    GTEST_SKIP() << "needs gsettings and the schema (package gsettings-desktop-schemas)";
  GnomeSystemSettings gnome;
  EXPECT_EQ(gnome.pointerSpeed(), 10);
  ASSERT_TRUE(gnome.setPointerSpeed(1));
  EXPECT_EQ(gnome.pointerSpeed(), 1);
  // Asks gsettings directly, so a matching mistake in the class's own reading and writing can't
  // hide.
  EXPECT_EQ(runProgram({"gsettings", "get", GnomeSystemSettings::kSchema, "speed"}), "-1.0\n");
  ASSERT_TRUE(gnome.setPointerSpeed(15));
  EXPECT_EQ(gnome.pointerSpeed(), 15);
  EXPECT_EQ(gnome.wheelScrollLines(), std::nullopt);  // GNOME has no such setting
}

TEST(RunProgram, GivesOutputOnlyForASuccessfulExit) {
  EXPECT_EQ(runProgram({"/bin/echo", "a b"}), "a b\n");
  EXPECT_EQ(runProgram({"/bin/false"}), std::nullopt);
  EXPECT_EQ(runProgram({"/nonexistent/program"}), std::nullopt);
  // No shell: metacharacters are plain arguments.
  EXPECT_EQ(runProgram({"/bin/echo", "$(id);x"}), "$(id);x\n");
}

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    fs::create_directories(dir_ / "bin1");
    fs::create_directories(dir_ / "bin2");
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the lingering programs are gone when the temporary
    // folder is cleaned up.
    for (pid_t pid : started_) ::kill(pid, SIGKILL);
  }
  // A fake program that records its name, pid and session, then lingers.
  void addProgram(const std::string& folder, const std::string& name, bool executable = true) {
    // The script writes to a temporary name and renames it, so whoever waits for "started" never
    // reads half a line. The final exec keeps the shell's pid, so the recorded pid is the one of
    // the sleeping process.
    const fs::path p = dir_ / folder / name;
    std::ofstream(p) << "#!/bin/sh\necho \"$(basename \"$0\") $$ $(ps -o sid= -p $$) "
                        "$(grep SigBlk /proc/$$/status | cut -f2)\" > \""
                     << (dir_ / "started").string() << ".tmp\"\nmv \""
                     << (dir_ / "started").string() << ".tmp\" \"" << (dir_ / "started").string()
                     << "\"\nexec sleep 30\n";
    ::chmod(p.c_str(), executable ? 0755 : 0644);
  }
  // What the fake program wrote, once it did.
  std::string started() {
    // Waits at most 500 × 10 ms = 5 s. If nothing started, the text returned is empty and no pid
    // is recorded.
    for (int i = 0; i < 500 && !fs::exists(dir_ / "started"); ++i)
      std::this_thread::sleep_for(10ms);
    std::string text = slurp(dir_ / "started");
    std::istringstream words(text);
    std::string name;
    pid_t pid = 0;
    words >> name >> pid;
    // Only a positive pid may be recorded: kill with 0 would hit the test's own process group.
    if (pid > 0) started_.push_back(pid);
    return text;
  }
  std::string path() const { return (dir_ / "bin1").string() + ":" + (dir_ / "bin2").string(); }

  test::TempFolder temp_;
  fs::path dir_;
  std::vector<pid_t> started_;
};

TEST_F(Launcher, StartsTheFirstInstalledCandidateDetached) {
  // Both usable programs are in the same folder, so the expected galculator shows that the
  // launcher's candidate order decides, not the order of creation.
  addProgram("bin2", "xcalc");
  addProgram("bin2", "galculator");
  addProgram("bin1", "kcalc", false);                          // not executable: skipped
  fs::create_directories(dir_ / "bin1" / "gnome-calculator");  // a folder: skipped
  LinuxProgramLauncher launcher(path());
  // As in `qk5ctl run`, which takes SIGINT and SIGTERM through a descriptor.
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  // A blocked mask is inherited through fork and exec, so it must be in force during launch(). It
  // is restored before the assertion, which could otherwise leave the test thread with it.
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  const bool launched = launcher.launch(HostProgram::kCalculator);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(launched);
  std::istringstream words(started());
  std::string name, sigblk;
  pid_t pid = 0, sid = 0;
  words >> name >> pid >> sid >> sigblk;
  EXPECT_EQ(name, "galculator");
  // SigBlk is a hexadecimal mask with bit n - 1 for signal n. Inherited SIGINT (2) and SIGTERM
  // (15) would show as 0000000000004002.
  EXPECT_EQ(sigblk, "0000000000000000") << "the program must not inherit blocked signals";
  // launch() has returned while the program still runs, in a session of its own.
  EXPECT_EQ(::kill(pid, 0), 0);
  // A session's id is the pid of its leader, so equality means the program leads a new session.
  EXPECT_EQ(sid, pid);
}

TEST_F(Launcher, CommandPromptMapsToATerminalAndNothingFoundIsQuiet) {
  LinuxProgramLauncher launcher(path());
  EXPECT_FALSE(launcher.launch(HostProgram::kCommandPrompt));
  addProgram("bin1", "xterm");
  // konsole wins although xterm's folder comes first in the path: each candidate is looked up in
  // all folders before the next one is tried.
  addProgram("bin2", "konsole");
  ASSERT_TRUE(launcher.launch(HostProgram::kCommandPrompt));
  EXPECT_EQ(started().rfind("konsole ", 0), 0u);
}

TEST(FindOnPath, EmptyAndRelativeEntriesNeverReachTheCurrentFolder) {
  test::TempFolder temp;
  const fs::path& dir = temp.path();
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  fs::create_directories("bin");
  // The tool exists both in the current folder and in its bin, so a lookup through either relative
  // route would find something and fail the test.
  for (const char* p : {"tool", "bin/tool"}) {
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p, 0755);
  }
  // The empty entry between the two colons is the one a shell would take as the current folder.
  EXPECT_EQ(findOnPath("tool", "/nonexistent::/also-not"), std::nullopt);
  EXPECT_EQ(findOnPath("tool", "bin:."), std::nullopt);
  EXPECT_EQ(findOnPath("tool", "/nonexistent:" + (dir / "bin").string()),
            std::optional<std::string>((dir / "bin" / "tool").string()));
  // The current folder belongs to the whole process, so it is put back for later tests and before
  // the temporary folder goes away.
  fs::current_path(old);
}

// Sends a show request from another thread while the holder answers it here.
SingleInstance::Answer askHolder(SingleInstance& holder, const std::string& name) {
  // notifyRunning blocks until it is answered, so it needs its own thread while this one calls
  // takeRequest. Capturing by reference is fine because the future is waited for before this
  // function returns.
  auto asked = std::async(std::launch::async, [&] { return SingleInstance::notifyRunning(name); });
  pollfd p{holder.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_TRUE(holder.takeRequest());
  return asked.get();
}

TEST(SingleInstanceLock, OneHolderAtATimeAndShowRequestsReachIt) {
  // The pid keeps test runs going on at the same time from competing for one name.
  const std::string name = "qk5-test-instance-" + std::to_string(::getpid());
  auto first = SingleInstance::acquire(name);
  ASSERT_TRUE(first);
  EXPECT_FALSE(SingleInstance::acquire(name));
  EXPECT_EQ(askHolder(*first, name), SingleInstance::Answer::Window);
  first.reset();  // the name is free again at once: nothing stale remains
  EXPECT_TRUE(SingleInstance::acquire(name));
  EXPECT_EQ(SingleInstance::notifyRunning(name + "-nobody"), SingleInstance::Answer::None);
}

TEST(SingleInstanceLock, TheHolderAnswersWithItsRole) {
  const std::string name = "qk5-test-role-" + std::to_string(::getpid());
  struct Case {
    SingleInstance::Role role;
    SingleInstance::Answer answer;
  };
  for (const Case& c : {Case{SingleInstance::Role::Window, SingleInstance::Answer::Window},
                        Case{SingleInstance::Role::Companion, SingleInstance::Answer::Companion}}) {
    // The holder is released at the end of each pass, which lets the next role acquire the same
    // name.
    auto holder = SingleInstance::acquire(name, c.role);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->role(), c.role);
    EXPECT_EQ(askHolder(*holder, name), c.answer);
  }
}

TEST(SingleInstanceLock, AHolderThatNeverAnswersIsReportedAsSuchInTime) {
  const std::string name = "qk5-test-silent-" + std::to_string(::getpid());
  auto holder = SingleInstance::acquire(name);
  ASSERT_TRUE(holder);
  const auto start = std::chrono::steady_clock::now();
  // Nobody calls takeRequest meanwhile, so the call can only end through its own time limit.
  // Unanswered is distinct from None, which means no holder exists.
  EXPECT_EQ(SingleInstance::notifyRunning(name, 300), SingleInstance::Answer::Unanswered);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // The request is still waiting and is honoured late; answering the gone
  // client neither hangs nor raises SIGPIPE.
  EXPECT_TRUE(holder->takeRequest());
}

TEST(SingleInstanceLock, AClientThatSendsNothingDoesNotHangTheHolder) {
  const std::string name = "qk5-test-mute-" + std::to_string(::getpid());
  auto holder = SingleInstance::acquire(name);
  ASSERT_TRUE(holder);
  const int c = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The first byte of sun_path stays zero, which selects Linux's abstract namespace: no socket
  // file is involved. The name has no terminator there, so the length passed to connect must cover
  // exactly the leading zero and the name.
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&addr),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  const auto start = std::chrono::steady_clock::now();
  // The client is connected but silent, so takeRequest has to give up waiting and report that no
  // request came.
  EXPECT_FALSE(holder->takeRequest());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ::close(c);
}

TEST(SingleInstanceLock, NameCarriesTheUserAndTheSimulator) {
  const std::string user = "qk5mouse-" + std::to_string(::getuid());
  {
    ScopedEnv none("QK5MOUSE_SIM", "");
    EXPECT_EQ(SingleInstance::defaultName(), user);
  }
  std::string a, b;
  {
    ScopedEnv sim("QK5MOUSE_SIM", "/tmp/a.sock");
    a = SingleInstance::defaultName();
  }
  {
    ScopedEnv sim("QK5MOUSE_SIM", "/tmp/b.sock");
    b = SingleInstance::defaultName();
  }
  // Only the prefix is fixed; the rest must differ between simulator sockets, so that instances on
  // different simulators don't share a lock.
  EXPECT_EQ(a.rfind(user + "-sim-", 0), 0u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qk5
