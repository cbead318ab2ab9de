// The interface state of the main window: the page shown, the element under
// the pointer on each page, the held left button and the LED preview.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/relaxed_atomic.h"

namespace qk5 {

// The index meaning "nothing" in every hover index, hit test and menu row.
inline constexpr int32_t kNoElement = 255;

enum Page : uint8_t { kMainPage = 0, kAdvancedPage = 1, kColorPage = 2 };

struct PageState {
  // Read by the LED preview worker.
  RelaxedAtomic<uint8_t> currentPage{kMainPage};
  int32_t mainHover = kNoElement;
  int32_t colorHover = kNoElement;
  int32_t advancedHover = kNoElement;
  bool buttonHeld = false;  // went down over an element, not yet released
  // Written by the LED preview worker while the main thread paints.
  std::atomic<int32_t> previewColor{0};  // DPI level whose colour the preview shows
  std::atomic<bool> previewGray{false};  // the unlit mouse
  std::atomic<bool> previewRunning{false};
};

}  // namespace qk5
