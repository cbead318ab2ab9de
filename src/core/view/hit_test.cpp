#include "core/view/hit_test.h"

#include <algorithm>
#include <utility>

namespace qk5 {

int32_t hitTest(std::span<const SkinElement> elements, int32_t lastIndex, int32_t x, int32_t y) {
  const int64_t last = std::min<int64_t>(lastIndex, static_cast<int64_t>(elements.size()) - 1);
  for (int64_t i = 0; i <= last; ++i) {
    const SkinElement& e = elements[static_cast<std::size_t>(i)];
    // 64-bit edges: a rectangle reaching past the 32-bit range still ends
    // where its width says.
    if (x >= e.x && int64_t{x} < int64_t{e.x} + e.width && y >= e.y &&
        int64_t{y} < int64_t{e.y} + e.height) {
      return static_cast<int32_t>(i);
    }
  }
  return kNoElement;
}

Repaint onMouseMove(PageState& page, HoverMemory& memory, const SkinLayout& layout, int32_t x,
                    int32_t y) {
  const int32_t mainLast =
      page.currentPage == kMainPage ? kMainHoverLastOnMainPage : kMainHoverLastElsewhere;
  page.mainHover = hitTest(layout.mainElements, mainLast, x, y);
  page.colorHover = hitTest(layout.colorElements, kColorHoverLast, x, y);
  page.advancedHover = hitTest(layout.advancedElements, kAdvancedHoverLast, x, y);

  bool changed = false;
  for (auto [now, previous] : {std::pair{page.mainHover, &memory.previousMain},
                               std::pair{page.colorHover, &memory.previousColor},
                               std::pair{page.advancedHover, &memory.previousAdvanced}}) {
    if (now != *previous) {
      *previous = now;
      changed = true;
    }
  }
  if (!changed) return Repaint::None;
  // On the advanced page only the page region is repainted, so the paint
  // leaves the macro page's child controls alone.
  return page.currentPage == kAdvancedPage ? Repaint::PageRegion : Repaint::Window;
}

}  // namespace qk5
