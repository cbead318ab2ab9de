// Which element lies under the pointer, and what a pointer move must repaint.
// The window forwards every mouse move here; only a change of a hover index
// asks for a repaint.
#pragma once

#include <cstdint>
#include <span>

#include "core/session/page_state.h"
#include "core/skin/skin_layout.h"

namespace qk5 {

// The first element from index 0 up to and including `lastIndex` whose
// rectangle holds (x, y) (left and top edges inside, right and bottom edges
// outside), or kNoElement. Elements of zero width or height are never hit; a
// lastIndex beyond the list is cut to the list.
int32_t hitTest(std::span<const SkinElement> elements, int32_t lastIndex, int32_t x, int32_t y);

// The last index tested of each list: the whole main list on the main page,
// the header row on the other pages; colour 0..4 and advanced 0..37 always.
inline constexpr int32_t kMainHoverLastOnMainPage = 114;
inline constexpr int32_t kMainHoverLastElsewhere = 19;
inline constexpr int32_t kColorHoverLast = 4;
inline constexpr int32_t kAdvancedHoverLast = 37;

// The hover indices whose change was last handled.
struct HoverMemory {
  int32_t previousMain = kNoElement;
  int32_t previousColor = kNoElement;
  int32_t previousAdvanced = kNoElement;
};

// What a pointer move asks of the window: nothing, a repaint of the whole
// window, or (on the advanced page) of the page repaint region only, which
// leaves the macro page's child controls alone.
enum class Repaint : uint8_t { None, Window, PageRegion };

// Updates the three hover indices of `page` for a pointer at (x, y) in client
// coordinates, and `memory`; answers the one repaint the changes need (the up
// to three repaints of one move merged into one).
Repaint onMouseMove(PageState& page, HoverMemory& memory, const SkinLayout& layout, int32_t x,
                    int32_t y);

}  // namespace qk5
