/*
 * Runs a loop on its own thread that waits for a read handle, blocks for one input report and
 * translates it into the atomics shared with the macro player. A press raises the playing flag,
 * which the player lowers when its pass ends; other events may raise the stop flag. A handle that
 * was cancelled or lost is remembered, so that the loop waits for its successor.
 */
#include "core/device/input_listener.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stop_token>
#include <string>

#include "core/base/trace.h"
#include "core/config/mouse_settings.h"
#include "core/device/device_link.h"
#include "core/macro/macro_store.h"

namespace qk5 {
namespace {

using namespace std::chrono_literals;
constexpr auto kPauseAfterReport = 2ms;

constexpr ButtonFunction kLastUserMacroFunction =
    kFirstUserMacroFunction + kUserMacroFunctionSlots - 1;

}  // namespace

InputListener::InputListener(DeviceLink& link, PlayRequests& requests, MouseSettings& settings,
                             const MacroStore& macros, Clock& clock,
                             ThreadPriority* priority)
    : link_(link),
      requests_(requests),
      settings_(settings),
      macros_(macros),
      clock_(clock),
      priority_(priority) {}

InputListener::~InputListener() {
  stop();
}

// Set this before start(): the listener thread reads the handler without a lock. The handler must
// not call stop(), which would make the thread join itself.
void InputListener::setGoneHandler(std::function<void()> handler) {
  goneHandler_ = std::move(handler);
}

// Maps an event code back to a button position and that button's user macro. Anything else yields
// 0, which handleReport() treats as not repeating until stopped.
uint8_t InputListener::repeatModeOf(uint8_t code) const {
  if (code <= input::kButtonEventBase) return 0;
  const uint8_t physical = code - input::kButtonEventBase;
  for (size_t position = 0; position < kButtonCount; ++position) {
    if (physicalButtonCode[position] != physical) continue;
    const ButtonFunction f = settings_.buttonFunction[position];
    if (f >= kFirstUserMacroFunction && f <= kLastUserMacroFunction) {
      return macros_.repeatModeOfUserMacro(f - kFirstUserMacroFunction);
    }
    return 0;
  }
  return 0;
}

void InputListener::handleReport(const uint8_t* data, size_t length) {
  if (length < input::kMinLength || data[input::kIdByte] != input::kReportId) return;
  const uint8_t code = data[input::kCodeByte];
  const uint8_t state = data[input::kStateByte];
  const bool untilStopped = (repeatModeOf(code) & kRepeatUntilStopped) != 0;
  const bool playing = requests_.playing.load(std::memory_order_acquire);

  // Codes up to the base name no button, so they can only stop a running macro, whatever their
  // state byte.
  if (code <= input::kButtonEventBase) {
    if (playing) requests_.stopRequest.store(true, std::memory_order_release);
  } else if (state == input::kReleaseState) {
    // Only while playing: a stop left over from an idle release would cut
    // the next macro short before its first step.
    if (untilStopped && playing) requests_.stopRequest.store(true, std::memory_order_release);
  } else if (!playing) {
    // Code and level first: a player that sees the flag sees them too.
    requests_.requestedCode.store(code, std::memory_order_relaxed);
    requests_.reportedLevel.store(state, std::memory_order_relaxed);
    requests_.playing.store(true, std::memory_order_release);
    // Must follow the flag: a player woken earlier would find playing still false and go back to
    // waiting.
    requests_.wakePlayer();
  } else if (!untilStopped) {
    // A new press interrupts the running macro, unless the pressed button's own macro repeats
    // until stopped; that kind ends on release.
    requests_.stopRequest.store(true, std::memory_order_release);
  }
}

void InputListener::start() {
  if (thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void InputListener::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
  thread_ = std::jthread();
}

void InputListener::run(std::stop_token stop) {
  if (priority_) priority_->raiseCurrentThread();
  std::array<uint8_t, input::kBufferSize> buffer{};
  std::shared_ptr<HidHandle> dead;  // a handle whose device went away
  while (!stop.stop_requested()) {
    std::shared_ptr<HidHandle> handle = link_.waitForReadHandle(dead, stop);
    if (!handle) break;
    HidReadResult result;
    {
      // If stop was requested just before this line, the callback runs at once and the read below
      // returns kCancelled instead of blocking. Leaving the scope unregisters it before the handle
      // can be released.
      std::stop_callback cancel(stop, [&handle] { handle->cancelRead(); });
      result = handle->readInput(buffer.data(), buffer.size());
    }
    switch (result.status) {
      case HidReadStatus::kOk: {
        const size_t length = std::min(result.length, buffer.size());
        reportsRead_.fetch_add(1, std::memory_order_relaxed);
        if (traceEnabled()) trace("device: input %s", hexBytes(buffer.data(), length).c_str());
        handleReport(buffer.data(), length);
        clock_.sleepUntil(clock_.now() + kPauseAfterReport, stop);
        break;
      }
      case HidReadStatus::kCancelled:
        // Replaced by a new enumeration, or shutting down: wait for the next.
        dead = handle;
        break;
      case HidReadStatus::kGone:
        trace("device: read interface gone (errno %d)", result.error);
        dead = handle;
        if (goneHandler_) goneHandler_();
        break;
      case HidReadStatus::kError:
        // The handle is not marked dead, so a transient error leads to another attempt after the
        // pause instead of a busy loop.
        clock_.sleepUntil(clock_.now() + kPauseAfterReport, stop);
        break;
    }
  }
}

}  // namespace qk5
