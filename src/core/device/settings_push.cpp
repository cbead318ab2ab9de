/*
 * Sends the whole configuration to the mouse as a fixed sequence of reports, with the host's
 * pointer and wheel settings applied in between. One helper counts each report and decides whether
 * the push goes on, so the policy shapes the recording and the early returns but not the order.
 * The shutdown sequence is separate and does not look at whether its report went out.
 */
#include "core/device/settings_push.h"

#include "core/base/trace.h"
#include "core/config/app_settings.h"
#include "core/config/button_function.h"
#include "core/config/mouse_settings.h"
#include "core/config/profile.h"
#include "core/device/change_sink.h"
#include "core/device/feature_report.h"
#include "core/device/hid_bus.h"

namespace qk5 {
namespace {

constexpr int kShutdownPointerSpeed = 10;  // what the program always leaves behind

}  // namespace

// Must run before anything is recorded or sent, since the DPI reports read dpiCode, which is
// rebuilt here from dpiSet.
void deriveSentFields(MouseSettings& settings) {
  settings.updateCycleButtons();
  for (int level = 0; level < kDpiLevelCount; ++level)
    settings.dpiCode[level] = deviceDpiCode(settings.dpiSet[level]);
  settings.ledStatusSent = settings.ledStatus.load();
}

PushResult pushSettings(FeatureReport& reports, MouseSettings& settings, const AppSettings& app,
                        SystemSettings* system, ChangeSink* sink, PushPolicy policy) {
  return pushSettings(reports, settings, PushTarget{app.configPath, app.currentProfile}, system,
                      sink, policy);
}

PushResult pushSettings(FeatureReport& reports, MouseSettings& settings, const PushTarget& target,
                        SystemSettings* system, ChangeSink* sink, PushPolicy policy) {
  trace("device: push profile %d", target.profile);
  deriveSentFields(settings);
  PushResult result;
  // With NoRecord both flags are false: failures do not stop the push and `recorded` stays empty.
  const bool recordFirst = policy == PushPolicy::RecordFirst;
  const bool stopAtFailure = policy == PushPolicy::RecordWhenSent;
  // CurConfig, Config6 and the current profile in one replace of config.ini.
  if (recordFirst)
    result.recorded = recordAppliedProfile(target.configFile, target.profile, settings);
  // Counts one report; false when the push stops here.
  const auto went = [&](bool sent) {
    ++(sent ? result.sent : result.failed);
    return sent || !stopAtFailure;
  };

  for (int button = 0; button < kButtonCount; ++button) {
    const ButtonFunctionInfo info = buttonFunctionInfo(settings.buttonFunction[button]);
    // An early return like this one leaves `recorded` empty, because under RecordWhenSent the
    // record is written only at the end.
    if (!went(reports.sendButtonMap(physicalButtonCode[button], info.deviceCode))) return result;
  }

  if (!went(reports.sendWheelStatus(static_cast<uint8_t>(settings.wheelStatus.load()))))
    return result;

  // One bit per level: levels 0 and 2 enabled give 0b101 = 5. The mask is completed first because
  // each DPI report carries all of it.
  uint8_t enabledMask = 0;
  for (int level = 0; level < kDpiLevelCount; ++level) {
    if (settings.dpiSetEnabled[level] != 0) enabledMask |= static_cast<uint8_t>(1u << level);
  }
  const uint8_t currentLevel = static_cast<uint8_t>(settings.dpiLevel.load());
  for (int level = 0; level < kDpiLevelCount; ++level) {
    if (!went(reports.sendDpiLevel(currentLevel, static_cast<uint8_t>(level),
                                   settings.dpiCode[level], enabledMask)))
      return result;
  }

  if (!went(reports.sendLed(deviceLedCode(settings.ledStatus)))) return result;

  // Under RecordWhenSent, a failure in any earlier report returns before this point, so neither
  // the sink nor the host settings are touched. A failure in the two reports further down comes
  // too late for that.
  if (sink) sink->settingsChanged();

  if (system) {
    if (system->pointerSpeed()) system->setPointerSpeed(windowsMouseSpeed(settings.dpiSpeed));
    if (system->wheelScrollLines()) {
      system->setWheelScrollLines(wheelScrollLines(settings.wheelSpeed));
    }
  }

  if (!went(reports.sendFireTime(settings.fireTime))) return result;
  if (!went(reports.sendReportRate(reportRateCode(settings.usbSpeed)))) return result;
  // 6 + 1 + 4 + 3 = 14, the last three being LED, fire time and report rate. PushResult::allSent()
  // compares against this constant, so a report added to the push must be counted here too.
  static_assert(kPushReportCount == kButtonCount + 1 + kDpiLevelCount + 3);

  if (stopAtFailure)
    result.recorded = recordAppliedProfile(target.configFile, target.profile, settings);
  return result;
}

void runShutdownSequence(FeatureReport& reports, SystemSettings* system,
                         const ShutdownHooks& hooks) {
  trace("device: shutdown");
  // Either hook may be left unset; calling an empty std::function would throw.
  if (hooks.removeTrayIcon) hooks.removeTrayIcon();
  reports.sendHostExit();
  if (system && system->pointerSpeed()) system->setPointerSpeed(kShutdownPointerSpeed);
  if (hooks.endProgram) hooks.endProgram();
}

}  // namespace qk5
