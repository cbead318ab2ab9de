/*
 * Reduces settings and a DPI level to the few numbers shown to the user, and turns the difference
 * between two statuses into notice text. mouseReadout() works the numbers out and setReadout()
 * copies them into a status; noticeOfChange() compares two statuses and words the newer one in
 * Chinese or English. A profile change outranks a DPI change, which outranks a rate change, so one
 * status change gives at most one notice. ScreenNotices hands that notice to its sender.
 */
#include "core/session/screen_notice.h"

#include <algorithm>
#include <array>

namespace qk5 {

namespace {

// Indexed by usbSpeed. If kUsbSpeedStepCount grows, the list must grow too: the added steps would
// compile and read as 0 Hz.
constexpr std::array<int32_t, kUsbSpeedStepCount> kReportRates = {125, 250, 500, 1000};
constexpr int32_t kUnknownStepRate = 500;  // the code sent for any other step

std::string number(int32_t n) {
  return std::to_string(n);
}

bool chinese(const CompanionStatus& s) {
  return s.language == Language::Chinese;
}

std::string dpiText(const CompanionStatus& s) {
  return number(s.dpi) + " DPI";
}

// "Level 2 of 4"; in a sentence, "level 2 of 4".
std::string levelText(const CompanionStatus& s, bool capital) {
  if (chinese(s))
    return "第 " + number(s.dpiLevelPlace) + " 档，共 " + number(s.dpiLevelsOn) + " 档";
  return std::string(capital ? "Level " : "level ") + number(s.dpiLevelPlace) + " of " +
         number(s.dpiLevelsOn);
}

std::string dpiLine(const CompanionStatus& s) {
  return dpiText(s) + (chinese(s) ? "，" : ", ") + levelText(s, false);
}

std::string rateText(const CompanionStatus& s) {
  return (chinese(s) ? "回报率 " : "Report rate ") + number(s.reportRateHz) + " Hz";
}

std::string profileText(const CompanionStatus& s) {
  std::string text = (chinese(s) ? "配置 " : "Profile ") + number(s.profile);
  if (!s.program.empty()) text += chinese(s) ? "（" + s.program + "）" : " for " + s.program;
  return text;
}

// Level 2 of 4 gives 50 and level 1 of 3 gives 33, rounded down; -1 means there is no level to
// show.
int percentOf(const CompanionStatus& s) {
  if (s.dpiLevelsOn <= 0 || s.dpiLevelPlace <= 0) return -1;
  return s.dpiLevelPlace * 100 / s.dpiLevelsOn;
}

}  // namespace

int32_t reportRateHz(uint8_t usbSpeed) {
  return usbSpeed < kReportRates.size() ? kReportRates[usbSpeed] : kUnknownStepRate;
}

MouseReadout mouseReadout(const MouseSettings& settings, int32_t level) {
  MouseReadout status;
  const bool inRange = level >= 0 && level < kDpiLevelCount;
  // As the colour page shows it: a level outside 0..3 reads as an unknown code.
  status.dpi =
      dpiValue(inRange ? settings.dpiCode[static_cast<std::size_t>(level)].load() : uint8_t{0});
  // Place counts the enabled levels up to and including the current one. With levels 0, 2 and 3 on
  // and level 2 current, on ends at 3 and place at 2.
  int32_t on = 0, place = 0;
  for (int i = 0; i < kDpiLevelCount; ++i) {
    if (settings.dpiSetEnabled[static_cast<std::size_t>(i)] != 1) continue;
    ++on;
    if (i <= level) place = on;
  }
  // The mouse always keeps one level on; a profile edited by hand may not.
  status.dpiLevelsOn = std::max(on, 1);
  // A place of 0, when no level up to the current one is on, becomes 1. The max above keeps the
  // upper bound from falling below the lower one, which clamp requires.
  status.dpiLevelPlace = std::clamp(place, 1, status.dpiLevelsOn);
  status.reportRateHz = reportRateHz(settings.usbSpeed);
  return status;
}

void setReadout(CompanionStatus& status, const MouseReadout& readout) {
  status.dpi = readout.dpi;
  status.dpiLevelPlace = readout.dpiLevelPlace;
  status.dpiLevelsOn = readout.dpiLevelsOn;
  status.reportRateHz = readout.reportRateHz;
}

std::optional<ScreenNotice> noticeOfChange(const CompanionStatus& before,
                                           const CompanionStatus& now) {
  // The first push is the starting point: nothing was on screen before it.
  if (!now.showChanges || now.profile <= 0 || before.profile <= 0 || now.dpi <= 0 ||
      before.dpi <= 0)
    return std::nullopt;
  const bool profile = before.profile != now.profile;
  // Both are compared because two levels may hold the same DPI value; a switch between them still
  // counts.
  const bool dpi = before.dpi != now.dpi || before.dpiLevel != now.dpiLevel;
  const bool rate = before.reportRateHz != now.reportRateHz;
  ScreenNotice notice;
  // This text already carries level and rate, so changes in those need no notice of their own.
  if (profile) {
    notice.summary = profileText(now);
    notice.body = dpiLine(now) + " · " + number(now.reportRateHz) + " Hz";
    notice.line = notice.summary + (chinese(now) ? "：" : ": ") + dpiText(now);
    notice.percent = percentOf(now);
    return notice;
  }
  if (dpi) {
    notice.summary = dpiText(now);
    notice.body = levelText(now, true);
    notice.line = dpiLine(now);
    if (rate) {
      notice.body += "\n" + rateText(now);
      notice.line += " · " + number(now.reportRateHz) + " Hz";
    }
    notice.percent = percentOf(now);
    return notice;
  }
  if (rate) {
    notice.summary = rateText(now);
    // Body and percent keep their defaults, as a rate has no level to show.
    notice.line = notice.summary;
    return notice;
  }
  return std::nullopt;
}

std::string trayToolTip(const std::string& title, const CompanionStatus& status) {
  if (status.profile <= 0) return title;
  std::string text = title + "\n" + profileText(status);
  if (status.dpi > 0) text += " · " + dpiText(status);
  return text;
}

void ScreenNotices::statusChanged(const CompanionStatus& before, const CompanionStatus& now) {
  if (const std::optional<ScreenNotice> notice = noticeOfChange(before, now)) sender_.show(*notice);
}

}  // namespace qk5
