// The window's start end to end: what runs before its first frame and what
// after it (the start-up timeline the trace prints), and the single-instance
// rule while the first start is still on its way to the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "session_bus.h"
#include "window_fixture.h"

namespace qk5 {
namespace {

class StartUpE2e : public WindowE2e {
 protected:
  void SetUp() override {
    WindowE2e::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A session bus, so that the companion's name is really claimed.
    if (test::onPath("dbus-daemon")) bus_ = std::make_unique<test::PrivateSessionBus>();
  }
  void TearDown() override {
    WindowE2e::TearDown();
    bus_.reset();
  }

  void start(std::vector<std::string> args) {
    args.insert(args.begin(), kWindow);
    auto e = windowEnv();
    if (bus_ && bus_->started()) e["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    window_ = std::make_unique<test::Process>(args, e, dir_ / "window");
    ASSERT_TRUE(window_->started());
  }

  // Waits up to 20 s until the trace holds `line`.
  bool traced(const std::string& line) {
    for (int i = 0; i < 400; ++i) {
      if (window_->err().find(line) != std::string::npos) return true;
      if (window_->wait(50ms)) return false;
    }
    return false;
  }

  // The start-up steps of the trace, in the order printed, each with its
  // time since main() in ms.
  std::vector<std::pair<std::string, double>> timeline() {
    std::vector<std::pair<std::string, double>> steps;
    const std::string err = window_->err();
    static const std::regex line("qk5: start-up \\+([0-9.]+) ms: (.+) \\(monotonic [0-9.]+ s\\)");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator();
         ++it)
      steps.emplace_back((*it)[2].str(), std::atof((*it)[1].str().c_str()));
    return steps;
  }

  std::unique_ptr<test::PrivateSessionBus> bus_;
};

struct TimelineCase {
  const char* name;
  std::vector<std::string> args;
};

// Steps that must come before the first frame, and after it.
const std::vector<std::string> kBeforeTheFrame = {
    "application",     "single instance",  "window built",
    "settings loaded", "layouts loaded",   "window shape",
    "macros loaded",   "first push asked", "shown"};
const std::vector<std::string> kAfterTheFrame = {
    "after the first frame", "tray menu exported", "macro page",       "active-window watch",
    "sleep watcher",         "session bus",        "start-up finished"};

void PrintTo(const TimelineCase& c, std::ostream* os) {
  *os << c.name;
}

class StartUpTimelineE2e : public StartUpE2e, public ::testing::WithParamInterface<TimelineCase> {};

// Only what the first frame needs runs before it; the rest follows in one
// step after the frame, each step once. The tray icon comes after the frame,
// or before the window shows with -HIDE (what the icon is for then).
TEST_P(StartUpTimelineE2e, OnlyWhatTheFirstFrameNeedsComesBeforeIt) {
  const TimelineCase& c = GetParam();
  start(c.args);
  ASSERT_TRUE(traced("start-up finished")) << window_->err();
  const auto steps = timeline();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().first, "main");
  EXPECT_EQ(steps.back().first, "start-up finished");
  auto at = [&steps](const std::string& name) {
    const auto n = std::count_if(steps.begin(), steps.end(),
                                 [&name](const auto& s) { return s.first == name; });
    EXPECT_EQ(n, 1) << name << " traced " << n << " times";
    return std::find_if(steps.begin(), steps.end(),
                        [&name](const auto& s) { return s.first == name; }) -
           steps.begin();
  };
  const auto frame = at("first frame painted");
  for (const std::string& step : kBeforeTheFrame) EXPECT_LT(at(step), frame) << step;
  for (const std::string& step : kAfterTheFrame) EXPECT_GT(at(step), frame) << step;
  // The push is on its way before the window shows: the first frame shows
  // what it sends.
  EXPECT_LT(at("first push asked"), at("shown"));
  if (c.args.empty())
    EXPECT_GT(at("tray icon"), frame);
  else
    EXPECT_LT(at("tray icon"), at("shown"));
  for (std::size_t i = 1; i < steps.size(); ++i)
    EXPECT_GE(steps[i].second, steps[i - 1].second) << steps[i].first;

  // Everything put off works: the window is on screen with the start-up
  // push sent, and the companion answers on the bus.
  mainWindow();
  EXPECT_EQ(bytesOf(features()), kProfile1Reports);
  if (bus_ && bus_->started()) {
    const auto r = bus_->gdbus(
        {"call", "--session", "-d", "io.github.qk5mouse", "-o", "/io/github/qk5mouse", "-m",
         "org.freedesktop.DBus.Properties.Get", "io.github.qk5mouse.Companion1", "Profile"},
        dir_ / "gdbus");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "(<1>,)") << r.err << window_->err();
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, StartUpTimelineE2e,
                         ::testing::Values(TimelineCase{"Shown", {}},
                                           TimelineCase{"Hidden", {"-HIDE"}}),
                         [](const ::testing::TestParamInfo<TimelineCase>& info) {
                           return info.param.name;
                         });

// A second start while the first has the lock but is not on screen yet: the
// second asks the first and ends; the first comes up once, with one start-up
// push, and nothing else reached the mouse.
TEST_F(StartUpE2e, ASecondStartBeforeTheFirstFrameEndsAndLeavesOneWindow) {
  start({});
  ASSERT_TRUE(traced(": single instance (")) << window_->err();
  auto second = test::runProgram({kWindow}, windowEnv(), dir_ / "second", 20s);
  EXPECT_EQ(second.code, 0) << second.err;
  ASSERT_TRUE(findWindow(kMainTitle)) << window_->err();
  ASSERT_TRUE(waitReports(14));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(bytesOf(features()), kProfile1Reports);
  const auto all = x_->xdotool({"search", "--onlyvisible", "--name", "^QK5 GAMING MOUSE$"});
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 1) << all.out;
  EXPECT_FALSE(window_->wait(0ms)) << "the first start still runs";
}

// SIGTERM while the start is on its way: the shutdown sequence runs once,
// the host-exit report is the mouse's last, and nothing put off until after
// the first frame is built afterwards.
TEST_F(StartUpE2e, SigtermDuringTheStartEndsItWithTheHostExitReportLast) {
  start({});
  ASSERT_TRUE(traced(": first push asked (")) << window_->err();
  window_->signal(SIGTERM);
  EXPECT_EQ(window_->wait(10s), std::optional<int>(0)) << window_->err();
  auto sent = bytesOf(features());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), kHostExit);
  const std::string err = window_->err();
  EXPECT_EQ(
      std::count_if(sent.begin(), sent.end(), [](const std::string& r) { return r == kHostExit; }),
      1);
  // Whether the signal came before or after the first frame, the program
  // ends once; a step put off is never begun after the shutdown.
  const auto shutdown = err.find("window: shutting down");
  ASSERT_NE(shutdown, std::string::npos) << err;
  EXPECT_EQ(err.find("after the first frame (", shutdown), std::string::npos) << err;
}

}  // namespace
}  // namespace qk5
