// The program's four popup menus as data (the step menus 154 and 161, the tray
// menus 157 and 162), the depth-first walk that turns a menu tree into its
// owner-drawn entries, and how an entry is measured and drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/language.h"
#include "core/view/draw_ops.h"

namespace qk5 {

inline constexpr int kStepMenuEnglish = 154;
inline constexpr int kTrayMenuEnglish = 157;
inline constexpr int kStepMenuChinese = 161;
inline constexpr int kTrayMenuChinese = 162;

inline constexpr int32_t kSubmenuCommand = -1;  // the item opens a submenu
inline constexpr int32_t kSeparatorCommand = 0;

// Tray menu commands.
inline constexpr int32_t kExitDriverEnglish = 32800;
inline constexpr int32_t kShowWindowEnglish = 32801;
inline constexpr int32_t kShowWindowChinese = 32837;
inline constexpr int32_t kExitDriverChinese = 32838;

// The step menu's command ids (English menu 154 / Chinese menu 161).
namespace step_command {
inline constexpr int32_t kBeforeLeftDownEnglish = 32802;  // .. 32807: L down/up, R, M
inline constexpr int32_t kAfterLeftDownEnglish = 32809;   // .. 32814
inline constexpr int32_t kModifyDelayEnglish = 32780;
inline constexpr int32_t kDeleteEnglish = 32781;
inline constexpr int32_t kBeforeLeftDownChinese = 32817;
inline constexpr int32_t kBeforeLeftUpChinese = 32818;
inline constexpr int32_t kBeforeRightDownChinese = 32820;
inline constexpr int32_t kBeforeRightUpChinese = 32821;
inline constexpr int32_t kBeforeMiddleDownChinese = 32823;
inline constexpr int32_t kBeforeMiddleUpChinese = 32824;
inline constexpr int32_t kAfterLeftDownChinese = 32829;  // .. 32834
inline constexpr int32_t kModifyDelayChinese = 32835;
inline constexpr int32_t kDeleteChinese = 32836;
inline constexpr int32_t kInsertMoveUpChinese = 32841;
inline constexpr int32_t kInsertMoveDownChinese = 32842;
inline constexpr int32_t kInsertMoveLeftChinese = 32843;
inline constexpr int32_t kInsertMoveRightChinese = 32844;
inline constexpr int32_t kModifyMoveChinese = 32847;
}  // namespace step_command

// What a menu item does: the program's own command vocabulary. The menu
// resources keep the resource ids their items had in the Windows program (both
// languages' menus carry their own ids); menuCommandOf is the one place that
// translates them.
enum class MenuCommand : uint8_t {
  ShowWindow,
  ExitDriver,
  InsertBeforeLeftDown,
  InsertBeforeLeftUp,
  InsertBeforeRightDown,
  InsertBeforeRightUp,
  InsertBeforeMiddleDown,
  InsertBeforeMiddleUp,
  InsertAfterLeftDown,
  InsertAfterLeftUp,
  InsertAfterRightDown,
  InsertAfterRightUp,
  InsertAfterMiddleDown,
  InsertAfterMiddleUp,
  InsertMoveUp,
  InsertMoveDown,
  InsertMoveLeft,
  InsertMoveRight,
  ModifyDelay,
  ModifyMove,
  Delete,
};

// The command of a menu item's id; nothing for a separator, a submenu item or
// an id no menu carries.
std::optional<MenuCommand> menuCommandOf(int32_t id);

struct MenuItem {
  std::u16string text;  // exactly as the menu shows it, trailing blanks included
  int32_t command = kSeparatorCommand;
  std::vector<MenuItem> children;  // a submenu's items; command is kSubmenuCommand
};

// A menu resource: its menu bar's items (the popped-up menu is the first
// item's submenu). Nothing for an unknown number.
const std::vector<MenuItem>* menuResource(int number);
int stepMenuNumber(Language language);  // 161 Chinese, 154 English
int trayMenuNumber(Language language);  // 162 Chinese, 157 English

// One converted item.
struct MenuEntry {
  std::u16string text;
  int32_t command = kSeparatorCommand;
  bool operator==(const MenuEntry&) const = default;
};

// At most this many entries per menu tree, the menu bar's items included.
inline constexpr std::size_t kMenuEntryCapacity = 30;

// The entries of a tree, depth first in display order (each submenu right
// after the item that opens it). Nothing when the tree has more entries than
// the capacity: such a menu is refused, never cut.
std::optional<std::vector<MenuEntry>> walkMenu(const std::vector<MenuItem>& bar);

// Width 8 per UTF-16 code unit of the text (trailing blanks included); height
// 20, 1 for a separator.
struct MenuItemSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const MenuItemSize&) const = default;
};
MenuItemSize measureMenuItem(const MenuEntry& entry);

// The look of one entry in `rect`: a separator is a one-pixel frame (left edge
// 25 pixels in; red top and left, blue bottom and right); another item is flat
// RGB(0, 120, 153) or, selected, a one-pixel frame around a blue-to-cyan
// gradient of one line per row; then its text in white, 10 pixels from the
// left, vertically centred.
DrawList drawMenuItem(const MenuEntry& entry, Rect rect, bool selected, TextFont font);

}  // namespace qk5
