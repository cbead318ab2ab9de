#include "core/device/macro_player.h"

#include <algorithm>
#include <chrono>

#include "core/base/trace.h"
#include "core/config/app_settings.h"
#include "core/config/button_function.h"
#include "core/config/mouse_settings.h"
#include "core/config/profile.h"
#include "core/device/change_sink.h"
#include "core/macro/macro_store.h"

namespace qk5 {
namespace {

using std::chrono::milliseconds;
// Steps run on absolute deadlines, so ordinary wake-up lateness is absorbed
// by the next delay and a long macro does not drift. A step that starts
// later than this behind schedule (a stalled send, a suspended process)
// re-anchors the schedule at the real time instead, so a long stall does not
// squeeze the steps after it together.
constexpr auto kRescheduleSlack = std::chrono::milliseconds(5);

uint8_t buttonBit(uint8_t value) {
  switch (value) {
    case kLeftButtonValue:
      return player::kLeftButtonBit;
    case kRightButtonValue:
      return player::kRightButtonBit;
    case kMiddleButtonValue:
      return player::kMiddleButtonBit;
    default:
      return 0;
  }
}

}  // namespace

MacroPlayer::MacroPlayer(FeatureReport& reports, PlayRequests& requests, MouseSettings& settings,
                         const MacroStore& macros, const AppSettings& app, PlayerPorts ports)
    : reports_(reports),
      requests_(requests),
      settings_(settings),
      macros_(macros),
      app_(app),
      ports_(ports) {
  if (!ports_.clock) ports_.clock = &steadyClock();
}

MacroPlayer::~MacroPlayer() {
  stop();
}

void MacroPlayer::start() {
  if (thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void MacroPlayer::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  requests_.wakePlayer();
  thread_.join();
  thread_ = std::jthread();
}

void MacroPlayer::run(std::stop_token stop) {
  if (ports_.priority) ports_.priority->raiseCurrentThread();
  while (!stop.stop_requested()) {
    const uint32_t seen = requests_.wakeCount.load(std::memory_order_acquire);
    if (!requests_.playing.load(std::memory_order_acquire)) {
      requests_.wakeCount.wait(seen, std::memory_order_acquire);
      continue;
    }
    runPass(stop);
  }
}

bool MacroPlayer::runPass(std::stop_token stop) {
  if (!requests_.playing.load(std::memory_order_acquire)) return false;
  const uint8_t code = requests_.requestedCode.load(std::memory_order_relaxed);
  const uint8_t level = requests_.reportedLevel.load(std::memory_order_relaxed);
  trace("device: play request code %02x level %u", code, level);
  // A stop left over from before this request (the listener saw the flag of
  // the pass that just ended) must not cut the new macro short.
  requests_.stopRequest.store(false, std::memory_order_release);
  for (size_t button = 0; button < kButtonCount; ++button) {
    if (code == input::kButtonEventBase + physicalButtonCode[button]) {
      handleButton(button, level, stop);
    }
  }
  // The flag first: a stop meant for the macro that just ended must not
  // survive into the next one.
  requests_.playing.store(false, std::memory_order_release);
  requests_.stopRequest.store(false, std::memory_order_release);
  return true;
}

void MacroPlayer::handleButton(size_t button, uint8_t reportedLevel, std::stop_token stop) {
  if (settings_.dpiCycleButton[button]) {
    settings_.mirrorDpiLevel(reportedLevel);
    if (ports_.sink) ports_.sink->settingsChanged();
    if (const Result written = writeDpiLevel(app_.configPath, app_.currentProfile, settings_);
        !written)
      trace("device: DPI level not kept: %s", written.message().c_str());
    trace("device: DPI level %u mirrored", reportedLevel);
  }
  if (settings_.rateCycleButton[button]) {
    const uint8_t speed = settings_.advanceUsbSpeed();
    if (ports_.sink) ports_.sink->settingsChanged();
    if (const Result written = writeUsbSpeed(app_.configPath, app_.currentProfile, settings_);
        !written)
      trace("device: report rate not kept: %s", written.message().c_str());
    trace("device: report rate step %u mirrored", speed);
  }
  const ButtonFunctionInfo info = buttonFunctionInfo(settings_.buttonFunction[button]);
  switch (info.hostAction) {
    case HostAction::UserMacro: {
      const MacroRecord record = macros_.snapshotUserMacro(info.macroIndex);
      uint32_t repeats = record.repeatCount;
      if (record.repeatMode & kRepeatUntilStopped) {
        repeats = player::kUntilStoppedRepeats;
      } else if (record.repeatMode == kRepeatOnce) {
        repeats = 1;
      }
      play(true, info.macroIndex, repeats, stop);
      break;
    }
    case HostAction::ConstMacro:
      play(false, info.macroIndex, 1, stop);
      break;
    case HostAction::ConsumerKey:
      reports_.sendConsumerKey(info.consumerUsage);
      break;
    case HostAction::StartCalculator:
    case HostAction::StartCommandPrompt: {
      const HostProgram program = info.hostAction == HostAction::StartCalculator
                                      ? HostProgram::kCalculator
                                      : HostProgram::kCommandPrompt;
      trace("device: start %s", hostProgramName(program));
      if (ports_.launcher) ports_.launcher->launch(program);
      break;
    }
    default:
      break;
  }
}

void MacroPlayer::catchUp() {
  const Clock::TimePoint now = ports_.clock->now();
  if (now - schedule_ > kRescheduleSlack) schedule_ = now;
}

bool MacroPlayer::waitAfterReport(std::chrono::milliseconds delay, std::chrono::milliseconds floor,
                                  std::stop_token stop) {
  // The schedule alone would let a report that went out late be followed
  // sooner than `floor` by the next one; the floor counts from the moment
  // that report actually went out. A macro on time keeps its exact total,
  // and after a late step the schedule takes over again at its next long
  // enough delay.
  schedule_ += delay;
  return ports_.clock->sleepUntil(std::max(schedule_, lastSent_ + floor), stop);
}

void MacroPlayer::play(bool userMacro, int slot, uint32_t repeats, std::stop_token stop) {
  auto snapshot = [&] {
    return userMacro ? macros_.snapshotUserMacro(slot) : macros_.snapshotConstMacro(slot);
  };
  const size_t stepCount = snapshot().stepCount;
  schedule_ = ports_.clock->now();
  bool stopped = false;
  for (uint32_t repetition = 0; repetition < repeats && !stopped; ++repetition) {
    for (size_t s = 0; s < stepCount; ++s) {
      if (requests_.stopRequest.load(std::memory_order_acquire)) break;
      // The step as it is now: the editor may change it while we play.
      const MacroStep step = stepOf(snapshot(), static_cast<int>(s));
      catchUp();
      switch (step.type) {
        case kStepMoveRight:
        case kStepMoveLeft:
        case kStepMoveDown:
        case kStepMoveUp: {
          const int distance = step.value;
          const int dx = step.type == kStepMoveRight  ? distance
                         : step.type == kStepMoveLeft ? -distance
                                                      : 0;
          const int dy = step.type == kStepMoveDown ? distance
                         : step.type == kStepMoveUp ? -distance
                                                    : 0;
          if (ports_.pointer) ports_.pointer->moveBy(dx, dy);
          break;
        }
        default:
          sendKeyStep(step.value, step.type);
          break;
      }
      lastSent_ = ports_.clock->now();
      const auto delay = milliseconds(std::max(step.delay, player::kMinStepDelayMs));
      if (!waitAfterReport(delay, milliseconds(player::kMinStepDelayMs), stop)) {
        stopped = true;
        break;
      }
    }
    releaseAll(stop);
    if (stop.stop_requested() || requests_.stopRequest.load(std::memory_order_acquire)) {
      stopped = true;
    }
  }
}

void MacroPlayer::sendKeyStep(uint8_t value, uint8_t type) {
  if (value < player::kFirstMouseButtonValue) {
    if (type == kStepPress) {
      auto empty = std::find(keys_.begin(), keys_.end(), 0);
      if (empty != keys_.end()) *empty = value;
    } else if (type == kStepRelease) {
      auto found = std::find(keys_.begin(), keys_.end(), value);
      if (found != keys_.end()) std::copy(found + 1, keys_.end(), found);
      keys_.back() = 0;
    }
    reports_.sendKeys(keys_);
  } else {
    const uint8_t bit = buttonBit(value);
    if (type == kStepPress) {
      buttons_ &= static_cast<uint8_t>(~bit);
    } else if (type == kStepRelease) {
      buttons_ |= bit;
    }
    reports_.sendMouseButtons(buttons_);
  }
}

void MacroPlayer::releaseAll(std::stop_token stop) {
  const auto pause = milliseconds(player::kReleasePauseMs);
  catchUp();
  bool skip = stop.stop_requested() || !waitAfterReport(pause, pause, stop);
  buttons_ |= player::kAllButtonBits;
  reports_.sendMouseButtons(buttons_);
  lastSent_ = ports_.clock->now();
  if (!skip) skip = !waitAfterReport(pause, pause, stop);
  keys_.fill(0);
  reports_.sendKeys(keys_);
  lastSent_ = ports_.clock->now();
}

}  // namespace qk5
