// Under a private Xvfb: a macro's move steps move the X pointer by exactly
// their distances (XTest moves are not accelerated).
#include <gtest/gtest.h>
#include <signal.h>

#include "process.h"
#include "sim_fixture.h"
#include "xvfb_display.h"

namespace qk5 {
namespace {

class XvfbMouse : public SimulatedMouse {
 protected:
  void SetUp() override {
    if (!test::onPath("Xvfb") || !test::onPath("xdotool"))
      GTEST_SKIP() << "pointer tests need Xvfb and xdotool (packages xvfb, xdotool)";
    SimulatedMouse::SetUp();
    x_ = std::make_unique<test::XvfbDisplay>(dir_);
    if (!x_->started()) GTEST_SKIP() << "Xvfb could not be started";
    display_ = x_->display();
  }

  void TearDown() override {
    x_.reset();
    SimulatedMouse::TearDown();
  }

  test::RunResult xdotool(std::vector<std::string> args) { return x_->xdotool(std::move(args)); }
  std::pair<int, int> pointer() { return x_->pointer(); }

  std::string display_;
  std::unique_ptr<test::XvfbDisplay> x_;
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
