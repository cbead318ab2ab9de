// The button slots' function menus: the ten-row menu under a slot, the
// submenu that pointing at rows 7..10 opens beside it, which row is hit, what
// a release assigns, where each window goes and what it shows. The window
// classes only show, move and shape the windows and forward the events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/button_function.h"
#include "core/session/page_state.h"
#include "core/skin/skin_pictures.h"
#include "core/view/draw_ops.h"

namespace qk5 {

struct MouseSettings;
struct SkinLayout;
class MacroStore;

inline constexpr int32_t kMenuHitRows = 12;  // rows tested in the menu

// The first row 1..rowCount whose band [(r-1)h, rh) x [0, rowWidth) holds
// the point, or kNoElement.
int32_t rowHitTest(int32_t x, int32_t y, int32_t rowWidth, int32_t rowHeight, int32_t rowCount);

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Whether opening the menu of slot element `slot` (25..30) must first ask:
// no button other than slot - 25 carries the left-button function.
bool needsLeftButtonWarning(const MouseSettings& settings, int32_t slot);

// The slot's lower left corner on the screen, given the main window's top left.
ScreenPoint functionMenuPosition(const SkinLayout& layout, int32_t slot, ScreenPoint window);

// Rows of the submenu that menu row `menuRow` opens: 7 -> 6, 8 -> 10,
// 10 -> 8, 9 -> the user macro count; nothing for another row.
std::optional<int32_t> submenuRowCount(int32_t menuRow, int32_t userMacroCount);

// What a release in a window asks the window classes to do.
struct MenuRelease {
  bool assigned = false;      // a code went to a button
  bool closeMenu = false;     // destroy the menu (and its submenu) now
  bool closeSubmenu = false;  // the submenu's release: the main window's next
                              // paint closes the menu, then the submenu goes
};

// The state of both windows, living as long as the program.
class FunctionMenuModel {
 public:
  // --- the menu ---
  // After the warning (if any) said yes: remembers the slot, marks the menu
  // open and its rows unhovered. rowWidth and rowHeight come from the menu
  // mask (height / 10); without a mask both are 0 and nothing is hit.
  void openMenu(int32_t slot, int32_t maskWidth, int32_t maskHeight);
  bool menuOpen() const { return menuOpen_; }
  // The main page's next button-down closes an open menu: the caller destroys
  // the windows when this answers true.
  bool closeMenuFromOutside();
  int32_t slot() const { return menuSlot_; }
  int32_t rowWidth() const { return rowWidth_; }
  int32_t rowHeight() const { return rowHeight_; }
  Rect menuShape() const;  // (0, 0, rowWidth, 10 x rowHeight + 1)
  int32_t menuHoverItem() const { return menuHoverItem_; }

  // Pointer at (x, y) in the menu's client coordinates; true when the menu
  // must be repainted (the row under the pointer changed).
  bool menuMouseMove(int32_t x, int32_t y);
  void menuButtonDown() { menuPressed_ = true; }
  // Rows 1..6 assign their code and close the menu.
  MenuRelease menuButtonUp(MouseSettings& settings);

  // Texts and pictures of the menu: rows 1..10 are functionNames 1..10.
  DrawList composeMenu(const SkinLayout& layout, TextFont font) const;

  // --- the submenu, rebuilt after every paint of the menu ---
  // Where the submenu goes after the menu was painted at `menuTopLeft`
  // (screen), or nothing when the hovered row opens none. Sets the
  // submenu's row count and clears its hover, pressed flag and
  // closeMenuOnPaint.
  struct SubmenuPlacement {
    ScreenPoint position;
    int32_t rowCount = 0;
    Rect shape;  // empty when there are no rows
  };
  std::optional<SubmenuPlacement> placeSubmenu(ScreenPoint menuTopLeft, int32_t submaskWidth,
                                               int32_t submaskHeight, int32_t userMacroCount);
  bool submenuOpen() const { return submenuOpen_; }
  void submenuClosed() { submenuOpen_ = false; }

  bool submenuMouseMove(int32_t x, int32_t y);
  void submenuButtonDown() { submenuPressed_ = true; }
  // A row assigns 10/20/40/30 + row for menu rows 7/8/9/10.
  MenuRelease submenuButtonUp(MouseSettings& settings);
  DrawList composeSubmenu(const SkinLayout& layout, const MacroStore& macros, TextFont font) const;

  // The main window's paint consumes this: true once after a submenu choice.
  bool takeCloseMenuOnPaint();

 private:
  int32_t menuSlot_ = 0;
  bool menuOpen_ = false;
  int32_t menuHoverItem_ = kNoElement;
  int32_t menuDrawnRow_ = kNoElement;
  bool menuPressed_ = false;
  int32_t rowWidth_ = 0;
  int32_t rowHeight_ = 0;

  bool submenuOpen_ = false;
  int32_t submenuItemCount_ = 0;
  int32_t submenuRowWidth_ = 0;
  int32_t submenuRowHeight_ = 0;
  int32_t submenuHover_ = kNoElement;
  int32_t submenuDrawnRow_ = kNoElement;
  bool submenuPressed_ = false;
  bool closeMenuOnPaint_ = false;
};

}  // namespace qk5
