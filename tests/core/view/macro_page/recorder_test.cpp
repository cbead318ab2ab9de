/*
 * Feeds key events with hand-set millisecond times into the page's recorder and checks both the
 * stored steps and the lines shown meanwhile. The record button switches between start and stop;
 * in between, an accepted event becomes a step, and the time until the next accepted event becomes
 * that step's delay. The cases cover auto-repeat, limits, midnight and page switches. The last
 * tests check the tables that turn X11 and evdev codes into virtual keys.
 */
#include "core/view/recorder.h"

#include <gtest/gtest.h>

#include <set>

#include "core/macro/key_codes.h"
#include "macro_page_fixture.h"

namespace qk5 {
namespace {

using Names = std::vector<std::u16string>;
using Steps = std::vector<MacroStep>;

constexpr uint8_t kVkA = 'A';
constexpr uint8_t kVkB = 'B';
constexpr uint8_t kVkLeftAlt = 164;
constexpr uint8_t kHidA = 4;
constexpr uint8_t kHidB = 5;

// Macros m0, m1, m2 with steps of their own; m1 is selected.
class RecorderTest : public test::MacroPageTest {
 protected:
  // The steps go straight into the store after load() has entered the page, so the page is entered
  // a second time to show them. Distinct delays from 11 to 14 tell the macros' steps apart.
  RecorderTest() {
    load({u"m0", u"m1", u"m2"}, 1);
    setSteps(0, {{kHidB, kStepPress, 11}});
    setSteps(1, {{kHidA, kStepPress, 12}, {kHidA, kStepRelease, 13}});
    setSteps(2, {{kHidB, kStepRelease, 14}});
    // A counted repeat of 5 differs from what a new recording sets, so the reset to 1 becomes
    // visible.
    store_.edit([](MacroContents& m) {
      m.user.at(1).repeatMode = kRepeatCounted;
      m.user.at(1).repeatCount = 5;
    });
    page_.manager.enterPage();
  }
  KeyOutcome down(uint8_t vk, int32_t t) { return page_.recorder.onKey(vk, true, t); }
  KeyOutcome up(uint8_t vk, int32_t t) { return page_.recorder.onKey(vk, false, t); }
  // One button serves both directions, so the state is asserted before and after the press. A
  // failed ASSERT here leaves only the helper, not the calling test.
  void start() {
    ASSERT_FALSE(page_.recorder.recording());
    page_.recorder.onRecordButton();
    ASSERT_TRUE(page_.recorder.recording());
  }
  void stop() {
    page_.recorder.onRecordButton();
    ASSERT_FALSE(page_.recorder.recording());
  }
};

TEST_F(RecorderTest, StartAndStopWithoutKeysLeavesOnlyTheName) {
  start();
  EXPECT_EQ(store_.currentMacro(), 1);
  EXPECT_EQ(state().repeatField, (TextField{u"1", false}));
  EXPECT_TRUE(state().stepList.lines.empty());
  EXPECT_EQ(state().focus, MacroPageFocus::StepList);
  stop();
  // Comparing the whole record against a new one also covers the repeat mode and step bytes beyond
  // the count.
  MacroRecord expected;
  setName(expected, u"m1");
  expected.repeatCount = 1;
  EXPECT_EQ(macro(1), expected);  // the old steps' bytes are gone too
}

// A delay belongs to the earlier step: 1040 - 1000 = 40 goes to A's press, 1100 - 1040 = 60 to B's
// press and 1350 - 1100 = 250 to A's release. Nothing follows the last step, which gets 30 when
// the recording stops.
TEST_F(RecorderTest, KeysBecomeStepsWithMeasuredDelays) {
  start();
  EXPECT_EQ(down(kVkA, 1000), KeyOutcome::Recorded);
  EXPECT_EQ(down(kVkB, 1040), KeyOutcome::Recorded);
  EXPECT_EQ(up(kVkA, 1100), KeyOutcome::Recorded);
  EXPECT_EQ(up(kVkB, 1350), KeyOutcome::Recorded);
  // Four steps give seven lines, since the newest step has no delay line yet.
  EXPECT_EQ(state().stepList.lines,
            (Names{u"[↓]A", u"    40ms", u"[↓]B", u"    60ms", u"[↑]A", u"    250ms", u"[↑]B"}));
  EXPECT_EQ(state().stepList.selection, 6);  // the last line while recording
  EXPECT_EQ(state().pressLineCount, 2);
  EXPECT_EQ(state().releaseLineCount, 2);
  stop();
  EXPECT_EQ(stepsOf(1), (Steps{{kHidA, kStepPress, 40},
                               {kHidB, kStepPress, 60},
                               {kHidA, kStepRelease, 250},
                               {kHidB, kStepRelease, 30}}));
}

// Repeats must not move the time of the last event, or the press would get a delay of some 33 ms
// instead of 15000 - 5000 = 10000.
TEST_F(RecorderTest, AHeldKeyRepeatingForTenSecondsRecordsOnce) {
  start();
  down(kVkA, 5000);
  for (int t = 5033; t < 15000; t += 33) EXPECT_EQ(down(kVkA, t), KeyOutcome::Repeated);
  up(kVkA, 15000);
  stop();
  EXPECT_EQ(stepsOf(1), (Steps{{kHidA, kStepPress, 10000}, {kHidA, kStepRelease, 30}}));
}

// A release counts only if its press was recorded, otherwise a macro could begin with a lone
// key-up.
TEST_F(RecorderTest, AKeyHeldBeforeTheStartRecordsNothing) {
  start();
  EXPECT_EQ(up(kVkA, 100), KeyOutcome::Dropped);
  stop();
  EXPECT_EQ(macro(1).stepCount, 0);
}

// The closing delay of 30 is set only when there are at least two steps; a single step keeps 0.
TEST_F(RecorderTest, OneEventAloneKeepsADelayOfZero) {
  start();
  down(kVkLeftAlt, 100);
  stop();
  EXPECT_EQ(stepsOf(1), (Steps{{226, kStepPress, 0}}));
  EXPECT_EQ(state().stepList.lines, Names{u"[↓]LMENU"});
}

// Nine keys can be held at once. The tenth press, J, leaves no trace in the held keys, so its
// later release is dropped as well and the macro ends with 9 + 9 = 18 steps.
TEST_F(RecorderTest, ATenthHeldKeyIsNotRecordedNorItsRelease) {
  start();
  for (uint8_t k = 0; k < 10; ++k) down(uint8_t('A' + k), 100 + k);
  EXPECT_EQ(state().recorder.heldKeyCount, 9);
  EXPECT_EQ(state().recorder.recordedSteps, 9);
  EXPECT_EQ(up('J', 200), KeyOutcome::Dropped);  // the tenth
  for (uint8_t k = 0; k < 9; ++k) EXPECT_EQ(up(uint8_t('A' + k), 300 + k), KeyOutcome::Recorded);
  stop();
  EXPECT_EQ(macro(1).stepCount, 18);
  EXPECT_EQ(state().recorder.heldKeyCount, 0);
}

// Two limits apply: 108 presses and 216 steps. 100 pairs and 8 more presses reach 108 presses at
// 208 steps, so Z is refused, while the 8 open releases still fit and fill the macro to 216.
TEST_F(RecorderTest, PressAndStepLimits) {
  start();
  int32_t t = 0;
  for (int i = 0; i < 100; ++i) {  // 200 steps, 100 presses
    down(kVkA, ++t);
    up(kVkA, ++t);
  }
  for (uint8_t k = 0; k < 8; ++k) down(uint8_t('B' + k), ++t);  // 108 presses
  EXPECT_EQ(state().pressLineCount, 108);
  EXPECT_EQ(down('Z', ++t), KeyOutcome::Dropped);
  // Releases of held keys still count while fewer than 216 steps exist.
  for (uint8_t k = 0; k < 8; ++k) EXPECT_EQ(up(uint8_t('B' + k), ++t), KeyOutcome::Recorded);
  EXPECT_EQ(state().recorder.recordedSteps, 216);
  EXPECT_EQ(up('Z', ++t), KeyOutcome::Dropped);
  EXPECT_EQ(down('Y', ++t), KeyOutcome::Dropped);
  stop();
  EXPECT_EQ(macro(1).stepCount, 216);
  // The last release is that of 'B' + 7, whose HID usage is 5 + 7 = 12.
  EXPECT_EQ(stepOf(macro(1), 215), (MacroStep{uint8_t(kHidB + 7), kStepRelease, 30}));
  // Each step has a line and all but the last a delay line: 2 * 216 - 1 = 431.
  EXPECT_EQ(state().stepList.count(), 431);
}

// Times are milliseconds of the day. A negative difference gains a day of 86400000 ms: 100 -
// 86399900 + 86400000 = 200. Results above 65535, such as 70000, are held at 65535 to fit the
// 16-bit delay.
TEST_F(RecorderTest, ElapsedTimeIsLimitedAndCountsAcrossMidnight) {
  struct Case {
    int32_t from, to;
    uint16_t elapsed;
  } cases[] = {
      {1000, 1250, 250},    {1000, 71000, 65535},    // a pause of 70 s
      {86399900, 100, 200},                          // 23:59:59.900 to 00:00:00.100
      {86399999, 0, 1},     {100, 86399900, 65535},  // a day less 200 ms
      {5000, 5000, 0},
  };
  for (const Case& c : cases) {
    // This first call only sets the starting time; its own result depends on the case before and
    // is ignored.
    page_.recorder.elapsedSinceLastEvent(c.from);
    EXPECT_EQ(page_.recorder.elapsedSinceLastEvent(c.to), c.elapsed) << c.from << " " << c.to;
    EXPECT_EQ(state().recorder.lastEventTime, c.to);
  }
}

TEST_F(RecorderTest, MidnightInsideARecording) {
  start();
  down(kVkA, 86399900);
  up(kVkA, 100);
  stop();
  EXPECT_EQ(stepsOf(1)[0].delay, 200);
}

// The first event of a recording has no step before it that could take the elapsed 3000 ms, so the
// old time does no harm to macro 1 or macro 2.
TEST_F(RecorderTest, TheLastEventTimeOutlivesARecording) {
  start();
  down(kVkA, 1000);
  stop();
  page_.manager.selectMacro(2);
  start();
  EXPECT_EQ(state().recorder.recordMacro, 2);
  EXPECT_EQ(state().recorder.lastEventTime, 1000);
  down(kVkA, 4000);  // measured against 1000, stored nowhere
  up(kVkA, 4100);
  stop();
  EXPECT_EQ(stepsOf(2), (Steps{{kHidA, kStepPress, 100}, {kHidA, kStepRelease, 30}}));
  EXPECT_EQ(stepsOf(1), (Steps{{kHidA, kStepPress, 0}}));
}

TEST_F(RecorderTest, ARecordingAcrossAPageSwitchTouchesOnlyItsMacro) {
  const MacroRecord m0 = macro(0);
  const MacroRecord m2 = macro(2);
  start();
  down(kVkA, 100);
  up(kVkA, 200);
  // The page is left and entered again while recording.
  down(kVkB, 300);
  page_.manager.enterPage();
  // Entering the page rebuilds the lines from the steps so far. B's press still waits for its
  // delay, so three steps show five lines.
  EXPECT_EQ(state().stepList.lines, (Names{u"[↓]A", u"    100ms", u"[↑]A", u"    100ms", u"[↓]B"}));
  EXPECT_EQ(state().pressLineCount, 2);
  up(kVkB, 450);
  stop();
  EXPECT_EQ(macro(0), m0);
  EXPECT_EQ(macro(2), m2);
  EXPECT_EQ(stepsOf(1), (Steps{{kHidA, kStepPress, 100},
                               {kHidA, kStepRelease, 100},
                               {kHidB, kStepPress, 150},
                               {kHidB, kStepRelease, 30}}));
  EXPECT_EQ(store_.userMacroCount(), 3);
}

// An empty load leaves the current macro at -1, and the button then starts nothing.
TEST_F(RecorderTest, KeysOutsideARecordingAndTheButtonWithoutMacros) {
  EXPECT_EQ(down(kVkA, 1), KeyOutcome::NotRecording);
  load({});
  page_.recorder.onRecordButton();
  EXPECT_FALSE(page_.recorder.recording());
}

// X11 keycodes are evdev codes plus 8, so 38 stands for evdev 30, the A key. Keycodes below 8 and
// those past the table, like 300, must give 0 and not wrap round or read outside it.
TEST(KeyCapture, X11KeycodesToVirtualKeys) {
  struct Case {
    uint32_t keycode;
    uint8_t vk;
  } cases[] = {
      {38, 'A'}, {10, '1'}, {19, '0'},  {9, 27},    {36, 13},  {104, 13},  // keypad Enter
      {111, 38}, {67, 112}, {96, 123},  {49, 192},  {51, 220}, {37, 162},
      {50, 160}, {64, 164}, {105, 163}, {108, 165}, {133, 91}, {135, 93},
      {119, 46}, {87, 97},  {0, 0},     {7, 0},     {8, 0},    {300, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(x11KeycodeToVirtualKey(c.keycode), c.vk) << c.keycode;
}

// Runs through 256 evdev codes, collects the virtual keys they yield and lists the table entries
// that none of them reaches. A key lost from the mapping shows up here by its HID usage.
TEST(KeyCapture, EveryVirtualKeyOfTheKeyTableHasAKey) {
  std::set<uint8_t> reachable;
  for (uint32_t code = 0; code < 256; ++code) reachable.insert(evdevToVirtualKey(code));
  std::set<int> missing;
  for (const KeyCodePair& pair : kKeyCodePairs) {
    if (!reachable.count(pair.virtualKey)) missing.insert(pair.hidUsage);
  }
  // The kernel reports Clear (156) as Delete and has no key for Separator (159).
  EXPECT_EQ(missing, (std::set<int>{156, 159})) << "HID usages without a key";
}

}  // namespace
}  // namespace qk5
