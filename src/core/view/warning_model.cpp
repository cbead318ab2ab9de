/*
 * Keeps one hovered answer that decides both what the warning window paints and what a button
 * release returns. mouseMove() sets it from the layout's two button rectangles; buttonUp() and
 * compose() read it without hit-testing again. open() clears it, so a reused model starts without
 * the previous hover.
 */
#include "core/view/warning_model.h"

#include <cstddef>

#include "core/skin/skin_elements.h"
#include "core/skin/skin_layout.h"

namespace qk5 {

namespace {

Rect rectOf(const SkinElement& e) {
  return Rect{e.x, e.y, e.width, e.height};
}

// The layout element of an answer (1 confirm, 2 cancel).
std::size_t elementOf(int32_t answer) {
  // Anything but 1 maps to the cancel button, so compose() checks isAnswer() first.
  return answer == kWarningConfirm ? elements::warning::kConfirmButton
                                   : elements::warning::kCancelButton;
}

bool isAnswer(int32_t hover) {
  return hover == kWarningConfirm || hover == kWarningCancel;
}

}  // namespace

void WarningModel::open() {
  hover_ = kNoElement;
  drawn_ = kNoElement;
}

bool WarningModel::mouseMove(const SkinLayout& layout, int32_t x, int32_t y) {
  const auto& e = layout.warningElements;
  if (rectOf(e[elements::warning::kConfirmButton]).contains(x, y)) {
    hover_ = kWarningConfirm;
  } else if (rectOf(e[elements::warning::kCancelButton]).contains(x, y)) {
    hover_ = kWarningCancel;
  } else {
    hover_ = kNoElement;
  }
  // drawn_ is the hover last reported for repainting: moving from confirm to cancel returns true
  // once, and further moves within cancel return false.
  if (hover_ == drawn_) return false;
  drawn_ = hover_;
  return true;
}

std::optional<int> WarningModel::buttonUp() const {
  if (isAnswer(hover_)) return hover_;
  return std::nullopt;
}

DrawList WarningModel::compose(const SkinLayout& layout, int32_t width, int32_t height,
                               TextFont font) const {
  DrawList ops;
  ops.push_back(DrawOp::copy(kWarningNormal, Rect{0, 0, width, height}));
  if (isAnswer(hover_)) {
    ops.push_back(DrawOp::copy(kWarningOver, rectOf(layout.warningElements[elementOf(hover_)])));
  }
  for (std::size_t i : {elements::warning::kConfirmButton, elements::warning::kCancelButton,
                        elements::warning::kMessage}) {
    const SkinElement& e = layout.warningElements[i];
    ops.push_back(DrawOp::textIn(rectOf(e), e.label, kRed, TextPlace::Centred, font));
  }
  return ops;
}

}  // namespace qk5
