// The left-button warning: a modal card with a message and two drawn buttons,
// answering 1 (confirm) or 2 (cancel) only when the button is released over
// one of them.
#pragma once

#include <cstdint>
#include <optional>

#include "core/session/page_state.h"
#include "core/skin/skin_pictures.h"
#include "core/view/draw_ops.h"

namespace qk5 {

struct SkinLayout;

inline constexpr int kWarningConfirm = 1;
inline constexpr int kWarningCancel = 2;

class WarningModel {
 public:
  // Each opening starts with no button under the pointer.
  void open();
  int32_t hover() const { return hover_; }
  // True when the window must be repainted.
  bool mouseMove(const SkinLayout& layout, int32_t x, int32_t y);
  // The answer that ends the window, or nothing (the window stays).
  std::optional<int> buttonUp() const;
  // The window's picture, the hovered button from the over picture, and the
  // three labels in red, centred.
  DrawList compose(const SkinLayout& layout, int32_t width, int32_t height, TextFont font) const;

 private:
  int32_t hover_ = kNoElement;
  int32_t drawn_ = kNoElement;
};

// Whether a pixel of a mask picture stays part of its window: any of red,
// green and blue at 100 or below. (All three above 100 cut it out.)
constexpr bool maskPixelKept(uint8_t r, uint8_t g, uint8_t b) {
  return r <= 100 || g <= 100 || b <= 100;
}

}  // namespace qk5
