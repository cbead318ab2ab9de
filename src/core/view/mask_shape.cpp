/*
 * Turns each pixel row into spans of kept pixels and merges consecutive rows with equal spans into
 * one band of rectangles.
 */
#include "core/view/mask_shape.h"

#include "core/view/warning_model.h"

namespace qk5 {

void MaskShape::addRow(const uint8_t* rgb, int32_t width) {
  const int32_t y = height_++;
  width_ = width;
  spans_.clear();
  for (int32_t x = 0; x < width;) {
    while (x < width && !maskPixelKept(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2])) ++x;
    const int32_t begin = x;
    while (x < width && maskPixelKept(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2])) ++x;
    if (x > begin) spans_.emplace_back(begin, x);
  }
  // The same spans as the row above: its band grows by this row.
  if (!spans_.empty() && spans_ == lastSpans_) {
    for (std::size_t i = bandStart_; i < rects_.size(); ++i) ++rects_[i].height;
    return;
  }
  bandStart_ = rects_.size();
  for (const auto& [begin, end] : spans_) rects_.push_back(Rect{begin, y, end - begin, 1});
  // Empty rows are remembered too, so equal spans on both sides of a blank row form two bands, not
  // one.
  lastSpans_.swap(spans_);
}

}  // namespace qk5
