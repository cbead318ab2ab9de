// What the companion says on screen when the mouse changes what it runs: a
// DPI level switched by its button, a report rate, a profile put in force
// (by the user or by a program's rule). The decision is made here, from two
// statuses; the platform layer only sends the notice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/config/mouse_settings.h"
#include "core/device/companion_control.h"
#include "core/device/notice_sender.h"
#include "core/session/companion.h"

namespace qk5 {

// The report rate of a usbSpeed step in Hz: 125, 250, 500, 1000 for 0..3;
// any other value is sent as the 500 Hz code.
int32_t reportRateHz(uint8_t usbSpeed);

// What the mouse runs as the window shows it, from `settings` as last pushed
// with the mouse on DPI level `level`: the CompanionStatus fields of the
// same names. The companions take it whenever the mouse reports a change or
// a push ends, so settings edited in the window and not applied yet do not
// count.
struct MouseReadout {
  int32_t dpi = 0;
  int32_t dpiLevelPlace = 0;
  int32_t dpiLevelsOn = 0;
  int32_t reportRateHz = 0;
};
MouseReadout mouseReadout(const MouseSettings& settings, int32_t level);
void setReadout(CompanionStatus& status, const MouseReadout& readout);

// The notice for the change from `before` to `now`, in now's language;
// nothing when the switch is off, before the first push, or when nothing the
// mouse runs changed (the language, the window, the levels turned on or off
// without the level changing, or a push of the same profile and settings).
std::optional<ScreenNotice> noticeOfChange(const CompanionStatus& before,
                                           const CompanionStatus& now);

// The tray icon's tooltip: the program's title, then the profile in force
// and its DPI ("Profile 3 · 1600 DPI"), in the status's language.
std::string trayToolTip(const std::string& title, const CompanionStatus& status);

// Sends the notice of each change to `sender`.
class ScreenNotices : public CompanionWatcher {
 public:
  explicit ScreenNotices(NoticeSender& sender) : sender_(sender) {}
  void statusChanged(const CompanionStatus& before, const CompanionStatus& now) override;

 private:
  NoticeSender& sender_;
};

}  // namespace qk5
