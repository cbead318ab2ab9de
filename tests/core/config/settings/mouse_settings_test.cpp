/*
 * Exercises the record of one profile's mouse settings: the edits that keep it consistent, the
 * reset to defaults, and the conversions from stored values to device codes and host settings.
 * Most tests are tables that put a record into a known state, make one call and compare the
 * fields. The edits guard two rules that span several fields: the current DPI level stays on an
 * enabled one, and a left button always remains. The last test shares one record between two
 * threads.
 */
#include "core/config/mouse_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

namespace qk5 {
namespace {

using Levels = std::array<int, kDpiLevelCount>;
using Functions = std::array<ButtonFunction, kButtonCount>;

// Copied into a plain array so that one comparison covers all levels and a failure prints them
// together.
Levels enabledOf(const MouseSettings& s) {
  Levels out{};
  for (int l = 0; l < kDpiLevelCount; ++l) out[l] = s.dpiSetEnabled[l];
  return out;
}

Functions functionsOf(const MouseSettings& s) {
  Functions out{};
  for (int b = 0; b < kButtonCount; ++b) out[b] = s.buttonFunction[b];
  return out;
}

// enabled and dpiLevel are the state before the call, toggled is its argument.
struct ToggleCase {
  const char* name;
  Levels enabled;
  int dpiLevel;
  int toggled;
  Levels expectedEnabled;
  int expectedLevel;
};

// Turning off the current level moves on to the next enabled one, wrapping past level 3. With {0,
// 1, 0, 1} at level 1, level 2 is off, so level 3 becomes current. The only enabled level cannot
// be turned off, as nothing would be left to move to.
TEST(MouseSettingsTest, ToggleDpiLevel) {
  const ToggleCase cases[] = {
      {"current off moves on, wrapping", {1, 0, 1, 0}, 2, 2, {1, 0, 0, 0}, 0},
      {"last enabled level stays on", {0, 1, 0, 0}, 1, 1, {0, 1, 0, 0}, 1},
      {"off level turns on", {1, 0, 0, 0}, 0, 3, {1, 0, 0, 1}, 0},
      {"other level turns off", {1, 1, 1, 1}, 0, 2, {1, 1, 0, 1}, 0},
      {"current level 3 wraps to 0", {1, 1, 0, 1}, 3, 3, {1, 1, 0, 0}, 0},
      {"current moves to next", {1, 1, 1, 0}, 1, 1, {1, 0, 1, 0}, 2},
      {"current skips off levels", {0, 1, 0, 1}, 1, 1, {0, 0, 0, 1}, 3},
      {"level out of range", {1, 1, 1, 1}, 0, 4, {1, 1, 1, 1}, 0},
      {"negative level", {1, 1, 1, 1}, 0, -1, {1, 1, 1, 1}, 0},
  };
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(c.name);
    MouseSettings s;
    for (int l = 0; l < kDpiLevelCount; ++l)
      s.dpiSetEnabled[l] = static_cast<uint8_t>(c.enabled[l]);
    s.dpiLevel = c.dpiLevel;
    s.toggleDpiLevel(c.toggled);
    EXPECT_EQ(enabledOf(s), c.expectedEnabled);
    EXPECT_EQ(s.dpiLevel.load(), c.expectedLevel);
  }
}

TEST(MouseSettingsTest, SelectDpiLevelOnlyWhenOn) {
  const struct {
    int selected;
    int expectedLevel;
  } cases[] = {{2, 2}, {1, 0}, {3, 0}, {4, 0}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    MouseSettings s;
    // Levels 0 and 2 are on and level 0 is current, so a refused selection shows as 0.
    s.dpiSetEnabled[0] = 1;
    s.dpiSetEnabled[2] = 1;
    s.selectDpiLevel(c.selected);
    EXPECT_EQ(s.dpiLevel.load(), c.expectedLevel);
  }
}

// In both arrays the position is the button and the value its function code; code 1 is the left
// button.
struct AssignCase {
  const char* name;
  Functions before;
  int button;
  ButtonFunction code;
  Functions expected;
};

// When the only code 1 is overwritten, the following button takes it over and loses its own
// function: giving button 1 code 7 in {2, 1, 3, ...} yields {2, 7, 1, ...}. Button 5 has no
// following button, so there the assignment is refused. With a second code 1 elsewhere nothing
// moves.
TEST(MouseSettingsTest, AssignButtonFunctionKeepsALeftButton) {
  const AssignCase cases[] = {
      {"left goes to the next button", {1, 2, 3, 5, 4, 6}, 0, 2, {2, 1, 3, 5, 4, 6}},
      {"button 5 keeps the last left", {2, 3, 4, 5, 6, 1}, 5, 3, {2, 3, 4, 5, 6, 1}},
      {"left stays elsewhere", {1, 2, 3, 5, 4, 6}, 2, 41, {1, 2, 41, 5, 4, 6}},
      {"second left button may go", {1, 1, 3, 5, 4, 6}, 0, 2, {2, 1, 3, 5, 4, 6}},
      {"next button loses its function", {2, 1, 3, 5, 4, 6}, 1, 7, {2, 7, 1, 5, 4, 6}},
      {"code 54 is valid", {1, 2, 3, 5, 4, 6}, 3, 54, {1, 2, 3, 54, 4, 6}},
      {"code 55 is ignored", {1, 2, 3, 5, 4, 6}, 0, 55, {1, 2, 3, 5, 4, 6}},
      {"negative code is ignored", {1, 2, 3, 5, 4, 6}, 0, -1, {1, 2, 3, 5, 4, 6}},
      {"button 6 is ignored", {1, 2, 3, 5, 4, 6}, 6, 2, {1, 2, 3, 5, 4, 6}},
  };
  for (const AssignCase& c : cases) {
    SCOPED_TRACE(c.name);
    MouseSettings s;
    // Set directly, because assignButtonFunction would apply the rule to the half-filled state.
    for (int b = 0; b < kButtonCount; ++b) s.buttonFunction[b] = c.before[b];
    s.assignButtonFunction(c.button, c.code);
    EXPECT_EQ(functionsOf(s), c.expected);
  }
}

TEST(MouseSettingsTest, FireTimeFromSliderAndSteps) {
  // The slider maps its width to 0..300 and rounds down: x = 101 is 1 of 200 pixels, 1 * 300 / 200
  // = 1.5, stored as 1. Positions beyond either end are clamped.
  const struct {
    int x, left, width;
    int32_t expected;
  } slider[] = {
      {100, 100, 200, 0}, {300, 100, 200, 300}, {200, 100, 200, 150}, {101, 100, 200, 1},
      {99, 100, 200, 0},  {500, 100, 200, 300}, {150, 100, 0, 77},    {150, 100, -5, 77},
  };
  for (const auto& c : slider) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.left << "," << c.width);
    MouseSettings s;
    // No position in the table maps to 77, so finding it afterwards shows that a width of zero or
    // less left the value alone.
    s.fireTime = 77;
    s.setFireTimeFromSlider(c.x, c.left, c.width);
    EXPECT_EQ(s.fireTime.load(), c.expected);
  }

  // A step also brings a value from outside the range back to the nearest limit: 1234 up gives
  // 300. The INT32 extremes would overflow if the step were added before the limit is checked.
  const struct {
    int32_t start;
    bool up;
    int32_t expected;
  } steps[] = {{300, true, 300},  {0, false, 0},  {50, true, 51},         {50, false, 49},
               {1234, true, 300}, {-5, false, 0}, {INT32_MAX, true, 300}, {INT32_MIN, false, 0}};
  for (const auto& c : steps) {
    SCOPED_TRACE(testing::Message() << c.start << (c.up ? " up" : " down"));
    MouseSettings s;
    s.fireTime = c.start;
    c.up ? s.fireTimeUp() : s.fireTimeDown();
    EXPECT_EQ(s.fireTime.load(), c.expected);
  }
}

TEST(MouseSettingsTest, SettersStoreOnlyValuesInRange) {
  using Setter = void (MouseSettings::*)(int);
  // count is the number of valid values, 0 to count - 1.
  const struct {
    const char* name;
    Setter set;
    std::function<int(const MouseSettings&)> get;
    int count;
  } cases[] = {
      {"dpiSpeed", &MouseSettings::setDpiSpeed,
       [](const MouseSettings& s) { return s.dpiSpeed.load(); }, 10},
      {"wheelSpeed", &MouseSettings::setWheelSpeed,
       [](const MouseSettings& s) { return s.wheelSpeed.load(); }, 10},
      {"usbSpeed", &MouseSettings::setUsbSpeed,
       [](const MouseSettings& s) { return s.usbSpeed.load(); }, 4},
      {"wheelStatus", &MouseSettings::setWheelStatus,
       [](const MouseSettings& s) { return s.wheelStatus.load(); }, 2},
      {"ledStatus", &MouseSettings::setLedStatus,
       [](const MouseSettings& s) { return s.ledStatus.load(); }, 4},
      {"dpiSet[2]", nullptr, [](const MouseSettings& s) { return s.dpiSet[2].load(); }, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // setDpiStep also takes a level and does not fit Setter, so a null set selects it, with level
    // 2.
    auto set = [&](MouseSettings& s, int v) {
      if (c.set)
        (s.*c.set)(v);
      else
        s.setDpiStep(2, v);
    };
    MouseSettings s;
    for (int v = 0; v < c.count; ++v) {
      set(s, v);
      EXPECT_EQ(c.get(s), v);
    }
    set(s, c.count);
    set(s, -1);
    set(s, 256);
    // The loop left count - 1 behind. The 256 comes last on purpose: cut to 8 bits before the
    // range check it would pass as 0 and show up here.
    EXPECT_EQ(c.get(s), c.count - 1);
  }
  MouseSettings s;
  s.setDpiStep(4, 3);
  // Levels end at 3. Comparing the whole record also shows that level 4 did not write into a
  // neighbouring field.
  EXPECT_EQ(s, MouseSettings{});
}

TEST(MouseSettingsTest, ResetToDefaultsKeepsMacroModeAndDerivedFields) {
  MouseSettings s;
  // Every field that the reset must write first gets a value other than its default, so a
  // forgotten one shows.
  for (int b = 0; b < kButtonCount; ++b) s.buttonFunction[b] = 33;
  s.dpiLevel = 3;
  for (int l = 0; l < kDpiLevelCount; ++l) {
    s.dpiSet[l] = 11;
    s.dpiSetEnabled[l] = 0;
    s.dpiCode[l] = 15;
  }
  s.ledStatus = 3;
  s.dpiSpeed = 9;
  s.wheelSpeed = 9;
  s.usbSpeed = 0;
  s.fireTime = 300;
  s.wheelStatus = 1;
  // The reset leaves these fields alone, like dpiCode above: each must still hold its value
  // afterwards.
  s.macroMode2 = 77;
  s.ledStatusSent = 2;
  s.dpiCycleButton[1] = 1;
  s.rateCycleButton[2] = 1;

  s.resetToDefaults();

  EXPECT_EQ(functionsOf(s), (Functions{1, 2, 3, 5, 4, 6}));
  EXPECT_EQ(s.dpiLevel.load(), 0);
  EXPECT_EQ(enabledOf(s), (Levels{1, 1, 1, 1}));
  // Follows each stored step through the device code to the DPI shown: 1000 is step 4, code 5, and
  // 4000 is step 10, code 14.
  const std::array<int, kDpiLevelCount> shownDpi = {
      dpiValue(deviceDpiCode(s.dpiSet[0])), dpiValue(deviceDpiCode(s.dpiSet[1])),
      dpiValue(deviceDpiCode(s.dpiSet[2])), dpiValue(deviceDpiCode(s.dpiSet[3]))};
  EXPECT_EQ(shownDpi, (std::array<int, kDpiLevelCount>{1000, 1600, 2400, 4000}));
  EXPECT_EQ(s.ledStatus.load(), 0);
  EXPECT_EQ(s.dpiSpeed.load(), 5);
  EXPECT_EQ(s.wheelSpeed.load(), 2);
  EXPECT_EQ(s.usbSpeed.load(), 2);
  EXPECT_EQ(s.fireTime.load(), 50);
  EXPECT_EQ(s.wheelStatus.load(), 0);
  EXPECT_EQ(s.macroMode2.load(), 77);
  EXPECT_EQ(s.dpiCode[0].load(), 15);
  EXPECT_EQ(s.ledStatusSent.load(), 2);
  EXPECT_EQ(s.dpiCycleButton[1].load(), 1);
  EXPECT_EQ(s.rateCycleButton[2].load(), 1);
}

TEST(MouseSettingsTest, DpiTableBothWays) {
  // The device codes have gaps at 8, 10 and 12, so a code is not simply step + 1: step 7 gives 9.
  const int codes[kDpiStepCount] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 14, 15};
  const int dpi[kDpiStepCount] = {200,  400,  600,  800,  1000, 1200,
                                  1600, 2000, 2400, 3200, 4000, 4800};
  for (int step = 0; step < kDpiStepCount; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(deviceDpiCode(static_cast<uint8_t>(step)), codes[step]);
    EXPECT_EQ(dpiValue(static_cast<uint8_t>(codes[step])), dpi[step]);
  }
  // Codes the table does not hold, and 0 before the first push, show 200.
  for (uint8_t code : {0, 8, 10, 12, 16, 255}) EXPECT_EQ(dpiValue(code), 200) << int{code};
  // A step beyond the table (edited profile) is sent as the lowest step.
  for (uint8_t step : {12, 44, 255}) EXPECT_EQ(deviceDpiCode(step), 1) << int{step};
}

TEST(MouseSettingsTest, PushConversions) {
  // Each column treats values beyond its range differently: the LED code falls back to 0, the rate
  // to 1 as for value 2, the mouse speed stays at 18 from 9 on, and the wheel lines keep counting,
  // so 255 gives 256, which no longer fits a byte.
  const struct {
    uint8_t value;
    uint8_t led, rate;
    int mouseSpeed, wheelLines;
  } cases[] = {
      {0, 0, 7, 1, 1},    {1, 3, 3, 2, 2},      {2, 6, 1, 4, 3},  {3, 7, 0, 6, 4},
      {4, 0, 1, 8, 5},    {5, 0, 1, 10, 6},     {8, 0, 1, 16, 9}, {9, 0, 1, 18, 10},
      {44, 0, 1, 18, 45}, {255, 0, 1, 18, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.value});
    EXPECT_EQ(deviceLedCode(c.value), c.led);
    EXPECT_EQ(reportRateCode(c.value), c.rate);
    EXPECT_EQ(windowsMouseSpeed(c.value), c.mouseSpeed);
    EXPECT_EQ(wheelScrollLines(c.value), c.wheelLines);
  }
  // High byte first: 300 = 1 * 256 + 44.
  const struct {
    int32_t fireTime;
    FireTimeBytes bytes;
  } fire[] = {{0, {0, 0}}, {50, {0, 50}}, {255, {0, 255}}, {256, {1, 0}}, {300, {1, 44}}};
  for (const auto& c : fire) EXPECT_EQ(fireTimeBytes(c.fireTime), c.bytes) << c.fireTime;
}

TEST(MouseSettingsTest, CycleButtonsFollowTheFunctions) {
  MouseSettings s;
  const Functions functions = {6, 14, 15, 16, 1, 17};
  for (int b = 0; b < kButtonCount; ++b) s.buttonFunction[b] = functions[b];
  // Button 5 has function 17, which cycles nothing, so the update has to clear flags as well as
  // set them.
  s.rateCycleButton[5] = 1;  // stale flag from an earlier push
  s.updateCycleButtons();
  const std::array<int, kButtonCount> dpi = {1, 0, 1, 1, 0, 0}, rate = {0, 1, 0, 0, 0, 0};
  for (int b = 0; b < kButtonCount; ++b) {
    EXPECT_EQ(s.dpiCycleButton[b].load(), dpi[b]) << b;
    EXPECT_EQ(s.rateCycleButton[b].load(), rate[b]) << b;
  }
}

TEST(MouseSettingsTest, AdvanceUsbSpeedWraps) {
  // Only 3 wraps to 0. A stored 9 goes on to 10, where a remainder by 4 would give 2, and 255
  // wraps as a byte does.
  const struct { uint8_t from, to; } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {9, 10}, {255, 0}};
  for (const auto& c : cases) {
    MouseSettings s;
    s.usbSpeed = c.from;
    EXPECT_EQ(s.advanceUsbSpeed(), c.to) << int{c.from};
    EXPECT_EQ(s.usbSpeed.load(), c.to);
  }
}

TEST(MouseSettingsTest, CopiesCompareFieldByField) {
  MouseSettings a;
  a.resetToDefaults();
  MouseSettings b = a;
  EXPECT_EQ(a, b);
  // A field that the reset does not touch must count in the comparison too.
  b.dpiCode[3] = 1;
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(a, b);
}

// The macro player mirrors DPI level and report rate on its own thread while
// the main thread edits and copies the record. Under ThreadSanitizer this
// shows any field shared without synchronisation; in every build the report
// rate must come out of 4000 steps where it started.
TEST(MouseSettingsTest, PlayerThreadWritesWhileMainThreadEdits) {
  MouseSettings s;
  s.resetToDefaults();
  std::atomic<bool> started{false};
  std::thread player([&] {
    started = true;
    // 4000 is a multiple of 4, so the rate ends where it began, at 2, unless a step is lost. The
    // last i is 3999, which leaves DPI level 3.
    for (int i = 0; i < 4000; ++i) {
      s.mirrorDpiLevel(i % kDpiLevelCount);
      s.advanceUsbSpeed();
      (void)s.buttonFunction[i % kButtonCount].load();
      (void)s.dpiCycleButton[i % kButtonCount].load();
    }
  });
  while (!started) std::this_thread::yield();
  // This loop writes only button functions and cycle flags, so the final rate and DPI level come
  // from the player alone. It starts once the player runs, so that the two can overlap.
  for (int i = 0; i < 2000; ++i) {
    s.assignButtonFunction(i % kButtonCount, 1 + i % 6);
    s.updateCycleButtons();
    MouseSettings copy = s;
    // A step from 3 must go to 0 in one move: a copy taken at any moment may not show a 4.
    EXPECT_LE(copy.usbSpeed.load(), 3);
  }
  // Joined first, so the values below are final.
  player.join();
  EXPECT_EQ(s.usbSpeed.load(), 2);
  EXPECT_EQ(s.dpiLevel.load(), 3);
}

}  // namespace
}  // namespace qk5
