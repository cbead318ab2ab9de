/*
 * Applies edits to the in-memory mouse configuration and converts its values into the codes and
 * numbers a push sends. Edits that take an index or a step drop anything out of range, while the
 * fire time is clamped instead. Button and DPI-level edits also repair what they break: some
 * button keeps the left click, and dpiLevel moves off a level that is switched off. The table
 * lookups at the end fall back to a fixed result, since a loaded profile may hold values no edit
 * would store.
 */
#include "core/config/mouse_settings.h"

#include <algorithm>

namespace qk5 {
namespace {

constexpr std::array<ButtonFunction, kButtonCount> kDefaultFunctions = {1, 2, 3, 5, 4, 6};
constexpr std::array<uint8_t, kDpiLevelCount> kDefaultDpiSteps = {4, 6, 8, 10};
constexpr uint8_t kDefaultDpiSpeed = 5;
constexpr uint8_t kDefaultWheelSpeed = 2;
constexpr uint8_t kDefaultUsbSpeed = 2;
constexpr int32_t kDefaultFireTime = 50;

constexpr std::array<uint8_t, kLedStatusCount> kLedCode = {0, 3, 6, 7};
constexpr uint8_t kLedCodeForUnknown = 0;
constexpr std::array<uint8_t, kUsbSpeedStepCount> kReportRateCode = {7, 3, 1, 0};
constexpr uint8_t kReportRateCodeForUnknown = 1;
constexpr std::array<int, kSpeedStepCount - 1> kWindowsMouseSpeed = {1, 2, 4, 6, 8, 10, 12, 14, 16};
constexpr int kWindowsMouseSpeedForOthers = 18;
constexpr int kDefaultDpiValue = 200;

bool inRange(int value, int count) {
  return value >= 0 && value < count;
}

}  // namespace

void MouseSettings::resetToDefaults() {
  for (int b = 0; b < kButtonCount; ++b) buttonFunction[b] = kDefaultFunctions[b];
  dpiLevel = 0;
  for (int l = 0; l < kDpiLevelCount; ++l) {
    dpiSet[l] = kDefaultDpiSteps[l];
    dpiSetEnabled[l] = 1;
  }
  ledStatus = 0;
  dpiSpeed = kDefaultDpiSpeed;
  wheelSpeed = kDefaultWheelSpeed;
  usbSpeed = kDefaultUsbSpeed;
  fireTime = kDefaultFireTime;
  wheelStatus = 0;
}

void MouseSettings::assignButtonFunction(int button, ButtonFunction code) {
  if (!inRange(button, kButtonCount) || !inRange(code, kFunctionCodeCount)) return;
  buttonFunction[button] = code;
  const bool hasLeft = std::any_of(buttonFunction.begin(), buttonFunction.end(),
                                   [](const auto& f) { return f == kLeftButtonFunction; });
  if (hasLeft) return;
  // With the default map, giving button 0 code 2 leaves no code 1 anywhere, so button 1 loses its
  // own code and becomes the left button. Button 5 has no successor, so the code just stored there
  // is replaced by 1 at once.
  const int heir = button + 1 < kButtonCount ? button + 1 : button;
  buttonFunction[heir] = kLeftButtonFunction;
}

void MouseSettings::toggleDpiLevel(int level) {
  if (!inRange(level, kDpiLevelCount)) return;
  if (dpiSetEnabled[level] == 0) {
    dpiSetEnabled[level] = 1;
    return;
  }
  dpiSetEnabled[level] = 0;
  if (dpiLevel != level) return;
  // The current level went off: the next level that is on becomes current.
  // The search is done before dpiLevel is stored, so the player never sees a
  // level that is off in passing.
  for (int step = 1; step < kDpiLevelCount; ++step) {
    // The steps run 1..3, so from level 3 the candidates are 0, 1 and 2 in that order, and the
    // level just switched off is never its own successor.
    const int candidate = (level + step) % kDpiLevelCount;
    if (dpiSetEnabled[candidate] != 0) {
      dpiLevel = candidate;
      return;
    }
  }
  dpiSetEnabled[level] = 1;  // the last enabled level cannot be turned off
}

void MouseSettings::selectDpiLevel(int level) {
  if (inRange(level, kDpiLevelCount) && dpiSetEnabled[level] != 0) dpiLevel = level;
}

void MouseSettings::setDpiStep(int level, int step) {
  if (inRange(level, kDpiLevelCount) && inRange(step, kDpiStepCount)) {
    dpiSet[level] = static_cast<uint8_t>(step);
  }
}

void MouseSettings::setDpiSpeed(int value) {
  if (inRange(value, kSpeedStepCount)) dpiSpeed = static_cast<uint8_t>(value);
}

void MouseSettings::setWheelSpeed(int value) {
  if (inRange(value, kSpeedStepCount)) wheelSpeed = static_cast<uint8_t>(value);
}

void MouseSettings::setUsbSpeed(int value) {
  if (inRange(value, kUsbSpeedStepCount)) usbSpeed = static_cast<uint8_t>(value);
}

void MouseSettings::setWheelStatus(int value) {
  if (inRange(value, 2)) wheelStatus = value;
}

void MouseSettings::setLedStatus(int value) {
  if (inRange(value, kLedStatusCount)) ledStatus = static_cast<uint8_t>(value);
}

void MouseSettings::setFireTimeFromSlider(int x, int left, int width) {
  if (width <= 0) return;
  // Worked out in 64 bits so that extreme coordinates cannot overflow the subtraction or the
  // product. With left 100 and width 200, x = 150 gives 50 * 300 / 200 = 75; a click left of the
  // slider turns negative and is clamped to 0.
  const int64_t value = (static_cast<int64_t>(x) - left) * kFireTimeMax / width;
  fireTime = static_cast<int32_t>(std::clamp<int64_t>(value, 0, kFireTimeMax));
}

// A fire time loaded out of range is brought back into range by the first step.
void MouseSettings::fireTimeUp() {
  // Widened before the addition, because a loaded INT32_MAX plus 1 would overflow in 32 bits.
  fireTime = static_cast<int32_t>(std::clamp<int64_t>(int64_t{fireTime} + 1, 0, kFireTimeMax));
}

void MouseSettings::fireTimeDown() {
  fireTime = static_cast<int32_t>(std::clamp<int64_t>(int64_t{fireTime} - 1, 0, kFireTimeMax));
}

uint8_t MouseSettings::advanceUsbSpeed() {
  return usbSpeed.update([](uint8_t v) -> uint8_t {
    // Only exactly 3 restarts the cycle, so a stray 7 becomes 8, and 255 wraps to 0 through the
    // cast.
    return v == kUsbSpeedStepCount - 1 ? 0 : static_cast<uint8_t>(v + 1);
  });
}

void MouseSettings::updateCycleButtons() {
  for (int b = 0; b < kButtonCount; ++b) {
    const ButtonFunctionInfo info = buttonFunctionInfo(buttonFunction[b]);
    // Both flags are written for every button, so one that lost its cycling function is cleared as
    // well.
    dpiCycleButton[b] = info.cyclesDpi ? 1 : 0;
    rateCycleButton[b] = info.cyclesReportRate ? 1 : 0;
  }
}

int dpiValue(uint8_t deviceDpiCode) {
  // Searched by code rather than indexed, because the codes skip values: 9 gives 2000, while 8 is
  // not in the table and gives 200.
  for (const DpiStep& step : kDpiTable) {
    if (step.deviceCode == deviceDpiCode) return step.dpi;
  }
  return kDefaultDpiValue;
}

uint8_t deviceDpiCode(uint8_t dpiStep) {
  return dpiStep < kDpiStepCount ? kDpiTable[dpiStep].deviceCode : kDpiTable[0].deviceCode;
}

uint8_t deviceLedCode(uint8_t ledStatus) {
  return ledStatus < kLedStatusCount ? kLedCode[ledStatus] : kLedCodeForUnknown;
}

uint8_t reportRateCode(uint8_t usbSpeed) {
  return usbSpeed < kUsbSpeedStepCount ? kReportRateCode[usbSpeed] : kReportRateCodeForUnknown;
}

int windowsMouseSpeed(uint8_t dpiSpeed) {
  return dpiSpeed < kWindowsMouseSpeed.size() ? kWindowsMouseSpeed[dpiSpeed]
                                              : kWindowsMouseSpeedForOthers;
}

int wheelScrollLines(uint8_t wheelSpeed) {
  return wheelSpeed + 1;
}

FireTimeBytes fireTimeBytes(int32_t fireTime) {
  // 300 splits into 1 and 44, since 1 * 256 + 44 = 300.
  return {static_cast<uint8_t>(fireTime / 256), static_cast<uint8_t>(fireTime % 256)};
}

}  // namespace qk5
