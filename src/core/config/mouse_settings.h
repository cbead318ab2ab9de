// The in-memory configuration of the mouse: button functions, DPI levels, LED
// mode, pointer and wheel speed, report rate, fire time and wheel mode, with
// the edit operations that keep its invariants and the conversions the
// settings push sends.
//
// Threads: the main thread owns the record. The macro player writes dpiLevel
// and usbSpeed and reads buttonFunction, dpiCycleButton and rateCycleButton;
// the LED preview reads ledStatusSent. Every field is a RelaxedAtomic, so those
// single-value reads and writes are race free while the record still copies
// and compares as a whole.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/relaxed_atomic.h"
#include "core/config/button_function.h"

namespace qk5 {

inline constexpr int kDpiLevelCount = 4;
inline constexpr int kDpiStepCount = 12;
inline constexpr int kLedStatusCount = 4;
inline constexpr int kSpeedStepCount = 10;    // dpiSpeed and wheelSpeed 0..9
inline constexpr int kUsbSpeedStepCount = 4;  // 0..3
inline constexpr int32_t kFireTimeMax = 300;  // milliseconds

struct DpiStep {
  uint8_t deviceCode;
  int dpi;
};

// dpiSet indexes these twelve steps.
inline constexpr std::array<DpiStep, kDpiStepCount> kDpiTable = {{
    {1, 200},
    {2, 400},
    {3, 600},
    {4, 800},
    {5, 1000},
    {6, 1200},
    {7, 1600},
    {9, 2000},
    {11, 2400},
    {13, 3200},
    {14, 4000},
    {15, 4800},
}};

struct FireTimeBytes {
  uint8_t high;
  uint8_t low;
  bool operator==(const FireTimeBytes&) const = default;
};

struct MouseSettings {
  template <typename T, std::size_t N>
  using Values = std::array<RelaxedAtomic<T>, N>;

  // User settings, stored in a profile.
  Values<ButtonFunction, kButtonCount> buttonFunction{};
  RelaxedAtomic<int32_t> dpiLevel{};
  Values<uint8_t, kDpiLevelCount> dpiSet{};
  Values<uint8_t, kDpiLevelCount> dpiSetEnabled{};
  RelaxedAtomic<uint8_t> ledStatus{};
  RelaxedAtomic<uint8_t> dpiSpeed{};
  RelaxedAtomic<uint8_t> wheelSpeed{};
  RelaxedAtomic<uint8_t> usbSpeed{};
  RelaxedAtomic<int32_t> fireTime{};
  RelaxedAtomic<int32_t> wheelStatus{};
  RelaxedAtomic<int32_t> macroMode2{};  // stored and loaded with the profile, nothing else

  // Derived by the settings push each time it runs; never stored.
  Values<uint8_t, kDpiLevelCount> dpiCode{};
  RelaxedAtomic<uint8_t> ledStatusSent{};
  Values<int32_t, kButtonCount> dpiCycleButton{};
  Values<int32_t, kButtonCount> rateCycleButton{};

  bool operator==(const MouseSettings&) const = default;

  // Built-in defaults of every user field except macroMode2; the derived
  // fields stay.
  void resetToDefaults();

  // Stores `code` on `button`, then keeps a left button: when no button
  // carries code 1 any more, the next button gets it (button 5 itself when it
  // is button 5). Out-of-range buttons or codes change nothing.
  void assignButtonFunction(int button, ButtonFunction code);

  // Turns a level on, or off; turning off the current level moves dpiLevel to
  // the next level that is on (wrapping), and the last enabled level stays on.
  void toggleDpiLevel(int level);
  // Makes `level` current when it is on.
  void selectDpiLevel(int level);

  // Each stores the value when it lies in its range and ignores it otherwise.
  void setDpiStep(int level, int step);
  void setDpiSpeed(int value);     // 0..9
  void setWheelSpeed(int value);   // 0..9
  void setUsbSpeed(int value);     // 0..3
  void setWheelStatus(int value);  // 0..1
  void setLedStatus(int value);    // 0..3

  // fireTime from a click at x on a slider starting at `left`, `width` wide:
  // (x - left) * 300 / width, kept within 0..300. A slider without width
  // changes nothing.
  void setFireTimeFromSlider(int x, int left, int width);
  void fireTimeUp();    // +1, not beyond 300
  void fireTimeDown();  // -1, not below 0

  // Macro player side: the mouse switched its DPI level or report rate itself.
  void mirrorDpiLevel(int32_t level) { dpiLevel = level; }
  // Advances usbSpeed 0 -> 1 -> 2 -> 3 -> 0 (any other value increases by 1)
  // as one atomic step; returns the new value.
  uint8_t advanceUsbSpeed();

  // Rebuilds dpiCycleButton and rateCycleButton from the button functions, as
  // the settings push does while it sends the button map.
  void updateCycleButtons();
};

// DPI number shown for a device DPI code; 200 for a code not in the table
// (also 0, before the first push).
int dpiValue(uint8_t deviceDpiCode);

// Conversions used by the settings push.
// Device DPI code of a step; a step outside 0..11 (only from an edited
// profile) is sent as the lowest step's code, which is also what dpiValue
// shows for an unknown code.
uint8_t deviceDpiCode(uint8_t dpiStep);
// 0 -> 0, 1 -> 3, 2 -> 6, 3 -> 7; any other value -> 0 (LEDs off).
uint8_t deviceLedCode(uint8_t ledStatus);
// 0 -> 7, 1 -> 3, 2 -> 1, 3 -> 0; any other value -> 1.
uint8_t reportRateCode(uint8_t usbSpeed);
// Pointer speed on the Windows 1..20 scale: 1, 2, 4, ..., 16 for 0..8, 18 above.
int windowsMouseSpeed(uint8_t dpiSpeed);
// Wheel scroll lines per notch: wheelSpeed + 1.
int wheelScrollLines(uint8_t wheelSpeed);
// high = fireTime / 256, low = fireTime mod 256.
FireTimeBytes fireTimeBytes(int32_t fireTime);

}  // namespace qk5
