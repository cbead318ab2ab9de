// The macro player: a thread that sleeps until the listener hands it a
// button event, then carries out that button's computer-side function: play a
// user or constant macro step by step, send a consumer-control key, start a
// program, or mirror a DPI-level or report-rate change the mouse made itself.
//
// Key and mouse-button steps are sent to the mouse as feature reports (it
// emits them as its own input); pointer moves go through the PointerMover.
// Each step's delay (at least 15 ms) runs from the moment its report was due,
// against absolute deadlines on the monotonic clock, so a long macro does not
// drift; and no report follows the previous one sooner than 15 ms after it
// actually went out, even when that one went out late.
#pragma once

#include <cstdint>
#include <stop_token>
#include <thread>

#include "core/device/feature_report.h"
#include "core/device/hid_bus.h"
#include "core/device/play_requests.h"

namespace qk5 {

class MacroStore;
struct MouseSettings;
struct AppSettings;

class ChangeSink;

struct PlayerPorts {
  PointerMover* pointer = nullptr;      // no pointer moves without one
  ProgramLauncher* launcher = nullptr;  // no program starts without one
  Clock* clock = &steadyClock();
  ThreadPriority* priority = nullptr;
  ChangeSink* sink = nullptr;  // told when a mirrored DPI level or report rate changed
};

namespace player {
constexpr uint16_t kMinStepDelayMs = 15;
constexpr uint16_t kReleasePauseMs = 10;  // before each of the two release reports
constexpr uint32_t kUntilStoppedRepeats = 10000;
constexpr uint8_t kLeftButtonBit = 0x01;
constexpr uint8_t kRightButtonBit = 0x02;
constexpr uint8_t kMiddleButtonBit = 0x04;
constexpr uint8_t kAllButtonBits = kLeftButtonBit | kRightButtonBit | kMiddleButtonBit;
constexpr uint8_t kFirstMouseButtonValue = 240;
}  // namespace player

class MacroPlayer {
 public:
  MacroPlayer(FeatureReport& reports, PlayRequests& requests, MouseSettings& settings,
              const MacroStore& macros, const AppSettings& app, PlayerPorts ports);
  ~MacroPlayer();

  void start();
  // Ends a macro in progress (its keys and buttons are released at once) and
  // joins the thread.
  void stop();

  // One pass, as the thread does it when woken: when the playing flag is set,
  // handles the requested event, then clears the flag and the stop request.
  // Returns whether the flag was set. For tests and hosts without the thread.
  bool runPass(std::stop_token stop = {});

  // Host key state for one step: press or release a key (value below 240) or
  // a mouse button (240 left, 241 right, 242 middle), then send the keys or
  // mouse-buttons report.
  void sendKeyStep(uint8_t value, uint8_t type);
  // Releases every key and button: 10 ms, buttons report, 10 ms, keys report.
  // With `stop` requested the pauses are skipped, the reports still go out.
  void releaseAll(std::stop_token stop = {});

  KeySlots keySlots() const { return keys_; }
  uint8_t mouseButtons() const { return buttons_; }

 private:
  void run(std::stop_token stop);
  void handleButton(size_t button, uint8_t reportedLevel, std::stop_token stop);
  void play(bool userMacro, int slot, uint32_t repeats, std::stop_token stop);
  // Re-anchors the schedule at the real time when it fell far behind.
  void catchUp();
  // Advances the schedule by `delay` and sleeps until then, but at least
  // `floor` past the moment the last report went out.
  bool waitAfterReport(std::chrono::milliseconds delay, std::chrono::milliseconds floor,
                       std::stop_token stop);

  FeatureReport& reports_;
  PlayRequests& requests_;
  MouseSettings& settings_;
  const MacroStore& macros_;
  const AppSettings& app_;
  PlayerPorts ports_;
  // Touched by the player thread only (or the test calling runPass).
  KeySlots keys_{};
  uint8_t buttons_ = report::kMouseButtonsUp;
  Clock::TimePoint schedule_{};  // when the next report is due by the macro's delays
  Clock::TimePoint lastSent_{};  // when the last report (or pointer move) went out
  std::jthread thread_;
};

}  // namespace qk5
