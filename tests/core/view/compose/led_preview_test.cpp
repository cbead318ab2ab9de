// The colour page's LED preview: the pass sequence per LED mode, the hold
// after a level change, and the worker that runs it while the page is shown.
#include "core/view/led_preview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "core/config/mouse_settings.h"
#include "core/device/change_sink.h"
#include "core/session/page_state.h"

namespace qk5 {
namespace {

using std::chrono::milliseconds;

// What the preview shows: the unlit mouse, or a level's colour.
struct Shown {
  bool gray;
  int32_t color;
  bool operator==(const Shown&) const = default;
};

Shown shown(const PageState& page) {
  return {page.previewGray.load(), page.previewColor.load()};
}

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << (s.gray ? "gray/" : "colour/") << s.color;
}

class PreviewStepsTest : public ::testing::Test {
 protected:
  PageState page_;
  LedPreviewSteps steps_;
};

// Modes 0 and 1 alternate between the unlit mouse and the next level's
// colour, through the four levels.
TEST_F(PreviewStepsTest, ModesZeroAndOneAlternateThroughTheLevels) {
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    PageState page;
    LedPreviewSteps steps;
    steps.begin(page, 1);
    EXPECT_EQ(shown(page), (Shown{false, 1}));
    const std::vector<Shown> expected = {{true, 2},  {false, 2}, {true, 3},  {false, 3}, {true, 0},
                                         {false, 0}, {true, 1},  {false, 1}, {true, 2}};
    for (const Shown& want : expected) {
      const LedPreviewSteps::Pass pass = steps.pass(page, 1, mode);
      EXPECT_EQ(shown(page), want) << int{mode};
      EXPECT_FALSE(pass.hold.has_value());
      EXPECT_EQ(pass.repaints, 1);
      EXPECT_EQ(pass.wait, mode == 1 ? milliseconds(800) : milliseconds(1200));
    }
  }
}

TEST_F(PreviewStepsTest, LevelChangeShowsTheNewLevelDuringTheHold) {
  steps_.begin(page_, 0);
  steps_.pass(page_, 0, 0);  // unlit, level 1 next
  ASSERT_EQ(shown(page_), (Shown{true, 1}));

  std::vector<Shown> duringHold;
  std::vector<milliseconds> holds;
  const LedPreviewSteps::Pass pass = steps_.pass(page_, 3, 1, [&](milliseconds hold) {
    holds.push_back(hold);
    duringHold.push_back(shown(page_));
  });
  EXPECT_EQ(holds, std::vector<milliseconds>{milliseconds(2000)});
  EXPECT_EQ(duringHold, std::vector<Shown>{(Shown{false, 3})});
  EXPECT_EQ(pass.hold, milliseconds(2000));
  EXPECT_EQ(pass.repaints, 2);
  EXPECT_EQ(pass.wait, milliseconds(800));
  // Then the alternation goes on from the new level.
  EXPECT_EQ(shown(page_), (Shown{true, 0}));

  // The same level again holds nothing.
  bool held = false;
  steps_.pass(page_, 3, 1, [&](milliseconds) { held = true; });
  EXPECT_FALSE(held);
  EXPECT_EQ(shown(page_), (Shown{false, 0}));
}

struct SteadyCase {
  uint8_t mode;
  bool gray;
};

class PreviewSteadyTest : public ::testing::TestWithParam<SteadyCase> {};

// Mode 2 shows the current level's colour steadily, mode 3 the unlit mouse;
// a level change shows at once, without a hold.
TEST_P(PreviewSteadyTest, ShowsTheCurrentLevelSteadily) {
  PageState page;
  LedPreviewSteps steps;
  steps.begin(page, 2);
  for (int32_t level : {2, 2, 0, 3, 3}) {
    bool held = false;
    const LedPreviewSteps::Pass pass =
        steps.pass(page, level, GetParam().mode, [&](milliseconds) { held = true; });
    EXPECT_FALSE(held);
    EXPECT_FALSE(pass.hold.has_value());
    EXPECT_EQ(pass.repaints, 1);
    EXPECT_EQ(pass.wait, milliseconds(1200));
    EXPECT_EQ(shown(page), (Shown{GetParam().gray, level}));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PreviewSteadyTest,
                         ::testing::Values(SteadyCase{2, false}, SteadyCase{3, true}));

TEST_F(PreviewStepsTest, LevelOutOfRangeAdvancesToTheFirstLevel) {
  steps_.begin(page_, 7);
  steps_.pass(page_, 7, 0);
  EXPECT_EQ(shown(page_), (Shown{true, 0}));
}

// A clock that sleeps no time: it records each wait and lets the test act
// after a given wait (leave the page, change the level).
class RecordingClock : public Clock {
 public:
  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool sleepUntil(TimePoint deadline, std::stop_token stop) override {
    std::function<void(std::size_t)> hook;
    std::size_t count = 0;
    {
      std::lock_guard lock(mutex_);
      waits_.push_back(std::chrono::duration_cast<milliseconds>(deadline - now_));
      now_ = std::max(now_, deadline);
      count = waits_.size();
      hook = afterWait;
    }
    if (hook) hook(count);
    return !stop.stop_requested();
  }
  std::vector<milliseconds> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  // Called after wait number n (from 1) on the worker thread; set before start.
  std::function<void(std::size_t n)> afterWait;

 private:
  std::mutex mutex_;
  TimePoint now_{};
  std::vector<milliseconds> waits_;
};

class CountingSink : public ChangeSink {
 public:
  void settingsChanged() override { ++repaints; }
  std::atomic<int> repaints{0};
};

class PreviewWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_.currentPage = kColorPage;
    settings_.dpiLevel = 1;
  }
  // Runs a worker until it ends by itself (the test's afterWait leaves the page).
  void runToEnd() {
    LedPreview preview(page_, settings_, sink_, clock_);
    preview.start();
    for (int i = 0; i < 5000 && page_.previewRunning; ++i) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_FALSE(page_.previewRunning) << "the worker did not end by itself";
  }
  // Leaves the colour page after wait number n.
  void leaveAfter(std::size_t n) {
    clock_.afterWait = [this, n](std::size_t count) {
      if (count == n) page_.currentPage = kMainPage;
    };
  }

  PageState page_;
  MouseSettings settings_;
  CountingSink sink_;
  RecordingClock clock_;
};

TEST_F(PreviewWorkerTest, EndsWithinOneWaitAfterThePageIsLeft) {
  settings_.ledStatusSent = 1;
  leaveAfter(3);
  runToEnd();
  EXPECT_EQ(clock_.waits(), (std::vector<milliseconds>(3, milliseconds(800))));
  EXPECT_EQ(sink_.repaints, 3);
  EXPECT_EQ(shown(page_), (Shown{true, 3}));  // unlit, colour 2, unlit (level 3 next)
}

TEST_F(PreviewWorkerTest, LevelChangeHoldsTwoSecondsBetweenRepaints) {
  settings_.ledStatusSent = 0;
  clock_.afterWait = [this](std::size_t count) {
    if (count == 2) settings_.dpiLevel = 3;
    if (count == 4) page_.currentPage = kMainPage;
  };
  runToEnd();
  EXPECT_EQ(clock_.waits(), (std::vector<milliseconds>{milliseconds(1200), milliseconds(1200),
                                                       milliseconds(2000), milliseconds(1200)}));
  EXPECT_EQ(sink_.repaints, 4);
  EXPECT_EQ(shown(page_), (Shown{true, 0}));
}

TEST_F(PreviewWorkerTest, SteadyModeRepaintsEveryWait) {
  settings_.ledStatusSent = 3;
  leaveAfter(2);
  runToEnd();
  EXPECT_EQ(clock_.waits(), (std::vector<milliseconds>(2, milliseconds(1200))));
  EXPECT_EQ(sink_.repaints, 2);
  EXPECT_EQ(shown(page_), (Shown{true, 1}));
}

TEST_F(PreviewWorkerTest, StartedOffTheColourPageOnlySetsTheLevel) {
  page_.currentPage = kAdvancedPage;
  settings_.dpiLevel = 2;
  runToEnd();
  EXPECT_TRUE(clock_.waits().empty());
  EXPECT_EQ(sink_.repaints, 0);
  EXPECT_EQ(page_.previewColor, 2);
}

TEST_F(PreviewWorkerTest, StartsAgainAfterItEnded) {
  clock_.afterWait = [this](std::size_t) { page_.currentPage = kMainPage; };
  LedPreview preview(page_, settings_, sink_, clock_);
  for (int round = 0; round < 2; ++round) {
    page_.currentPage = kColorPage;
    preview.start();
    for (int i = 0; i < 5000 && page_.previewRunning; ++i) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_FALSE(page_.previewRunning) << round;
  }
  preview.stop();
  EXPECT_EQ(clock_.waits().size(), 2u);
}

// With the real clock: a second start while one runs starts nothing, and
// stop() ends the worker at once instead of after its wait.
TEST(PreviewWorker, StopEndsAWaitingWorkerAtOnce) {
  PageState page;
  page.currentPage = kColorPage;
  MouseSettings settings;
  CountingSink sink;
  LedPreview preview(page, settings, sink);
  preview.start();
  EXPECT_TRUE(page.previewRunning);
  preview.start();
  for (int i = 0; i < 2000 && sink.repaints == 0; ++i) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(sink.repaints, 1);  // one worker, waiting its 1200 ms

  const auto before = std::chrono::steady_clock::now();
  preview.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, milliseconds(1000));
  EXPECT_FALSE(page.previewRunning);
  EXPECT_EQ(sink.repaints, 1);
}

TEST(PreviewWorker, DestructorStopsARunningWorker) {
  PageState page;
  page.currentPage = kColorPage;
  MouseSettings settings;
  CountingSink sink;
  const auto before = std::chrono::steady_clock::now();
  {
    LedPreview preview(page, settings, sink);
    preview.start();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - before, milliseconds(1000));
  EXPECT_FALSE(page.previewRunning);
}

}  // namespace
}  // namespace qk5
