// The colour page's preview of the mouse's light: a worker thread that
// alternates the preview between the unlit mouse and the level colours (DPI
// level changes shown for 2000 ms), steady in LED modes 2 and 3, and asks the
// window to repaint after each change. It runs only while the colour page is
// shown and ends by itself within one wait after the page is left.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/device/hid_bus.h"

namespace qk5 {

class ChangeSink;
struct MouseSettings;
struct PageState;

inline constexpr auto kPreviewLevelHold = std::chrono::milliseconds(2000);
inline constexpr auto kPreviewWaitMode1 = std::chrono::milliseconds(800);
inline constexpr auto kPreviewWaitOther = std::chrono::milliseconds(1200);

// One pass of the preview's loop, without threads or clocks.
class LedPreviewSteps {
 public:
  // Start: previewColor = dpiLevel, remembered as the last level.
  void begin(PageState& page, int32_t dpiLevel);
  // Called inside a pass after a DPI level change has been shown: the caller
  // requests a repaint and waits `hold` (kPreviewLevelHold) before the pass
  // goes on.
  using HoldFn = std::function<void(std::chrono::milliseconds hold)>;
  // Waits that one pass asks for, in order: the 2000 ms hold after a level
  // change (when it happened; made through `onHold`) and then the regular
  // wait, which the caller makes after its own repaint request; `repaints` is
  // the number of repaint requests the pass asks for, both counted. Reads
  // `dpiLevel` and `ledStatusSent` once.
  struct Pass {
    std::optional<std::chrono::milliseconds> hold;
    std::chrono::milliseconds wait{0};
    int repaints = 0;
  };
  Pass pass(PageState& page, int32_t dpiLevel, uint8_t ledStatusSent, const HoldFn& onHold = {});

 private:
  int32_t lastLevel_ = 0;
};

// The worker. start() does nothing while one runs (previewRunning set).
class LedPreview {
 public:
  LedPreview(PageState& page, const MouseSettings& settings, ChangeSink& sink,
             Clock& clock = steadyClock());
  ~LedPreview();  // stops and joins a running worker
  LedPreview(const LedPreview&) = delete;
  LedPreview& operator=(const LedPreview&) = delete;

  // Called on entering the colour page; sets previewRunning itself (the
  // caller does not), and the worker clears it when it ends.
  void start();
  // Ends a running worker at once (program end).
  void stop();

 private:
  void run(std::stop_token stop);  // the worker thread's body

  PageState& page_;
  const MouseSettings& settings_;
  ChangeSink& sink_;
  Clock& clock_;
  std::jthread worker_;
};

}  // namespace qk5
