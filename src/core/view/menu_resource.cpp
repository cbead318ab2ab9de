/*
 * Builds the program's popup menus as fixed trees and supplies what is needed to show them as
 * owner-drawn items. A language selects a menu number, menuResource gives the tree for it, and
 * walkMenu flattens that tree into a list of entries. Each entry can then be measured and turned
 * into drawing operations on its own, without the tree. In the other direction, menuCommandOf
 * translates the id of an item into a command that is the same for both languages.
 */
#include "core/view/menu_resource.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace qk5 {

namespace {

// Makes a leaf item. Its id also needs a row in commandIds, or menuCommandOf will answer nothing
// for it.
MenuItem command(std::u16string text, int32_t id) {
  return MenuItem{std::move(text), id, {}};
}

// The id is the submenu marker, which has no row in commandIds, so an item that only opens a
// submenu never translates to a command.
MenuItem submenu(std::u16string text, std::vector<MenuItem> children) {
  return MenuItem{std::move(text), kSubmenuCommand, std::move(children)};
}

// The step menus hold no separators: the English tree walks to 23 entries
// (the bar item, 10 per insert group, delay and delete) and the Chinese one to
// exactly the capacity of 30 (the bar item, 10 + 10 for the insert groups, 3
// each for the vertical and horizontal corrections, then the move distance,
// delay and delete items). A single separator would already push the Chinese
// tree past the capacity.
std::vector<MenuItem> buildStepMenuEnglish() {
  // Needs a block of six consecutive ids: first = 32809 gives 32809 and 32810 for the left button,
  // up to 32814 for Up of the middle one. The rows of commandIds repeat the same offsets, so both
  // must change together.
  auto group = [](int32_t first) {
    // Down/Up of the left, right and middle button; ids run on without gaps.
    return std::vector<MenuItem>{
        submenu(u"Left Button", {command(u"Down ", first), command(u"Up", first + 1)}),
        submenu(u"Right Button", {command(u"Down", first + 2), command(u"Up", first + 3)}),
        submenu(u"Mid Button", {command(u"Down", first + 4), command(u"Up", first + 5)}),
    };
  };
  return {
      submenu(u"MENU_CN", {
                              submenu(u"Add Forward", group(step_command::kBeforeLeftDownEnglish)),
                              submenu(u"Add Backward", group(step_command::kAfterLeftDownEnglish)),
                              command(u"Modify Delay", step_command::kModifyDelayEnglish),
                              command(u"Delete", step_command::kDeleteEnglish),
                          })};
}

// The English group helper does not fit here, because the ids of the first insert group have gaps
// (32817, 32818, 32820, 32821, 32823, 32824) and are named one by one. The second group does run
// on, from 32829 to 32834, and is written as offsets. The move corrections exist in this tree
// only.
std::vector<MenuItem> buildStepMenuChinese() {
  // The blanks after several texts widen their items; their counts differ
  // between the two insert groups.
  return {submenu(
      u"插入菜单",
      {
          submenu(
              u"项前插入    ",
              {
                  submenu(u"左键    ", {command(u"向下    ", step_command::kBeforeLeftDownChinese),
                                        command(u"向上", step_command::kBeforeLeftUpChinese)}),
                  submenu(u"右键", {command(u"向下    ", step_command::kBeforeRightDownChinese),
                                    command(u"向上", step_command::kBeforeRightUpChinese)}),
                  submenu(u"中键", {command(u"向下    ", step_command::kBeforeMiddleDownChinese),
                                    command(u"向上", step_command::kBeforeMiddleUpChinese)}),
              }),
          submenu(
              u"项后插入",
              {
                  submenu(u"左键   ", {command(u"向下  ", step_command::kAfterLeftDownChinese),
                                       command(u"向上", step_command::kAfterLeftDownChinese + 1)}),
                  submenu(u"右键   ", {command(u"向下   ", step_command::kAfterLeftDownChinese + 2),
                                       command(u"向上", step_command::kAfterLeftDownChinese + 3)}),
                  submenu(u"中键   ", {command(u"向下   ", step_command::kAfterLeftDownChinese + 4),
                                       command(u"向上", step_command::kAfterLeftDownChinese + 5)}),
              }),
          submenu(u"弹道垂直修正      ",
                  {command(u"插入Y上移量   ", step_command::kInsertMoveUpChinese),
                   command(u"插入Y下移量", step_command::kInsertMoveDownChinese)}),
          submenu(u"弹道水平修正  ",
                  {command(u"插入X左移量   ", step_command::kInsertMoveLeftChinese),
                   command(u"插入X右移量", step_command::kInsertMoveRightChinese)}),
          command(u"修改弹道数值", step_command::kModifyMoveChinese),
          command(u"修改延迟", step_command::kModifyDelayChinese),
          command(u"删除", step_command::kDeleteChinese),
      })};
}

std::vector<MenuItem> buildTrayMenuEnglish() {
  return {submenu(u"Menu_Tray", {command(u"Show Window", kShowWindowEnglish),
                                 command(u"Exit Driver", kExitDriverEnglish)})};
}

// The ids stand in the opposite order to the English ones: here Show is 32837 and Exit 32838,
// there Exit is 32800 and Show 32801. No fixed offset leads from one language to the other.
std::vector<MenuItem> buildTrayMenuChinese() {
  return {submenu(u"托盘菜单", {command(u"显示窗口   ", kShowWindowChinese),
                                command(u"关闭驱动", kExitDriverChinese)})};
}

// Either sign is enough. An item with children counts as a submenu whatever its command says, and
// an item marked as a submenu but without children gives just its own entry.
bool opensSubmenu(const MenuItem& item) {
  return item.command == kSubmenuCommand || !item.children.empty();
}

// Appends the items of one menu and, right after each submenu item, its
// submenu's entries. Stops with false as soon as the capacity is exceeded, so
// the recursion never goes deeper than the capacity.
bool walkInto(const std::vector<MenuItem>& items, std::vector<MenuEntry>& entries) {
  for (const MenuItem& item : items) {
    // Tested before the append, so a tree of exactly 30 entries passes and the 31st makes the walk
    // fail. The entries gathered until then stay in the vector, and walkMenu throws them away.
    if (entries.size() >= kMenuEntryCapacity) return false;
    const bool sub = opensSubmenu(item);
    // The parent is appended before the descent, which puts it directly ahead of its children. Its
    // command is replaced by the submenu marker, so readers of the entry need not look at the
    // tree.
    entries.push_back(MenuEntry{item.text, sub ? kSubmenuCommand : item.command});
    if (sub && !walkInto(item.children, entries)) return false;
  }
  return true;
}

constexpr Rgb kItemBackground{0, 120, 153};
// Red and blue are equal at both ends, so only green changes from row to row.
constexpr Rgb kGradientTop{0, 0, 255};
constexpr Rgb kGradientBottom{0, 255, 255};
constexpr Rgb kSeparatorLight{255, 0, 0};
constexpr Rgb kSeparatorDark{0, 0, 255};
constexpr Rgb kFramePen{0, 0, 0};
constexpr int32_t kSeparatorIndent = 25;

// Drops the sides of a frame that shrink to nothing, such as the left side of a separator one
// pixel high, whose height comes out as 0.
void fillIfVisible(DrawList& ops, Rect rect, Rgb color) {
  if (!rect.empty()) ops.push_back(DrawOp::fill(rect, color));
}

// A one-pixel raised frame: top and left in `light`, then right and bottom in
// `dark` (drawn last, so they win where they overlap the light sides).
void frame3d(DrawList& ops, Rect r, Rgb light, Rgb dark) {
  fillIfVisible(ops, Rect{r.x, r.y, r.width - 1, 1}, light);
  fillIfVisible(ops, Rect{r.x, r.y, 1, r.height - 1}, light);
  fillIfVisible(ops, Rect{r.x + r.width - 1, r.y, 1, r.height}, dark);
  // In a separator of the measured height 1, this side lies on the same row as the top one. For a
  // width of 100, the 99 light pixels are painted first and the 100 dark ones then cover them.
  fillIfVisible(ops, Rect{r.x, r.y + r.height - 1, r.width, 1}, dark);
}

// The highlighted item's frame: a plain one-pixel rectangle in the pen colour.
void frame(DrawList& ops, Rect r, Rgb pen) {
  fillIfVisible(ops, Rect{r.x, r.y, r.width, 1}, pen);
  fillIfVisible(ops, Rect{r.x, r.y + r.height - 1, r.width, 1}, pen);
  // The vertical sides leave out the first and last row, which the horizontal ones already cover.
  // An item 20 pixels high gets sides of 18.
  fillIfVisible(ops, Rect{r.x, r.y + 1, 1, r.height - 2}, pen);
  fillIfVisible(ops, Rect{r.x + r.width - 1, r.y + 1, 1, r.height - 2}, pen);
}

// The step of one colour channel per row: the whole change divided by the
// number of rows, truncated toward zero.
int32_t channelStep(uint8_t from, uint8_t to, int32_t rows) {
  // rows must not be 0; gradient makes sure of that. From 0 to 255 over 18 rows the quotient is
  // 14.17 and the step 14, so the last row reaches 14 * 17 = 238 and not the full 255.
  return static_cast<int32_t>((static_cast<double>(to) - static_cast<double>(from)) / rows);
}

uint8_t channelAt(uint8_t from, int32_t step, int32_t row) {
  // Because the step is truncated toward zero, the sum stays between the two end values for every
  // row of the gradient, and the mask changes nothing there.
  return static_cast<uint8_t>((from + step * row) & 0xFF);
}

// One line per pixel row of `inner`, blue on the first row toward cyan.
void gradient(DrawList& ops, Rect inner) {
  // This return also keeps channelStep from dividing by a height of 0.
  if (inner.empty()) return;
  const int32_t stepR = channelStep(kGradientTop.r, kGradientBottom.r, inner.height);
  const int32_t stepG = channelStep(kGradientTop.g, kGradientBottom.g, inner.height);
  const int32_t stepB = channelStep(kGradientTop.b, kGradientBottom.b, inner.height);
  for (int32_t row = 0; row < inner.height; ++row) {
    const Rgb color{channelAt(kGradientTop.r, stepR, row), channelAt(kGradientTop.g, stepG, row),
                    channelAt(kGradientTop.b, stepB, row)};
    ops.push_back(DrawOp::fill(Rect{inner.x, inner.y + row, inner.width, 1}, color));
  }
}

struct CommandId {
  int32_t id;
  MenuCommand command;
};

// One row per leaf item of the four trees. Commands repeat because each language has its own id
// for them, but the ids are all different, so the order of the rows does not matter. The step rows
// use the same constants and offsets as the builders above.
constexpr CommandId commandIds[] = {
    {kShowWindowEnglish, MenuCommand::ShowWindow},
    {kShowWindowChinese, MenuCommand::ShowWindow},
    {kExitDriverEnglish, MenuCommand::ExitDriver},
    {kExitDriverChinese, MenuCommand::ExitDriver},
    {step_command::kBeforeLeftDownEnglish, MenuCommand::InsertBeforeLeftDown},
    {step_command::kBeforeLeftDownEnglish + 1, MenuCommand::InsertBeforeLeftUp},
    {step_command::kBeforeLeftDownEnglish + 2, MenuCommand::InsertBeforeRightDown},
    {step_command::kBeforeLeftDownEnglish + 3, MenuCommand::InsertBeforeRightUp},
    {step_command::kBeforeLeftDownEnglish + 4, MenuCommand::InsertBeforeMiddleDown},
    {step_command::kBeforeLeftDownEnglish + 5, MenuCommand::InsertBeforeMiddleUp},
    {step_command::kAfterLeftDownEnglish, MenuCommand::InsertAfterLeftDown},
    {step_command::kAfterLeftDownEnglish + 1, MenuCommand::InsertAfterLeftUp},
    {step_command::kAfterLeftDownEnglish + 2, MenuCommand::InsertAfterRightDown},
    {step_command::kAfterLeftDownEnglish + 3, MenuCommand::InsertAfterRightUp},
    {step_command::kAfterLeftDownEnglish + 4, MenuCommand::InsertAfterMiddleDown},
    {step_command::kAfterLeftDownEnglish + 5, MenuCommand::InsertAfterMiddleUp},
    {step_command::kModifyDelayEnglish, MenuCommand::ModifyDelay},
    {step_command::kDeleteEnglish, MenuCommand::Delete},
    {step_command::kBeforeLeftDownChinese, MenuCommand::InsertBeforeLeftDown},
    {step_command::kBeforeLeftUpChinese, MenuCommand::InsertBeforeLeftUp},
    {step_command::kBeforeRightDownChinese, MenuCommand::InsertBeforeRightDown},
    {step_command::kBeforeRightUpChinese, MenuCommand::InsertBeforeRightUp},
    {step_command::kBeforeMiddleDownChinese, MenuCommand::InsertBeforeMiddleDown},
    {step_command::kBeforeMiddleUpChinese, MenuCommand::InsertBeforeMiddleUp},
    {step_command::kAfterLeftDownChinese, MenuCommand::InsertAfterLeftDown},
    {step_command::kAfterLeftDownChinese + 1, MenuCommand::InsertAfterLeftUp},
    {step_command::kAfterLeftDownChinese + 2, MenuCommand::InsertAfterRightDown},
    {step_command::kAfterLeftDownChinese + 3, MenuCommand::InsertAfterRightUp},
    {step_command::kAfterLeftDownChinese + 4, MenuCommand::InsertAfterMiddleDown},
    {step_command::kAfterLeftDownChinese + 5, MenuCommand::InsertAfterMiddleUp},
    {step_command::kInsertMoveUpChinese, MenuCommand::InsertMoveUp},
    {step_command::kInsertMoveDownChinese, MenuCommand::InsertMoveDown},
    {step_command::kInsertMoveLeftChinese, MenuCommand::InsertMoveLeft},
    {step_command::kInsertMoveRightChinese, MenuCommand::InsertMoveRight},
    {step_command::kModifyMoveChinese, MenuCommand::ModifyMove},
    {step_command::kModifyDelayChinese, MenuCommand::ModifyDelay},
    {step_command::kDeleteChinese, MenuCommand::Delete},
};

}  // namespace

std::optional<MenuCommand> menuCommandOf(int32_t id) {
  // Separators and submenu items need no test of their own: neither 0 nor -1 is in the table, so
  // they end like an unknown id.
  for (const CommandId& c : commandIds) {
    if (c.id == id) return c.command;
  }
  return std::nullopt;
}

const std::vector<MenuItem>* menuResource(int number) {
  // All four trees are built on the first call, whichever number is asked for, and live until the
  // program ends. The returned pointers therefore stay valid, and callers must not free them.
  static const std::vector<MenuItem> stepEnglish = buildStepMenuEnglish();
  static const std::vector<MenuItem> stepChinese = buildStepMenuChinese();
  static const std::vector<MenuItem> trayEnglish = buildTrayMenuEnglish();
  static const std::vector<MenuItem> trayChinese = buildTrayMenuChinese();
  switch (number) {
    case kStepMenuEnglish:
      return &stepEnglish;
    case kStepMenuChinese:
      return &stepChinese;
    case kTrayMenuEnglish:
      return &trayEnglish;
    case kTrayMenuChinese:
      return &trayChinese;
    default:
      return nullptr;
  }
}

// Any language other than Chinese gets the English menu, here and in trayMenuNumber.
int stepMenuNumber(Language language) {
  return language == Language::Chinese ? kStepMenuChinese : kStepMenuEnglish;
}

int trayMenuNumber(Language language) {
  return language == Language::Chinese ? kTrayMenuChinese : kTrayMenuEnglish;
}

std::optional<std::vector<MenuEntry>> walkMenu(const std::vector<MenuItem>& bar) {
  std::vector<MenuEntry> entries;
  // The walk never stores more than this, so the vector does not reallocate while the recursion
  // appends to it.
  entries.reserve(kMenuEntryCapacity);
  if (!walkInto(bar, entries)) return std::nullopt;
  return entries;
}

MenuItemSize measureMenuItem(const MenuEntry& entry) {
  // Computed in 64 bits and then capped, since 8 times a very long text would not fit the 32-bit
  // width. In normal use "Delete" gives 6 * 8 = 48, and "Down " with its trailing blank 40.
  const int64_t width = int64_t{8} * static_cast<int64_t>(entry.text.size());
  return MenuItemSize{
      static_cast<int32_t>(std::min<int64_t>(width, std::numeric_limits<int32_t>::max())),
      entry.command == kSeparatorCommand ? 1 : 20};
}

DrawList drawMenuItem(const MenuEntry& entry, Rect rect, bool selected, TextFont font) {
  DrawList ops;
  // A separator is finished here: it has no text, and being selected makes no difference to it.
  if (entry.command == kSeparatorCommand) {
    frame3d(ops,
            Rect{rect.x + kSeparatorIndent, rect.y, rect.width - kSeparatorIndent, rect.height},
            kSeparatorLight, kSeparatorDark);
    return ops;
  }
  if (selected) {
    frame(ops, rect, kFramePen);
    // The gradient fills the inside of the frame, one pixel in on each side, so the two do not
    // overlap. In an item 20 pixels high it has 18 lines.
    gradient(ops, Rect{rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2});
  } else {
    ops.push_back(DrawOp::fill(rect, kItemBackground));
  }
  // The text must come last, because later operations paint over earlier ones and the background
  // would hide it.
  ops.push_back(DrawOp::textIn(rect, entry.text, kWhite, TextPlace::MenuItem, font));
  return ops;
}

}  // namespace qk5
