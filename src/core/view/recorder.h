// The macro recorder: every key press and release typed while it runs becomes
// a step of the selected user macro, and the time between two key events the
// delay of the earlier step. The window grabs the keyboard while recording()
// is true and hands each key event to onKey() on the main thread.
//
// Limits of one recording: 216 steps, 108 presses, 9 keys held at once (a
// press beyond that is not recorded, and neither is its release).
#pragma once

#include <cstdint>

#include "core/view/macro_page_state.h"

namespace qk5 {

class MacroStore;
class StepListModel;

inline constexpr int32_t kMaxRecordedSteps = 216;
inline constexpr int32_t kMaxRecordedPresses = 108;
inline constexpr uint16_t kLastRecordedStepDelay = 30;
inline constexpr int32_t kMillisecondsPerDay = 86400000;

// What became of one key event.
enum class KeyOutcome : uint8_t {
  NotRecording,  // the recorder is off
  Recorded,      // a step was added
  Repeated,      // the same event as the one before it (a held key repeating)
  Dropped,       // over a limit, a release of a key not pressed in this recording, or no key
};

class Recorder {
 public:
  Recorder(MacroStore& store, MacroPageState& page, StepListModel& steps);

  bool recording() const { return page_.recorder.recording; }

  // The record button (advanced element 4): with at least one macro in the
  // macro list, starts recording into the selected macro (0 without a
  // selection) or stops. Asks for the focus on the step list.
  void onRecordButton();

  // Clears the macro to its name, repeat mode 0, count 1 and no steps, makes
  // it the current macro and empties the step list.
  void startRecording(int32_t macro);
  // Sets the macro's stepCount to the steps recorded.
  void stopRecording();

  // One key event: `virtualKey` is the Windows virtual-key code (0: no key),
  // `down` press or release, `msOfDayUtc` the time of day in UTC in
  // milliseconds (timeOfDayMsUtc()).
  KeyOutcome onKey(uint8_t virtualKey, bool down, int32_t msOfDayUtc);

  // Milliseconds since the last measured event, 0..65535, counting across
  // midnight; remembers msOfDayUtc as the last event.
  uint16_t elapsedSinceLastEvent(int32_t msOfDayUtc);

 private:
  MacroStore& store_;
  MacroPageState& page_;
  StepListModel& steps_;
};

// The time of day now, in UTC, in milliseconds (0 .. 86399999).
int32_t timeOfDayMsUtc();

// Keys as the X server and the kernel report them, as Windows virtual-key
// codes; 0 for a key without one. An evdev code is the kernel's key code
// (KEY_A is 30); an X keycode is the evdev code + 8.
uint8_t evdevToVirtualKey(uint32_t evdevCode);
uint8_t x11KeycodeToVirtualKey(uint32_t keycode);

}  // namespace qk5
