// What a window shows, as a list of plain drawing steps computed by the core
// and carried out by one thin painter: copy a rectangle of a skin picture,
// fill a rectangle, draw a text in a rectangle. The first step of a page or
// menu is the copy of its whole canvas picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/language.h"

namespace qk5 {

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const Rect&) const = default;
  bool empty() const { return width <= 0 || height <= 0; }
  bool contains(int32_t px, int32_t py) const {
    return px >= x && py >= y && int64_t{px} < int64_t{x} + width &&
           int64_t{py} < int64_t{y} + height;
  }
};

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kRed{255, 0, 0};

// Where a text goes in its rectangle. Centred: x = left + (width - text width)
// / 2, y = top + (height - text height) / 2, the divisions truncating toward
// zero (a text wider than its rectangle starts left of it). LeftCentred: x =
// left + 5, y centred as above. MenuItem: x = left + 10, y centred (the
// owner-drawn popup menus).
enum class TextPlace : uint8_t { Centred, LeftCentred, MenuItem };

// The font of a text: each language has its own.
enum class TextFont : uint8_t { English, Chinese };
inline constexpr TextFont fontOf(Language language) {
  return language == Language::English ? TextFont::English : TextFont::Chinese;
}

struct DrawOp {
  enum class Kind : uint8_t { Copy, Fill, Text };
  Kind kind = Kind::Copy;
  // Copy: a file of the skins folder ("main_down.jpg"); its rectangle `source`
  // goes pixel for pixel to `target`. Nothing is drawn when the picture is
  // missing or the rectangle lies outside it.
  std::string picture;
  Rect source;
  Rect target;  // Copy, Fill, Text
  Rgb color;    // Fill, Text
  std::u16string text;
  TextPlace place = TextPlace::Centred;
  TextFont font = TextFont::English;

  bool operator==(const DrawOp&) const = default;

  static DrawOp copy(std::string picture, Rect rect) {
    return copy(std::move(picture), rect, rect);
  }
  static DrawOp copy(std::string picture, Rect source, Rect target) {
    DrawOp op;
    op.kind = Kind::Copy;
    op.picture = std::move(picture);
    op.source = source;
    op.target = target;
    return op;
  }
  static DrawOp fill(Rect rect, Rgb color) {
    DrawOp op;
    op.kind = Kind::Fill;
    op.target = rect;
    op.color = color;
    return op;
  }
  static DrawOp textIn(Rect rect, std::u16string text, Rgb color, TextPlace place, TextFont font) {
    DrawOp op;
    op.kind = Kind::Text;
    op.target = rect;
    op.text = std::move(text);
    op.color = color;
    op.place = place;
    op.font = font;
    return op;
  }
};

using DrawList = std::vector<DrawOp>;

// The top-left corner of a text of the given extent placed in `rect`.
struct TextOrigin {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const TextOrigin&) const = default;
};
// Computed wide and cut to 32 bits: a layout file may place an element at the
// edge of the range.
inline TextOrigin textOrigin(const Rect& rect, TextPlace place, int32_t textWidth,
                             int32_t textHeight) {
  auto cut = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  const int32_t y = cut(rect.y + (int64_t{rect.height} - textHeight) / 2);
  if (place == TextPlace::LeftCentred) return {cut(int64_t{rect.x} + 5), y};
  if (place == TextPlace::MenuItem) return {cut(int64_t{rect.x} + 10), y};
  return {cut(rect.x + (int64_t{rect.width} - textWidth) / 2), y};
}

}  // namespace qk5
