// The on-screen notices end to end: the window (or qk5ctl run) under Xvfb on a
// private session bus with a real notification service (dunst), against the
// simulated mouse. dbus-monitor records each Notify call as the service got
// it; dunstctl says how many notifications are on screen.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/device/settings_push.h"
#include "session_bus.h"
#include "window_fixture.h"

namespace qk5 {
namespace {

// One Notify call as dbus-monitor printed it.
struct NotifyCall {
  // An id of 0 asks the service for a new notification; another id names the one to overwrite in
  // place.
  uint32_t replaces = 0;
  std::string summary, body;
};

// The bus has to exist before the companion, dunst and the monitor, because each gets its address
// when it starts, and TearDown drops it last. TearDown also runs after a skipped SetUp, so it
// tests each process pointer before using it.
class NoticeE2e : public WindowE2e {
 protected:
  void SetUp() override {
    for (const char* tool : {"dunst", "dunstctl", "dbus-monitor", "gdbus", "xprop", "xmessage"})
      if (!test::onPath(tool))
        GTEST_SKIP() << "notice tests need dunst, dbus-monitor (dbus), gdbus and x11-utils; "
                     << tool << " is missing";
    bus_ = std::make_unique<test::PrivateSessionBus>();
    if (!bus_->started()) GTEST_SKIP() << "dbus-daemon could not be started";
    trayAtStart_ = false;
    WindowE2e::SetUp();
    // A skip inside the base SetUp returns from that function alone, so it has to be checked again
    // here.
    if (IsSkipped()) return;
    // Started ahead of dunst and of the companion so that no Notify call is missed. The match rule
    // keeps replies and the gdbus queries of this fixture out of the output that calls() parses.
    monitor_ = std::make_unique<test::Process>(
        std::vector<std::string>{"/usr/bin/dbus-monitor", "--address", bus_->address(),
                                 "type='method_call',interface='org.freedesktop.Notifications',"
                                 "member='Notify'"},
        std::map<std::string, std::string>{}, dir_ / "monitor");
    ASSERT_TRUE(monitor_->started());
    fs::create_directories(dir_ / "xdg");
    dunst_ = std::make_unique<test::Process>(std::vector<std::string>{"/usr/bin/dunst"},
                                             busOnly({{"DISPLAY", x_->display()}}), dir_ / "dunst");
    ASSERT_TRUE(dunst_->started());
    // A running dunst process may not have claimed its bus name yet, and a notification sent
    // before that could get lost.
    ASSERT_TRUE(serviceOwned()) << dunst_->err();
  }
  void TearDown() override {
    // The companion is stopped while the notification service and the bus are still up.
    if (run_) run_->signal(SIGTERM), run_->wait(10s);
    run_.reset();
    // A process that ignores SIGTERM for 5 s is killed by the Process destructor in reset().
    for (auto* p : {&probe_, &dunst_, &monitor_})
      if (*p) (*p)->signal(SIGTERM), (*p)->wait(5s), p->reset();
    WindowE2e::TearDown();
    bus_.reset();
  }

  // The private bus and a home of the test's own (no user's dunstrc).
  std::map<std::string, std::string> busOnly(std::map<std::string, std::string> extra = {}) {
    // These three assignments win over entries of the same name in `extra`.
    extra["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    extra["HOME"] = dir_.string();
    extra["XDG_CONFIG_HOME"] = (dir_ / "xdg").string();
    return extra;
  }
  // The trace is switched on because the tests search the companion's stderr and print it when a
  // check fails.
  std::map<std::string, std::string> companionEnv() {
    auto e = env(busOnly({{"DISPLAY", x_->display()}, {"QK5MOUSE_TRACE", "1"}}));
    return e;
  }

  // Asks the bus itself until gdbus prints true, up to 100 times with 100 ms between tries. The
  // runs_ counter gives each query its own output files, as Process truncates existing ones.
  bool serviceOwned() {
    for (int i = 0; i < 100; ++i) {
      const auto r = bus_->gdbus(
          {"call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus", "-m",
           "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.Notifications"},
          dir_ / ("owner" + std::to_string(runs_++)));
      if (r.out.find("true") != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  void startRun() {
    run_ = std::make_unique<test::Process>(std::vector<std::string>{kCtl, "run"}, companionEnv(),
                                           dir_ / "run");
    ASSERT_TRUE(run_->started());
    // The reports of the start-up push have to arrive first; a test then begins with a settled
    // mouse and a companion that can be reached by name.
    ASSERT_TRUE(waitReports(kPushReportCount)) << run_->err();
    ASSERT_TRUE(companionOwned()) << run_->err();
  }
  void startWindowOnBus() {
    window_ = std::make_unique<test::Process>(std::vector<std::string>{kWindow}, companionEnv(),
                                              dir_ / "window");
    ASSERT_TRUE(window_->started());
    mainWindow();
    ASSERT_TRUE(companionOwned()) << window_->err();
  }
  // Same polling as serviceOwned(), for the companion's own name: once it is owned, qk5ctl on this
  // bus can find the companion.
  bool companionOwned() {
    for (int i = 0; i < 100; ++i) {
      const auto r = bus_->gdbus(
          {"call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus", "-m",
           "org.freedesktop.DBus.NameHasOwner", "io.github.qk5mouse"},
          dir_ / ("owner" + std::to_string(runs_++)));
      if (r.out.find("true") != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::string companionErr() { return run_ ? run_->err() : window_ ? window_->err() : ""; }

  // The Notify calls so far, in order.
  std::vector<NotifyCall> calls() {
    // The monitor's whole output is read and parsed anew each time, so the result grows with the
    // test and starts at its first call.
    const std::string text = monitor_->out();
    std::vector<NotifyCall> out;
    std::size_t at = 0;
    while ((at = text.find("member=Notify", at)) != std::string::npos) {
      const std::size_t end = text.find("member=Notify", at + 1);
      // A call's text runs up to the next "member=Notify", or to the end of the output for the
      // last one. In that case `at` becomes text.size(), the next find fails and the loop ends.
      const std::string call = text.substr(at, end == std::string::npos ? end : end - at);
      at = end == std::string::npos ? text.size() : end;
      NotifyCall c;
      const std::regex uint("uint32 (\\d+)");
      std::smatch m;
      // The only uint32 ahead of the hints is the second argument, replaces_id, so the first match
      // is the right one.
      if (std::regex_search(call, m, uint)) c.replaces = std::stoul(m[1]);
      // Notify's leading strings are application name, icon, summary and body, hence indexes 2 and
      // 3. Empty strings match too and keep the positions right; the search stops at four because
      // actions and hints may hold more. A call printed only in part keeps an empty summary.
      const std::regex str("string \"([^\"]*)\"");
      std::vector<std::string> strings;
      for (auto i = std::sregex_iterator(call.begin(), call.end(), str);
           i != std::sregex_iterator() && strings.size() < 4; ++i)
        strings.push_back((*i)[1]);
      if (strings.size() == 4) c.summary = strings[2], c.body = strings[3];
      out.push_back(c);
    }
    return out;
  }
  // Waits up to 10 s for a Notify call whose summary is `summary` and for
  // the calls to settle (none for 300 ms).
  std::vector<NotifyCall> waitForSummary(const std::string& summary) {
    for (int i = 0; i < 100; ++i) {
      auto seen = calls();
      // Only the newest call is compared, so a summary equal to the one already last matches at
      // once; successive waits in a test need different texts. On a time-out the calls so far are
      // returned, so the caller still has to check the summary.
      if (!seen.empty() && seen.back().summary == summary) {
        std::this_thread::sleep_for(300ms);
        auto later = calls();
        if (later.size() == seen.size()) return later;
        // Another call came in during the 300 ms, so the newest one has to be compared again.
        continue;
      }
      std::this_thread::sleep_for(100ms);
    }
    return calls();
  }
  // The count as text, cut at the first newline. dunstctl asks over the bus, so it needs the
  // private address from busOnly().
  std::string displayed() {
    const auto r = test::runProgram({"/usr/bin/dunstctl", "count", "displayed"}, busOnly(),
                                    dir_ / ("dunstctl" + std::to_string(runs_++)));
    return r.out.substr(0, r.out.find('\n'));
  }
  // The DPI button (button 6, physical code 6, in profile 1) reporting `level`.
  void pressDpi(int level) { ASSERT_EQ(ctl({"press", "6", "0" + std::to_string(level)}).code, 0); }
  // Runs qk5ctl with the companion's bus address, so that its commands can go through the running
  // companion.
  test::RunResult ctlOnBus(std::vector<std::string> args) {
    args.insert(args.begin(), kCtl);
    return test::runProgram(args, companionEnv(), dir_ / ("busctl" + std::to_string(runs_++)));
  }

  std::unique_ptr<test::PrivateSessionBus> bus_;
  std::unique_ptr<test::Process> monitor_, dunst_, run_, probe_;
};

// Profile 1's levels: 400, 800, 1600 and 3200 DPI, all four on.
TEST_F(NoticeE2e, TheWindowShowsDpiPressesAsOneNotificationWithTheLastLevel) {
  startWindowOnBus();
  // The absence of a notice can't be polled for, so a fixed second is allowed for one to turn up.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(calls().empty()) << "a notice at start-up: " << calls().front().summary;
  EXPECT_EQ(displayed(), "0");

  pressDpi(2);
  auto seen = waitForSummary("1600 DPI");
  ASSERT_EQ(seen.size(), 1u) << window_->err();
  EXPECT_EQ(seen[0].body, "Level 3 of 4");
  EXPECT_EQ(seen[0].replaces, 0u);
  EXPECT_EQ(displayed(), "1");

  // Ten quick presses, ending on level 0.
  for (int i = 0; i < 10; ++i) {
    // Gives 3, 0, 1, 2, 3, 0, 1, 2, 3, 0. Level 0 also comes up on the way, but the presses are
    // all sent before the wait, which then lets the calls settle.
    pressDpi((i + 3) % 4);
    std::this_thread::sleep_for(15ms);
  }
  seen = waitForSummary("400 DPI");
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back().summary, "400 DPI") << window_->err();
  EXPECT_EQ(seen.back().body, "Level 1 of 4");
  // One call from the first press and at most ten more; fewer are fine, as quick presses may share
  // a notice.
  EXPECT_LE(seen.size(), 11u);
  // The monitor records no replies, so the id given to the first notification is learnt from the
  // second call. All later calls have to name the same id, which leaves one notification on
  // screen.
  const uint32_t id = seen[1].replaces;
  EXPECT_NE(id, 0u) << "the first notification is not replaced";
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].replaces, id) << i;
  EXPECT_EQ(displayed(), "1");
  // The tray's tooltip is not on the bus here (no tray); the trace says
  // nothing went wrong while sending.
  EXPECT_EQ(window_->err().find("notices: notification not sent"), std::string::npos)
      << window_->err();
}

// An automatic switch names the program whose rule it was; back to the
// user's profile, the profile alone. `qk5ctl apply` through the companion
// says the profile too.
TEST_F(NoticeE2e, AnAutomaticSwitchNamesTheProgram) {
  std::string config = kConfig;
  // The rule is stored before startRun(), so the companion has it from its start.
  ASSERT_EQ(qk5ctl({"app-profile", "set", "probe", "2"}).code, 0);
  probe_ = std::make_unique<test::Process>(
      std::vector<std::string>{"/usr/bin/xmessage", "-name", "probe", "probe window"},
      std::map<std::string, std::string>{{"DISPLAY", x_->display()}}, dir_ / "probe");
  ASSERT_TRUE(probe_->started());
  std::string probeId;
  for (int i = 0; i < 200 && probeId.empty(); ++i) {
    // `-name` sets the instance part of the window's WM_CLASS, which is what --classname searches;
    // the anchors keep longer names out.
    auto r = x_->xdotool({"search", "--classname", "^probe$"});
    if (r.code == 0 && !r.out.empty()) {
      char text[32];
      // xdotool prints the id in decimal and xprop gets it in hex: 4194305 becomes 0x400001.
      std::snprintf(text, sizeof text, "0x%lx",
                    std::strtoul(r.out.substr(0, r.out.find('\n')).c_str(), nullptr, 10));
      probeId = text;
    } else {
      std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_FALSE(probeId.empty());
  startRun();
  // Writes the root window's active-window property directly, the part a window manager would
  // play.
  auto activate = [&](const std::string& id) {
    const auto r =
        test::runProgram({"/usr/bin/xprop", "-root", "-f", "_NET_ACTIVE_WINDOW", "32x", "-set",
                          "_NET_ACTIVE_WINDOW", id},
                         {{"DISPLAY", x_->display()}}, dir_ / ("xprop" + std::to_string(runs_++)));
    ASSERT_EQ(r.code, 0) << r.err;
  };
  activate(probeId);
  auto seen = waitForSummary("Profile 2 for probe");
  ASSERT_FALSE(seen.empty()) << run_->err();
  EXPECT_EQ(seen.back().summary, "Profile 2 for probe") << run_->err();
  // Profile 2: level 2 (3200 DPI) is the second of three levels on, 1000 Hz.
  EXPECT_EQ(seen.back().body, "3200 DPI, level 2 of 3 · 1000 Hz");

  // Window 0 means that no window is active, so no program's rule applies.
  activate("0x0");
  seen = waitForSummary("Profile 1");
  EXPECT_EQ(seen.back().summary, "Profile 1") << run_->err();
  EXPECT_EQ(seen.back().body, "800 DPI, level 2 of 4 · 125 Hz");

  ASSERT_EQ(ctlOnBus({"apply", "2"}).code, 0) << run_->err();
  seen = waitForSummary("Profile 2");
  EXPECT_EQ(seen.back().summary, "Profile 2");
  // Three profile notices were sent, yet each took the place of the one before.
  EXPECT_EQ(displayed(), "1");
}

// The switch: qk5ctl notify through the running companion, saved in
// qk5mouse.conf (config.ini untouched), and nothing on screen while off.
TEST_F(NoticeE2e, SwitchedOffNothingShows) {
  startRun();
  const std::string config = configText();
  ASSERT_EQ(ctlOnBus({"notify", "status"}).out, "on\n");
  const auto off = ctlOnBus({"notify", "off"});
  ASSERT_EQ(off.code, 0) << off.err << run_->err();
  EXPECT_EQ(ctlOnBus({"notify", "status"}).out, "off\n");
  EXPECT_NE(readFile(dir_ / "qk5mouse.conf").find("ShowChanges=0"), std::string::npos);
  // Reads the switch from the companion itself, beside the file; gdbus prints the boolean as a
  // variant inside a tuple.
  const auto property = bus_->gdbus(
      {"call", "--session", "-d", "io.github.qk5mouse", "-o", "/io/github/qk5mouse", "-m",
       "org.freedesktop.DBus.Properties.Get", "io.github.qk5mouse.Companion1", "ShowChanges"},
      dir_ / "property");
  EXPECT_EQ(property.out.substr(0, property.out.find('\n')), "(<false>,)");

  // Both sources of notices are tried while off: a button on the mouse and a profile applied by
  // command.
  pressDpi(3);
  ASSERT_EQ(ctlOnBus({"apply", "2"}).code, 0);
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(calls().empty()) << calls().front().summary;
  EXPECT_EQ(displayed(), "0");

  ASSERT_EQ(ctlOnBus({"notify", "on"}).code, 0);
  ASSERT_EQ(ctlOnBus({"apply", "1"}).code, 0);
  const auto seen = waitForSummary("Profile 1");
  // Exactly one: neither the changes made while off nor the switching on itself produce a call.
  ASSERT_EQ(seen.size(), 1u) << run_->err();
  EXPECT_EQ(configText().find("ShowChanges"), std::string::npos) << "config.ini left alone";
  (void)config;

  // Without a companion the command changes the file alone.
  run_->signal(SIGTERM);
  // The companion has to be gone before the next command, or that would still go through it.
  ASSERT_TRUE(run_->wait(10s));
  run_.reset();
  ASSERT_EQ(ctlOnBus({"notify", "off"}).code, 0);
  EXPECT_NE(readFile(dir_ / "qk5mouse.conf").find("ShowChanges=0"), std::string::npos);
  EXPECT_EQ(ctlOnBus({"notify", "status"}).out, "off\n");
  EXPECT_EQ(ctlOnBus({"notify", "maybe"}).code, 1);
}

TEST_F(NoticeE2e, ChineseTexts) {
  std::string config = kConfig;
  // Has to be written before startRun(), so that the companion starts with the other language. The
  // 9 is the length of "VER_SEL=1".
  config.replace(config.find("VER_SEL=1"), 9, "VER_SEL=0");
  writeConfig(config);
  startRun();
  pressDpi(2);
  // The DPI summary is the same in both languages; only the body shows the translation.
  auto seen = waitForSummary("1600 DPI");
  ASSERT_FALSE(seen.empty()) << run_->err();
  EXPECT_EQ(seen.back().body, "第 3 档，共 4 档");
  ASSERT_EQ(ctlOnBus({"apply", "2"}).code, 0);
  seen = waitForSummary("配置 2");
  EXPECT_EQ(seen.back().summary, "配置 2");
  EXPECT_EQ(seen.back().body, "3200 DPI，第 2 档，共 3 档 · 1000 Hz");
}

}  // namespace
}  // namespace qk5
