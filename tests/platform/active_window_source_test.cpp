// The choice of the active-window source against stand-ins for the desktops
// on a private session bus: a KWin that records its /Scripting calls and a
// GNOME Shell that answers for its extension. Which source is chosen for
// which session, that the KWin script is loaded once the companion is ready
// and unloaded at its end, and what the user is told when the GNOME Shell
// extension is not enabled.
#include "platform/active_window_source.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/private_bus.h"

namespace qk5 {
namespace {

using namespace std::chrono_literals;

// A desktop's service on its own thread: KWin's /Scripting or GNOME Shell's
// /org/gnome/Shell, as far as the companion uses them.
class FakeDesktop {
 public:
  // Puts the objects on the connection before asking for the name, so that whoever finds the name
  // also finds its methods. If the connection or the name cannot be had, no thread starts and
  // started() stays false. The extension state matters only to the GNOME Shell object.
  FakeDesktop(const test::PrivateBus& bus, const char* name, double extensionState = 0)
      : extensionState_(extensionState) {
    bus_ = bus.connect();
    if (!bus_) return;
    if (std::string(name) == "org.kde.KWin")
      sd_bus_add_object_vtable(bus_, nullptr, "/Scripting", "org.kde.kwin.Scripting", kKWin, this);
    else
      sd_bus_add_object_vtable(bus_, nullptr, "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                               kExtensions, this),
          sd_bus_add_object_vtable(bus_, nullptr, "/org/gnome/Shell", "org.gnome.Shell", kShell,
                                   this);
    if (sd_bus_request_name(bus_, name, 0) < 0) return;
    // From here on only this thread uses the connection, until the destructor has joined it; an
    // sd-bus connection must not be used by two threads at once.
    thread_ = std::thread([this] {
      while (!stop_) {
        // A positive result means that something was handled and more may be queued, so the loop
        // waits only once the queue is empty.
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        // The time is in microseconds: at most 20 ms pass before stop_ is looked at again, which
        // bounds the destructor's wait.
        sd_bus_wait(bus_, 20'000);
      }
    });
  }
  ~FakeDesktop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  bool started() const { return thread_.joinable(); }

  // Returns a copy made under the lock, because the bus thread may append while the test compares.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::string scriptText() {
    std::lock_guard lock(mutex_);
    return script_;
  }
  std::string scriptFile() {
    std::lock_guard lock(mutex_);
    return file_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // data is the this pointer handed over when the object was registered.
  static FakeDesktop& self(void* data) { return *static_cast<FakeDesktop*>(data); }

  // Reads the script while the call is being answered and keeps its text, since the file is
  // expected to be gone once the companion ends.
  static int loadScript(sd_bus_message* m, void* data, sd_bus_error*) {
    const char *file = nullptr, *plugin = nullptr;
    sd_bus_message_read(m, "ss", &file, &plugin);
    FakeDesktop& d = self(data);
    {
      // The lock covers only this block: record() takes the same mutex, which is not recursive, so
      // calling it from inside would deadlock.
      std::lock_guard lock(d.mutex_);
      d.file_ = file;
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      d.script_ = text.str();
      d.loaded_ = true;
    }
    d.record(std::string("loadScript ") + plugin);
    return sd_bus_reply_method_return(m, "i", 0);
  }
  static int start(sd_bus_message* m, void* data, sd_bus_error*) {
    self(data).record("start");
    return sd_bus_reply_method_return(m, "");
  }
  // Says no until loadScript() has run, so a first caller is told to load the script itself.
  static int isScriptLoaded(sd_bus_message* m, void* data, sd_bus_error*) {
    const char* plugin = nullptr;
    sd_bus_message_read(m, "s", &plugin);
    self(data).record(std::string("isScriptLoaded ") + plugin);
    return sd_bus_reply_method_return(m, "b", self(data).loaded_ ? 1 : 0);
  }
  // Replies true whether or not a script was loaded; the recorded call is what the test looks at.
  static int unloadScript(sd_bus_message* m, void* data, sd_bus_error*) {
    const char* plugin = nullptr;
    sd_bus_message_read(m, "s", &plugin);
    self(data).record(std::string("unloadScript ") + plugin);
    self(data).loaded_ = false;
    return sd_bus_reply_method_return(m, "b", 1);
  }
  // Replies with a map of properties. State 0 leaves it empty, the answer for an extension that is
  // not installed; any other state sends the uuid, the state as a double and the name. The reply
  // is put together by hand because its number of entries varies.
  static int extensionInfo(sd_bus_message* m, void* data, sd_bus_error*) {
    const char* uuid = nullptr;
    sd_bus_message_read(m, "s", &uuid);
    FakeDesktop& d = self(data);
    d.record(std::string("GetExtensionInfo ") + uuid);
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    sd_bus_message_open_container(reply, 'a', "{sv}");
    if (d.extensionState_ != 0) {
      sd_bus_message_append(reply, "{sv}", "uuid", "s", uuid);
      sd_bus_message_append(reply, "{sv}", "state", "d", d.extensionState_);
      sd_bus_message_append(reply, "{sv}", "name", "s", "qk5mouse");
    }
    sd_bus_message_close_container(reply);
    // A null bus sends the message over the connection it was created for, and the null cookie
    // says that no answer is expected.
    const int rc = sd_bus_send(nullptr, reply, nullptr);
    // Sending takes its own reference, so the one from creating the reply is dropped here.
    sd_bus_message_unref(reply);
    return rc;
  }
  static int shellVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                          void*, sd_bus_error*) {
    // The GNOME case with state 4 expects "43" in its text, the part of this version before the
    // dot.
    return sd_bus_message_append(reply, "s", "43.9");
  }

  // The tables are static because sd-bus keeps a pointer to them for as long as the object is
  // registered.
  static constexpr sd_bus_vtable kKWin[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("loadScript", "ss", "i", loadScript, 0),
      SD_BUS_METHOD("start", "", "", start, 0),
      SD_BUS_METHOD("isScriptLoaded", "s", "b", isScriptLoaded, 0),
      SD_BUS_METHOD("unloadScript", "s", "b", unloadScript, 0),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kExtensions[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_METHOD("GetExtensionInfo", "s", "a{sv}", extensionInfo, 0),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kShell[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("ShellVersion", "s", shellVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_VTABLE_END};

  sd_bus* bus_ = nullptr;
  double extensionState_;
  std::thread thread_;
  // Written by the destructor on the test's thread and read by the bus thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<bool> loaded_{false};
  // Guards calls_, script_ and file_, which the bus thread fills and the test reads.
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::string script_, file_;
};

class ActiveWindowSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp() also skips the test body, and the overrides below are then never set.
    if (!bus_.started()) GTEST_SKIP() << "dbus-daemon (package dbus) is missing";
    // Has to be set before a test asks for a watch, so that the code under test connects to the
    // private bus and not to the user's own.
    override_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    // The process id keeps test processes that run side by side out of each other's folder.
    runtime_ =
        std::filesystem::temp_directory_path() / ("qk5-source-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime_);
    runtimeOverride_.emplace("XDG_RUNTIME_DIR", runtime_.string());
  }
  // After a skip runtime_ is still an empty path, and removing that does nothing.
  void TearDown() override { std::filesystem::remove_all(runtime_); }

  // A Wayland session of `desktop` without an X display; the Wayland
  // display does not exist, so a wlroots source cannot be had either.
  static SessionFacts wayland(const char* desktop) {
    return {.currentDesktop = desktop, .waylandDisplay = "qk5-no-such-display", .display = ""};
  }

  test::PrivateBus bus_;
  std::optional<test::BusAddressOverride> override_;
  std::optional<test::BusAddressOverride> runtimeOverride_;
  std::filesystem::path runtime_;
};

TEST_F(ActiveWindowSource, OnPlasmaWaylandKWinRunsTheScriptFromReadyToEnd) {
  FakeDesktop kwin(bus_, "org.kde.KWin");
  ASSERT_TRUE(kwin.started());
  // Declared outside the block because the file's disappearance is checked after the watch is
  // destroyed.
  std::string file;
  {
    ActiveWindowChoice choice = makeActiveWindowWatch(wayland("KDE"));
    ASSERT_TRUE(choice.watch);
    EXPECT_EQ(choice.describe(), "windows followed through KWin");
    EXPECT_TRUE(choice.watch->fedByBus());
    EXPECT_TRUE(kwin.calls().empty()) << "nothing loaded before the companion owns its name";
    // Only this call starts the script. The fake answers that it is not loaded, so the expected
    // order is the question, the load and then the start.
    choice.watch->hostReady();
    EXPECT_EQ(kwin.calls(),
              (std::vector<std::string>{"isScriptLoaded qk5mouse-follow-active-window",
                                        "loadScript qk5mouse-follow-active-window", "start"}));
    EXPECT_EQ(kwin.scriptText(), kwinScriptText());
    file = kwin.scriptFile();
    // The script's copy belongs in the runtime directory set by the fixture, and other users must
    // not be able to read it.
    EXPECT_EQ(std::filesystem::path(file).parent_path(), runtime_);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    // The script handles both KWin generations.
    const std::string script = kwinScriptText();
    EXPECT_NE(script.find("windowActivated"), std::string::npos);
    EXPECT_NE(script.find("clientActivated"), std::string::npos);
    EXPECT_NE(script.find("\"ActiveProgramChanged\""), std::string::npos);
  }
  // The watch ended with the block above, and its unload call has reached the fake by the time its
  // destructor is done.
  EXPECT_EQ(kwin.calls().back(), "unloadScript qk5mouse-follow-active-window");
  EXPECT_FALSE(std::filesystem::exists(file)) << "the script's copy goes with the companion";

  // Which session gets which source; none of these has an X display.
  struct Case {
    SessionFacts session;
    std::string describe;
  } const cases[] = {
      {wayland("KDE"), "windows followed through KWin"},
      {wayland("ubuntu:KDE"), "windows followed through KWin"},
      {wayland("kde"), "windows followed through KWin"},
      // KDE on X11: _NET_ACTIVE_WINDOW does it, no script.
      {{.currentDesktop = "KDE", .waylandDisplay = "", .display = ""},
       "windows not followed: no X11 display and no Wayland desktop that tells the window in "
       "front"},
      {wayland("KDEX"),
       "windows not followed: no X11 display and no Wayland desktop that tells the window in "
       "front"},
  };
  // The fake KWin is still on the bus, so only the session facts decide. The desktop is matched as
  // a whole entry of a colon-separated list, whatever its case: "ubuntu:KDE" and "kde" count,
  // "KDEX" does not.
  for (const Case& c : cases) {
    const ActiveWindowChoice choice = makeActiveWindowWatch(c.session, ActiveWindowUse::Describe);
    EXPECT_EQ(choice.describe(), c.describe) << c.session.currentDesktop;
  }
}

TEST_F(ActiveWindowSource, WithoutKWinOnTheBusPlasmaFallsThrough) {
  // The same session as in the test above, but nobody owns KWin's name on the bus, so the
  // desktop's name alone must not yield a watch.
  const ActiveWindowChoice choice = makeActiveWindowWatch(wayland("KDE"));
  EXPECT_FALSE(choice.watch);
}

TEST_F(ActiveWindowSource, OnGnomeWaylandTheExtensionIsUsedOnlyWhenEnabled) {
  struct Case {
    double state;  // GNOME Shell's extension state; 0: not installed
    std::string describe;
  } const cases[] = {
      {1, "windows followed through the GNOME Shell extension"},
      {2,
       "windows not followed: the GNOME Shell extension that reports native windows is not "
       "enabled: run `gnome-extensions enable qk5mouse@qk5mouse.github.io` (a logout may be "
       "needed)"},
      {0,
       "windows not followed: the GNOME Shell extension that reports native windows is not "
       "installed: copy "},
      {4,
       "windows not followed: the GNOME Shell extension installed does not serve GNOME Shell "
       "43: copy "},
  };
  for (const Case& c : cases) {
    // A new shell for each state; the previous one was destroyed at the end of its round and has
    // released the name.
    FakeDesktop shell(bus_, "org.gnome.Shell", c.state);
    ASSERT_TRUE(shell.started());
    ActiveWindowChoice choice = makeActiveWindowWatch(wayland("GNOME"));
    // Compares only the beginning, as the texts that end in "copy " go on with details this test
    // does not fix.
    EXPECT_EQ(choice.describe().substr(0, c.describe.size()), c.describe) << choice.describe();
    // Of the four states only 1 gives a watch; the others leave it null and explain themselves in
    // the notice.
    EXPECT_EQ(static_cast<bool>(choice.watch), c.state == 1);
    if (choice.watch) {
      EXPECT_TRUE(choice.watch->fedByBus());
    } else {
      EXPECT_NE(choice.notice.find("gnome-extensions enable"), std::string::npos);
    }
    // One query and nothing else: the extension is asked about, never enabled on the user's
    // behalf. Reading ShellVersion is not recorded, so state 4 leaves the same single entry.
    EXPECT_EQ(shell.calls(),
              std::vector<std::string>{"GetExtensionInfo qk5mouse@qk5mouse.github.io"});
  }
}

}  // namespace
}  // namespace qk5
