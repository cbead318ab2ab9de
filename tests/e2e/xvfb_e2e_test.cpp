// Under a private Xvfb: a macro's move steps move the X pointer by exactly
// their distances (XTest moves are not accelerated).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "process.h"
#include "sim_fixture.h"

namespace qk5 {
namespace {

class XvfbMouse : public SimulatedMouse {
 protected:
  void SetUp() override {
    if (!test::onPath("Xvfb") || !test::onPath("xdotool"))
      GTEST_SKIP() << "pointer tests need Xvfb and xdotool (packages xvfb, xdotool)";
    SimulatedMouse::SetUp();
    // A display number no one uses: its lock file and socket are absent.
    // -noreset: otherwise the server resets (pointer back to the centre)
    // each time its last client leaves, between two xdotool calls.
    for (int n = 100 + ::getpid() % 400; n < 1000; ++n) {
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        continue;
      display_ = ":" + std::to_string(n);
      xvfb_ = std::make_unique<test::Process>(
          std::vector<std::string>{"/usr/bin/Xvfb", display_, "-nolisten", "tcp", "-noreset",
                                   "-screen", "0", "640x480x24"},
          std::map<std::string, std::string>{}, dir_ / "xvfb");
      for (int i = 0; i < 500; ++i) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) break;
        if (xvfb_->wait(std::chrono::milliseconds(10))) break;  // it died
      }
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !xvfb_->wait(50ms)) return;
      xvfb_.reset();
    }
    GTEST_SKIP() << "Xvfb could not be started";
  }

  void TearDown() override {
    if (xvfb_) xvfb_->signal(SIGTERM), xvfb_->wait(5s);
    SimulatedMouse::TearDown();
  }

  test::RunResult xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    return test::runProgram(args, {{"DISPLAY", display_}},
                            dir_ / ("xdotool" + std::to_string(runs_++)));
  }

  std::pair<int, int> pointer() {
    auto r = xdotool({"getmouselocation"});
    // "x:120 y:107 screen:0 window:..."
    int x = -1;
    int y = -1;
    if (std::sscanf(r.out.c_str(), "x:%d y:%d", &x, &y) != 2) return {-1, -1};
    return {x, y};
  }

  std::string display_;
  std::unique_ptr<test::Process> xvfb_;
};

TEST_F(XvfbMouse, MoveStepsMoveThePointerByTheirDistances) {
  writeUserMacro({step(20, kStepMoveRight, 15), step(7, kStepMoveDown, 15),
                  step(5, kStepMoveLeft, 15), step(3, kStepMoveUp, 15),
                  step(200, kStepMoveRight, 15)});
  ASSERT_EQ(xdotool({"mousemove", "100", "100"}).code, 0);
  ASSERT_EQ(pointer(), std::make_pair(100, 100));
  test::Process run({kCtl, "run"}, env({{"DISPLAY", display_}}), dir_ / "run");
  ASSERT_EQ(ctl({"wait-reports", "14", "10000"}).code, 0) << run.err();
  ASSERT_EQ(ctl({"press", "5"}).code, 0);
  // Moves send no report; the release of everything after them does.
  ASSERT_EQ(ctl({"wait-reports", "16", "10000"}).code, 0) << run.err();
  EXPECT_EQ(pointer(), std::make_pair(100 + 20 - 5 + 200, 100 + 7 - 3));
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(10s), std::optional<int>(0)) << run.err();
}

}  // namespace
}  // namespace qk5
