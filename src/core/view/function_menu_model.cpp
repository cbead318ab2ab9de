#include "core/view/function_menu_model.h"

#include <algorithm>
#include <cstddef>

#include "core/config/mouse_settings.h"
#include "core/macro/macro_store.h"
#include "core/skin/skin_elements.h"
#include "core/skin/skin_layout.h"

namespace qk5 {

namespace {

using elements::main::kButtonSlots;

bool isSlot(int32_t slot) {
  return slot >= 0 && kButtonSlots.contains(static_cast<std::size_t>(slot));
}

// The button whose function slot `slot` shows, or -1.
int buttonOfSlot(int32_t slot) {
  return isSlot(slot) ? static_cast<int>(kButtonSlots.offsetOf(static_cast<std::size_t>(slot)))
                      : -1;
}

// Visible height of `rows` rows: one pixel line more than the rows, nothing
// without rows.
int32_t visibleHeight(int32_t rows, int32_t rowHeight) {
  return rows > 0 ? rows * rowHeight + 1 : 0;
}

Rect band(int32_t row, int32_t rowWidth, int32_t rowHeight) {
  return Rect{0, (row - 1) * rowHeight, rowWidth, rowHeight};
}

// The part of `r` above `height` (rows 11 and 12 of the menu reach below its
// visible area; only their visible pixels are copied).
Rect clipToHeight(Rect r, int32_t height) {
  const int32_t bottom = std::min(r.y + r.height, height);
  return Rect{r.x, r.y, r.width, std::max(0, bottom - r.y)};
}

}  // namespace

int32_t rowHitTest(int32_t x, int32_t y, int32_t rowWidth, int32_t rowHeight, int32_t rowCount) {
  if (rowHeight <= 0 || rowCount <= 0 || x < 0 || x >= rowWidth || y < 0) return kNoElement;
  const int64_t row = int64_t{y} / rowHeight + 1;
  return row <= rowCount ? static_cast<int32_t>(row) : kNoElement;
}

bool needsLeftButtonWarning(const MouseSettings& settings, int32_t slot) {
  const int own = buttonOfSlot(slot);
  for (int button = 0; button < kButtonCount; ++button) {
    if (button != own && settings.buttonFunction[button] == kLeftButtonFunction) return false;
  }
  return true;
}

ScreenPoint functionMenuPosition(const SkinLayout& layout, int32_t slot, ScreenPoint window) {
  if (!isSlot(slot)) return window;
  const SkinElement& e = layout.mainElements[static_cast<std::size_t>(slot)];
  return ScreenPoint{window.x + e.x, window.y + e.y + e.height};
}

std::optional<int32_t> submenuRowCount(int32_t menuRow, int32_t userMacroCount) {
  const int32_t rows = subMenuLength(menuRow);
  if (rows == 0) return std::nullopt;
  // The user macro submenu lists the macros there are, up to its rows.
  return menuRow == kUserMacroRow ? std::clamp(userMacroCount, 0, rows) : rows;
}

// --- the menu ---

void FunctionMenuModel::openMenu(int32_t slot, int32_t maskWidth, int32_t maskHeight) {
  menuSlot_ = slot;
  menuOpen_ = true;
  rowWidth_ = std::max(0, maskWidth);
  rowHeight_ = std::max(0, maskHeight) / kMenuRows;
  menuHoverItem_ = kNoElement;
  menuDrawnRow_ = kNoElement;
  menuPressed_ = false;
  submenuOpen_ = false;
  // A choice made in an earlier menu must not close this one.
  closeMenuOnPaint_ = false;
}

bool FunctionMenuModel::closeMenuFromOutside() {
  if (!menuOpen_) return false;
  menuOpen_ = false;
  submenuOpen_ = false;
  menuPressed_ = false;
  submenuPressed_ = false;
  // The windows go now; a paint request still pending from a submenu choice
  // must not close the next menu this click may open.
  closeMenuOnPaint_ = false;
  return true;
}

Rect FunctionMenuModel::menuShape() const {
  return Rect{0, 0, rowWidth_, visibleHeight(kMenuRows, rowHeight_)};
}

bool FunctionMenuModel::menuMouseMove(int32_t x, int32_t y) {
  menuHoverItem_ = rowHitTest(x, y, rowWidth_, rowHeight_, kMenuHitRows);
  if (menuHoverItem_ == menuDrawnRow_) return false;
  menuDrawnRow_ = menuHoverItem_;
  return true;
}

MenuRelease FunctionMenuModel::menuButtonUp(MouseSettings& settings) {
  menuPressed_ = false;
  if (menuHoverItem_ < 1 || menuHoverItem_ > kLastDirectRow) return {};
  const int button = buttonOfSlot(menuSlot_);
  const ButtonFunction code = functionCodeForMenuRow(menuHoverItem_, 0);
  if (button < 0 || code < 0) return {};
  settings.assignButtonFunction(button, code);
  menuOpen_ = false;
  submenuOpen_ = false;
  return MenuRelease{true, true, false};
}

DrawList FunctionMenuModel::composeMenu(const SkinLayout& layout, TextFont font) const {
  const int32_t height = visibleHeight(kMenuRows, rowHeight_);
  DrawList ops;
  ops.push_back(DrawOp::copy(kMenuNormal, Rect{0, 0, rowWidth_, height}));
  if (menuHoverItem_ >= 1 && menuHoverItem_ <= kMenuHitRows) {
    const Rect r = clipToHeight(band(menuHoverItem_, rowWidth_, rowHeight_), height);
    if (!r.empty()) ops.push_back(DrawOp::copy(menuPressed_ ? kMenuDown : kMenuOver, r));
  }
  for (int32_t row = 1; row <= kMenuRows; ++row) {
    ops.push_back(DrawOp::textIn(band(row, rowWidth_, rowHeight_),
                                 layout.functionNames[static_cast<std::size_t>(row)],
                                 row == menuHoverItem_ ? kRed : kWhite, TextPlace::Centred, font));
  }
  return ops;
}

// --- the submenu ---

std::optional<FunctionMenuModel::SubmenuPlacement> FunctionMenuModel::placeSubmenu(
    ScreenPoint menuTopLeft, int32_t submaskWidth, int32_t submaskHeight, int32_t userMacroCount) {
  // Every paint of the menu replaces its submenu: the caller has destroyed the
  // previous window (if any) and shows a new one only when a placement comes back.
  submenuOpen_ = false;
  const std::optional<int32_t> rows = submenuRowCount(menuHoverItem_, userMacroCount);
  if (!rows) return std::nullopt;
  submenuItemCount_ = *rows;
  submenuRowWidth_ = std::max(0, submaskWidth);
  submenuRowHeight_ = std::max(0, submaskHeight) / kSubmenuMaskRows;
  submenuHover_ = kNoElement;
  submenuDrawnRow_ = kNoElement;
  submenuPressed_ = false;
  closeMenuOnPaint_ = false;
  submenuOpen_ = true;

  SubmenuPlacement placement;
  // The submenu's last row ends level with the bottom of the row that opened it.
  placement.position = ScreenPoint{
      menuTopLeft.x + rowWidth_, menuTopLeft.y + (menuHoverItem_ - submenuItemCount_) * rowHeight_};
  placement.rowCount = submenuItemCount_;
  if (submenuItemCount_ > 0) {
    placement.shape =
        Rect{0, 0, submenuRowWidth_, visibleHeight(submenuItemCount_, submenuRowHeight_)};
  }
  return placement;
}

bool FunctionMenuModel::submenuMouseMove(int32_t x, int32_t y) {
  submenuHover_ = rowHitTest(x, y, submenuRowWidth_, submenuRowHeight_, submenuItemCount_);
  if (submenuHover_ == submenuDrawnRow_) return false;
  submenuDrawnRow_ = submenuHover_;
  return true;
}

MenuRelease FunctionMenuModel::submenuButtonUp(MouseSettings& settings) {
  submenuPressed_ = false;
  if (submenuHover_ == kNoElement) return {};
  const ButtonFunction code = functionCodeForMenuRow(menuHoverItem_, submenuHover_);
  const int button = buttonOfSlot(menuSlot_);
  // A row that maps to no code (the menu row under the pointer changed
  // meanwhile) assigns nothing rather than repeating an earlier choice.
  if (code < 0 || button < 0) return {};
  settings.assignButtonFunction(button, code);
  closeMenuOnPaint_ = true;
  return MenuRelease{true, false, true};
}

DrawList FunctionMenuModel::composeSubmenu(const SkinLayout& layout, const MacroStore& macros,
                                           TextFont font) const {
  const std::vector<std::u16string> macroNames = macros.read([](const MacroContents& m) {
    std::vector<std::u16string> names;
    for (int i = 0; i < m.user.count && i < kMacroSlots; ++i) names.push_back(nameOf(m.user.at(i)));
    return names;
  });
  const UserMacroNameLookup macroName = [&macroNames](int slot) {
    return slot >= 0 && static_cast<std::size_t>(slot) < macroNames.size()
               ? macroNames[static_cast<std::size_t>(slot)]
               : std::u16string{};
  };

  DrawList ops;
  ops.push_back(DrawOp::copy(
      kSubmenuNormal,
      Rect{0, 0, submenuRowWidth_, visibleHeight(submenuItemCount_, submenuRowHeight_)}));
  if (submenuHover_ >= 1 && submenuHover_ <= submenuItemCount_) {
    ops.push_back(DrawOp::copy(submenuPressed_ ? kSubmenuDown : kSubmenuOver,
                               band(submenuHover_, submenuRowWidth_, submenuRowHeight_)));
  }
  for (int32_t row = 1; row <= submenuItemCount_; ++row) {
    const ButtonFunction code = functionCodeForMenuRow(menuHoverItem_, row);
    ops.push_back(DrawOp::textIn(band(row, submenuRowWidth_, submenuRowHeight_),
                                 functionName(code, layout.functionNames, macroName),
                                 row == submenuHover_ ? kRed : kWhite, TextPlace::Centred, font));
  }
  return ops;
}

bool FunctionMenuModel::takeCloseMenuOnPaint() {
  if (!closeMenuOnPaint_) return false;
  closeMenuOnPaint_ = false;
  // The paint destroys the menu window, and with it the submenu.
  menuOpen_ = false;
  return true;
}

}  // namespace qk5
