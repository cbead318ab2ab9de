#include "core/view/led_preview.h"

#include "core/config/mouse_settings.h"
#include "core/device/change_sink.h"
#include "core/session/page_state.h"

namespace qk5 {

namespace {

// The level after `level`, from the last one back to the first (a level out
// of range, from an edited profile, starts again at the first).
int32_t nextLevel(int32_t level) {
  return level >= 0 && level < kDpiLevelCount - 1 ? level + 1 : 0;
}

}  // namespace

void LedPreviewSteps::begin(PageState& page, int32_t dpiLevel) {
  page.previewColor = dpiLevel;
  lastLevel_ = dpiLevel;
}

LedPreviewSteps::Pass LedPreviewSteps::pass(PageState& page, int32_t dpiLevel,
                                            uint8_t ledStatusSent, const HoldFn& onHold) {
  Pass result;
  if (ledStatusSent == 3) {
    // LEDs off: the unlit mouse, steadily.
    page.previewGray = true;
    page.previewColor = dpiLevel;
  } else if (ledStatusSent == 2) {
    // Steady light: the current level's colour.
    page.previewGray = false;
    page.previewColor = dpiLevel;
  } else {
    if (dpiLevel != lastLevel_) {
      // Show the new level's colour for a while before alternating again.
      page.previewColor = dpiLevel;
      page.previewGray = false;
      lastLevel_ = dpiLevel;
      result.hold = kPreviewLevelHold;
      ++result.repaints;
      if (onHold) onHold(kPreviewLevelHold);
    }
    // Alternate: unlit, then the next level's colour, unlit, the one after.
    if (page.previewGray) {
      page.previewGray = false;
    } else {
      page.previewGray = true;
      page.previewColor = nextLevel(page.previewColor);
    }
  }
  ++result.repaints;
  result.wait = ledStatusSent == 1 ? kPreviewWaitMode1 : kPreviewWaitOther;
  return result;
}

LedPreview::LedPreview(PageState& page, const MouseSettings& settings, ChangeSink& sink,
                       Clock& clock)
    : page_(page), settings_(settings), sink_(sink), clock_(clock) {}

LedPreview::~LedPreview() {
  stop();
}

void LedPreview::start() {
  if (page_.previewRunning.exchange(true)) return;
  // A worker that has ended may not have been joined yet.
  if (worker_.joinable()) worker_.join();
  worker_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

void LedPreview::stop() {
  if (!worker_.joinable()) return;
  worker_.request_stop();
  worker_.join();
}

void LedPreview::run(std::stop_token stop) {
  auto waitFor = [&](std::chrono::milliseconds duration) {
    return clock_.sleepUntil(clock_.now() + duration, stop);
  };
  LedPreviewSteps steps;
  steps.begin(page_, settings_.dpiLevel);
  if (page_.currentPage == kColorPage) {
    bool stopped = false;
    while (!stopped && !stop.stop_requested()) {
      const LedPreviewSteps::Pass pass = steps.pass(
          page_, settings_.dpiLevel, settings_.ledStatusSent, [&](std::chrono::milliseconds hold) {
            sink_.settingsChanged();
            stopped = !waitFor(hold);
          });
      if (stopped) break;
      sink_.settingsChanged();
      if (!waitFor(pass.wait)) break;
      if (page_.currentPage != kColorPage) break;
    }
  }
  page_.previewRunning = false;
}

}  // namespace qk5
