// Profiles per program end to end: the window under Xvfb against the
// simulated mouse, a probe window (xmessage) and _NET_ACTIVE_WINDOW set with
// xprop as a window manager would set it.
#include <cstdlib>
#include <string>
#include <vector>

#include "session_bus.h"
#include "window_fixture.h"

namespace qk5 {
namespace {

class AppProfileE2e : public WindowE2e {
 protected:
  void SetUp() override {
    if (!test::onPath("xmessage") || !test::onPath("xprop"))
      GTEST_SKIP() << "needs xmessage and xprop (x11-utils)";
    // With a private session bus, the companion's Profile property is
    // checked too.
    if (test::onPath("gdbus")) {
      bus_ = std::make_unique<test::PrivateSessionBus>();
      if (!bus_->started()) bus_.reset();
    }
    WindowE2e::SetUp();
    if (IsSkipped()) return;
    // Profile 4: profile 2's settings, so a switch differs in every kind of
    // report from profile 1.
    std::string config = kConfig;
    std::string four = config.substr(config.find("[Config2]"));
    four.replace(0, 9, "[Config4]");
    writeConfig(config + "\r\n" + four);
    probe_ = std::make_unique<test::Process>(
        std::vector<std::string>{"/usr/bin/xmessage", "-name", "probe", "probe window"},
        std::map<std::string, std::string>{{"DISPLAY", x_->display()}}, dir_ / "probe");
    ASSERT_TRUE(probe_->started());
  }
  void TearDown() override {
    if (probe_) probe_->signal(SIGTERM), probe_->wait(5s);
    WindowE2e::TearDown();
    bus_.reset();
  }

  void startWindowOnBus() {
    auto e = windowEnv();
    e["QK5MOUSE_TRACE"] = "1";
    if (bus_) e["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    window_ =
        std::make_unique<test::Process>(std::vector<std::string>{kWindow}, e, dir_ / "window");
    ASSERT_TRUE(window_->started());
  }
  // The companion's Profile property as gdbus prints it ("(<4>,)"), waiting
  // up to 5 s for `expected`; without a bus, `expected`.
  std::string profileOnBus(const std::string& expected) {
    if (!bus_) return expected;
    std::string seen;
    for (int i = 0; i < 50; ++i) {
      const auto r = bus_->gdbus(
          {"call", "--session", "-d", "io.github.qk5mouse", "-o", "/io/github/qk5mouse", "-m",
           "org.freedesktop.DBus.Properties.Get", "io.github.qk5mouse.Companion1", "Profile"},
          dir_ / ("gdbus" + std::to_string(runs_++)));
      seen = r.code == 0 ? r.out.substr(0, r.out.find('\n')) : "error: " + r.err;
      if (seen == expected) break;
      std::this_thread::sleep_for(100ms);
    }
    return seen;
  }

  // The X id, in hex, of the window whose WM_CLASS instance is `instance`.
  std::string windowOfInstance(const std::string& instance) {
    for (int i = 0; i < 200; ++i) {
      auto r = x_->xdotool({"search", "--classname", "^" + instance + "$"});
      if (r.code == 0 && !r.out.empty()) return hex(r.out.substr(0, r.out.find('\n')));
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
  static std::string hex(const std::string& decimal) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", std::strtoul(decimal.c_str(), nullptr, 10));
    return text;
  }
  // As a window manager announces the active window.
  void activate(const std::string& id) {
    auto r =
        test::runProgram({"/usr/bin/xprop", "-root", "-f", "_NET_ACTIVE_WINDOW", "32x", "-set",
                          "_NET_ACTIVE_WINDOW", id},
                         {{"DISPLAY", x_->display()}}, dir_ / ("xprop" + std::to_string(runs_++)));
    ASSERT_EQ(r.code, 0) << r.err;
  }
  // No push arrives within a second.
  bool nothingMoreThan(std::size_t n) {
    std::this_thread::sleep_for(1s);
    return features().size() == n;
  }
  std::vector<std::string> reportsBetween(std::size_t from, std::size_t to) {
    auto all = reportsAfter(from);
    if (all.size() < to - from) return all;
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(to - from)};
  }

  std::unique_ptr<test::Process> probe_;
  std::unique_ptr<test::PrivateSessionBus> bus_;
};

TEST_F(AppProfileE2e, TheMouseRunsTheRuleOfTheProgramInFrontWithoutTouchingConfigIni) {
  startWindowOnBus();
  const Geometry shown = mainWindow();
  ASSERT_GT(shown.width, 0);
  const auto main = findWindow(kMainTitle);
  ASSERT_TRUE(main);
  const std::string mainId = hex(*main);
  const std::string probeId = windowOfInstance("probe");
  ASSERT_FALSE(probeId.empty());
  // What the start-up push recorded; from here on only the user may change it.
  const std::string config = configText();

  // A rule added while the window runs counts from the next focus change.
  ASSERT_EQ(qk5ctl({"app-profile", "set", "Probe", "4"}).code, 0);
  activate(probeId);
  ASSERT_TRUE(waitReports(28)) << window_->err();
  const std::vector<std::string> switched = reportsBetween(14, 28);
  EXPECT_NE(switched, kProfile1Reports);
  EXPECT_EQ(profileOnBus("(<4>,)"), "(<4>,)") << "the profile in force, announced";

  activate(mainId);
  ASSERT_TRUE(waitReports(42)) << window_->err();
  EXPECT_EQ(reportsBetween(28, 42), kProfile1Reports) << "back to the user's profile";
  EXPECT_EQ(profileOnBus("(<1>,)"), "(<1>,)");
  EXPECT_TRUE(nothingMoreThan(42));
  EXPECT_EQ(configText(), config) << "no CurConfig, no Config6, nothing written";

  // Without the rule the probe is a window like any other.
  ASSERT_EQ(qk5ctl({"app-profile", "remove", "probe"}).code, 0);
  activate(probeId);
  EXPECT_TRUE(nothingMoreThan(42));
  activate(mainId);

  // A malformed rules file: said on stderr with its line, nothing pushed,
  // the window goes on; the file fixed, the rules work again.
  std::ofstream(dir_ / "AppProfiles.ini", std::ios::binary | std::ios::trunc)
      << "probe=4\nnot a rule\n";
  activate(probeId);
  EXPECT_TRUE(nothingMoreThan(42));
  EXPECT_NE(window_->err().find("AppProfiles.ini' line 2: 'not a rule' is not PROGRAM=N"),
            std::string::npos)
      << window_->err();
  EXPECT_FALSE(window_->wait(0ms)) << "the window still runs";
  EXPECT_TRUE(visible(kMainTitle));
  EXPECT_EQ(qk5ctl({"app-profile", "set", "other", "2"}).code, 2) << "left as it is";
  std::ofstream(dir_ / "AppProfiles.ini", std::ios::binary | std::ios::trunc) << "probe=4\n";
  activate(mainId);
  activate(probeId);
  ASSERT_TRUE(waitReports(56)) << window_->err();
  EXPECT_EQ(reportsBetween(42, 56), switched);
  EXPECT_EQ(configText(), config);

  // The switch sent profile 4 exactly as `qk5ctl apply 4` sends it.
  window_->signal(SIGTERM);
  ASSERT_TRUE(window_->wait(10s));
  window_.reset();
  const std::size_t before = features().size();
  ASSERT_EQ(qk5ctl({"apply", "4"}).code, 0);
  EXPECT_EQ(reportsBetween(before, before + 14), switched);
}

// An apply from outside (qk5ctl through the window, here) is the user's:
// the follower counts from it, so a program whose rule names the profile the
// mouse ran before still gets it when it comes to the front.
TEST_F(AppProfileE2e, TheFollowerHearsOfOutsideAppliesAndFocusDuringThemIsNotRecorded) {
  if (!bus_) GTEST_SKIP() << "needs a private session bus (dbus, libglib2.0-bin)";
  startWindowOnBus();
  mainWindow();
  const auto main = findWindow(kMainTitle);
  ASSERT_TRUE(main);
  const std::string mainId = hex(*main);
  const std::string probeId = windowOfInstance("probe");
  ASSERT_FALSE(probeId.empty());
  ASSERT_EQ(qk5ctl({"app-profile", "set", "probe", "1"}).code, 0);
  activate(mainId);
  const auto busCtl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), kCtl);
    auto e = env();
    e["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    return test::runProgram(args, e, dir_ / ("busctl" + std::to_string(runs_++)));
  };
  const auto applied = busCtl({"apply", "2"});
  ASSERT_EQ(applied.code, 0) << applied.err << window_->err();
  ASSERT_TRUE(waitReports(28)) << window_->err();
  activate(probeId);
  ASSERT_TRUE(waitReports(42)) << "the rule's profile 1 is pushed: " << window_->err();
  EXPECT_EQ(reportsBetween(28, 42), kProfile1Reports);
  activate(mainId);
  ASSERT_TRUE(waitReports(56)) << window_->err();

  // A slow mouse; two applies from outside, and the rule's program comes to
  // the front during them: CurConfig is the last apply, never the rule's.
  ASSERT_EQ(ctl({"slow", "30"}).code, 0);
  const auto call = [&](int profile) {
    return std::make_unique<test::Process>(
        std::vector<std::string>{"/usr/bin/gdbus", "call", "--session", "-d", "io.github.qk5mouse",
                                 "-o", "/io/github/qk5mouse", "-m",
                                 "io.github.qk5mouse.Companion1.ApplyProfile",
                                 std::to_string(profile)},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}},
        dir_ / ("apply" + std::to_string(profile)));
  };
  // Each request reaches the window before the next is made, and the focus
  // change comes while their pushes still run: `taken` waits until the
  // window traced the request for `profile` after `from` bytes of its output.
  const auto taken = [&](int profile, std::size_t from) {
    const std::string trace =
        "profile " + std::to_string(profile) + " applied at another program's request";
    for (int i = 0; i < 500 && window_->err().find(trace, from) == std::string::npos; ++i)
      std::this_thread::sleep_for(10ms);
  };
  const std::size_t earlier = window_->err().size();
  auto two = call(2);
  taken(2, earlier);
  auto four = call(4);
  taken(4, earlier);
  activate(probeId);
  EXPECT_EQ(two->wait(30s), 0) << two->err();
  EXPECT_EQ(four->wait(30s), 0) << four->err();
  ASSERT_EQ(ctl({"slow", "0"}).code, 0);
  std::this_thread::sleep_for(500ms);
  const std::string config = configText();
  EXPECT_NE(config.find("CurConfig=4"), std::string::npos) << config << window_->err();
  const auto sent = bytesOf(features());
  EXPECT_EQ(std::vector<std::string>(sent.end() - 14, sent.end()), kProfile1Reports)
      << "the rule's program is in front: its profile runs";
  EXPECT_EQ(profileOnBus("(<1>,)"), "(<1>,)");
}

// The program in front before the window starts (a login item started
// while a game runs): the start-up push sends the user's profile as always,
// and the rule's profile follows once the window watches the active window,
// which it does only after its first frame.
TEST_F(AppProfileE2e, AProgramInFrontBeforeTheStartIsFollowedAfterTheStartUpPush) {
  ASSERT_EQ(qk5ctl({"app-profile", "set", "probe", "4"}).code, 0);
  const std::string probeId = windowOfInstance("probe");
  ASSERT_FALSE(probeId.empty());
  activate(probeId);
  const std::string before = configText();

  startWindowOnBus();
  ASSERT_TRUE(waitReports(28)) << window_->err();
  EXPECT_EQ(reportsBetween(0, 14), kProfile1Reports) << "the start-up push first";
  EXPECT_NE(reportsBetween(14, 28), kProfile1Reports) << "then the rule's profile";
  EXPECT_EQ(profileOnBus("(<4>,)"), "(<4>,)") << "the profile in force, announced";
  EXPECT_TRUE(nothingMoreThan(28));
  const std::string err = window_->err();
  EXPECT_LT(err.find(": first frame painted ("), err.find(": active-window watch (")) << err;
  EXPECT_NE(configText().find("CurConfig=1"), std::string::npos)
      << "the rule's push recorded nothing\n"
      << before << "\n---\n"
      << configText();
}

TEST_F(AppProfileE2e, QkctlRunFollowsTooWhenADisplayIsThere) {
  ASSERT_EQ(qk5ctl({"app-profile", "set", "probe", "2"}).code, 0);
  const std::string probeId = windowOfInstance("probe");
  ASSERT_FALSE(probeId.empty());
  test::Process run({kCtl, "run"}, env({{"DISPLAY", x_->display()}, {"QK5MOUSE_TRACE", "1"}}),
                    dir_ / "run");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(waitReports(14)) << run.err();
  const std::string config = configText();
  activate(probeId);
  ASSERT_TRUE(waitReports(28)) << run.err();
  activate("0x0");  // no active window
  ASSERT_TRUE(waitReports(42)) << run.err();
  EXPECT_EQ(reportsBetween(28, 42), kProfile1Reports);
  EXPECT_EQ(configText(), config);
  run.signal(SIGTERM);
  EXPECT_TRUE(run.wait(10s));
  ASSERT_TRUE(waitReports(43));
  EXPECT_EQ(features().back().bytes, kHostExit) << "the shutdown sequence still ends it";
}

}  // namespace
}  // namespace qk5
