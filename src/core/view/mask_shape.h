// The shape a mask picture gives its window, built row by row while the
// picture is decoded, so that the picture itself is never held whole: the
// window's shape needs only which pixels stay (maskPixelKept).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/view/draw_ops.h"

namespace qk5 {

class MaskShape {
 public:
  // The next row, top to bottom: `width` pixels of three bytes each (red,
  // green, blue). Every row of a picture has the same width.
  void addRow(const uint8_t* rgb, int32_t width);

  // The kept pixels as bands of rectangles, in the order a window-system
  // region keeps them: sorted by top, then by left; the rectangles of a band
  // share their top and height; no two of a band touch side by side; a run
  // of rows with the same kept spans is one band.
  const std::vector<Rect>& rects() const { return rects_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  std::vector<Rect> rects_;
  // The kept spans [begin, end) of the last row, and where its band starts
  // in rects_ (its rectangles run to the end of rects_).
  std::vector<std::pair<int32_t, int32_t>> lastSpans_;
  std::vector<std::pair<int32_t, int32_t>> spans_;
  std::size_t bandStart_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace qk5
