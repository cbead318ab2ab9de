/*
 * Pins down the menu data and how entries are measured and drawn. A number picks a menu tree,
 * walkMenu flattens it into text and command pairs, and measureMenuItem and drawMenuItem each take
 * one such entry. Expected lists are written out and compared in order, so a changed blank, pixel
 * or painting order fails a test.
 */
#include "core/view/menu_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qk5 {
namespace {

// Looks up and flattens one menu. The checks are EXPECT because a fatal ASSERT needs a function
// returning void. The early return keeps a null menu from being dereferenced, and a refused walk
// yields an empty list, so the caller's comparison fails too.
std::vector<MenuEntry> entriesOf(int number) {
  const std::vector<MenuItem>* bar = menuResource(number);
  EXPECT_NE(bar, nullptr) << number;
  if (bar == nullptr) return {};
  std::optional<std::vector<MenuEntry>> entries = walkMenu(*bar);
  EXPECT_TRUE(entries.has_value()) << number;
  return entries.value_or(std::vector<MenuEntry>{});
}

// Submenu titles count as entries: the English step menu has 9 titles and 14 commands, 23 in all.
// The Chinese one has 11 and 19, which is 30, the most walkMenu accepts, so one more item there
// would make its whole walk fail.
TEST(MenuResourceTest, EntryCountsOfTheFourMenus) {
  const struct {
    int number;
    std::size_t entries;
  } cases[] = {
      {kStepMenuEnglish, 23}, {kStepMenuChinese, 30}, {kTrayMenuEnglish, 3}, {kTrayMenuChinese, 3}};
  for (const auto& c : cases) EXPECT_EQ(entriesOf(c.number).size(), c.entries) << c.number;
}

TEST(MenuResourceTest, MenuNumbersByLanguage) {
  EXPECT_EQ(stepMenuNumber(Language::Chinese), kStepMenuChinese);
  EXPECT_EQ(stepMenuNumber(Language::English), kStepMenuEnglish);
  EXPECT_EQ(trayMenuNumber(Language::Chinese), kTrayMenuChinese);
  EXPECT_EQ(trayMenuNumber(Language::English), kTrayMenuEnglish);
  // A number without a menu gives null, so the pointer must be tested before use.
  EXPECT_EQ(menuResource(155), nullptr);
  EXPECT_EQ(menuResource(0), nullptr);
}

// Each title comes directly before its own children. Labels repeat, "Up" six times here, so the
// command number is what tells those entries apart.
TEST(MenuResourceTest, EnglishStepMenuWalksDepthFirstWithExactTexts) {
  const std::vector<MenuEntry> expected = {
      {u"MENU_CN", kSubmenuCommand},
      {u"Add Forward", kSubmenuCommand},
      {u"Left Button", kSubmenuCommand},
      {u"Down ", 32802},
      {u"Up", 32803},
      {u"Right Button", kSubmenuCommand},
      {u"Down", 32804},
      {u"Up", 32805},
      {u"Mid Button", kSubmenuCommand},
      {u"Down", 32806},
      {u"Up", 32807},
      {u"Add Backward", kSubmenuCommand},
      {u"Left Button", kSubmenuCommand},
      {u"Down ", 32809},
      {u"Up", 32810},
      {u"Right Button", kSubmenuCommand},
      {u"Down", 32811},
      {u"Up", 32812},
      {u"Mid Button", kSubmenuCommand},
      {u"Down", 32813},
      {u"Up", 32814},
      {u"Modify Delay", 32780},
      {u"Delete", 32781},
  };
  EXPECT_EQ(entriesOf(kStepMenuEnglish), expected);
}

// Equal labels differ in their trailing blanks. These are part of the data, and trimming them
// would also change the measured widths.
TEST(MenuResourceTest, ChineseStepMenuWalksDepthFirstWithExactTexts) {
  const std::vector<MenuEntry> expected = {
      {u"插入菜单", kSubmenuCommand},
      {u"项前插入    ", kSubmenuCommand},
      {u"左键    ", kSubmenuCommand},
      {u"向下    ", 32817},
      {u"向上", 32818},
      {u"右键", kSubmenuCommand},
      {u"向下    ", 32820},
      {u"向上", 32821},
      {u"中键", kSubmenuCommand},
      {u"向下    ", 32823},
      {u"向上", 32824},
      {u"项后插入", kSubmenuCommand},
      {u"左键   ", kSubmenuCommand},
      {u"向下  ", 32829},
      {u"向上", 32830},
      {u"右键   ", kSubmenuCommand},
      {u"向下   ", 32831},
      {u"向上", 32832},
      {u"中键   ", kSubmenuCommand},
      {u"向下   ", 32833},
      {u"向上", 32834},
      {u"弹道垂直修正      ", kSubmenuCommand},
      {u"插入Y上移量   ", 32841},
      {u"插入Y下移量", 32842},
      {u"弹道水平修正  ", kSubmenuCommand},
      {u"插入X左移量   ", 32843},
      {u"插入X右移量", 32844},
      {u"修改弹道数值", 32847},
      {u"修改延迟", 32835},
      {u"删除", 32836},
  };
  EXPECT_EQ(entriesOf(kStepMenuChinese), expected);
}

TEST(MenuResourceTest, TrayMenus) {
  const std::vector<MenuEntry> english = {
      {u"Menu_Tray", kSubmenuCommand}, {u"Show Window", 32801}, {u"Exit Driver", 32800}};
  const std::vector<MenuEntry> chinese = {
      {u"托盘菜单", kSubmenuCommand}, {u"显示窗口   ", 32837}, {u"关闭驱动", 32838}};
  EXPECT_EQ(entriesOf(kTrayMenuEnglish), english);
  EXPECT_EQ(entriesOf(kTrayMenuChinese), chinese);
}

// A bar item whose submenu holds `children` plain commands: 1 + children entries.
std::vector<MenuItem> barWith(int children) {
  MenuItem bar{u"bar", kSubmenuCommand, {}};
  for (int i = 0; i < children; ++i) bar.children.push_back(MenuItem{u"x", 100 + i, {}});
  return {bar};
}

TEST(MenuResourceTest, WalkRefusesTreesBeyondTheCapacity) {
  EXPECT_EQ(walkMenu(barWith(29)).value_or(std::vector<MenuEntry>{}).size(), 30u);
  // One entry too many refuses the whole tree: the result is nullopt, not a list cut to 30.
  EXPECT_FALSE(walkMenu(barWith(30)).has_value());

  // The 31st entry deep in a nested submenu is refused as well.
  std::vector<MenuItem> nested = barWith(28);
  // barWith(28) gives 29 entries, "sub" is the 30th and "a" the 31st, so the limit is passed
  // inside the submenu and not at its title.
  nested[0].children.push_back(
      MenuItem{u"sub", kSubmenuCommand, {MenuItem{u"a", 1, {}}, MenuItem{u"b", 2, {}}}});
  EXPECT_FALSE(walkMenu(nested).has_value());

  // An empty popup is still a submenu entry.
  const std::optional<std::vector<MenuEntry>> empty =
      walkMenu({MenuItem{u"empty", kSubmenuCommand, {}}});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, (std::vector<MenuEntry>{{u"empty", kSubmenuCommand}}));
}

// The width is 8 pixels per code unit, whatever the script: six Chinese characters and six blanks
// give 12 * 8 = 96. A separator is 0 wide and 1 high.
TEST(MenuResourceTest, MeasureCountsCodeUnitsIncludingTrailingBlanks) {
  const struct {
    MenuEntry entry;
    MenuItemSize size;
  } cases[] = {
      {{u"Down ", 32802}, {40, 20}},
      {{u"Down", 32804}, {32, 20}},
      {{u"弹道垂直修正      ", kSubmenuCommand}, {96, 20}},
      {{u"显示窗口   ", 32837}, {56, 20}},
      {{u"", kSeparatorCommand}, {0, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(measureMenuItem(c.entry), c.size) << "units " << c.entry.text.size();
  }
}

const Rgb kBlack{0, 0, 0};

TEST(MenuResourceTest, PlainItemIsFlatWithWhiteTextTenPixelsIn) {
  const Rect rect{0, 40, 120, 20};
  const DrawList ops = drawMenuItem({u"Delete", 32781}, rect, false, TextFont::English);
  const DrawList expected = {
      DrawOp::fill(rect, Rgb{0, 120, 153}),
      DrawOp::textIn(rect, u"Delete", kWhite, TextPlace::MenuItem, TextFont::English),
  };
  EXPECT_EQ(ops, expected);
  // A text 12 high in a row of 20 leaves 8 spare pixels, split evenly: 40 + 4 = 44.
  EXPECT_EQ(textOrigin(rect, TextPlace::MenuItem, 48, 12), (TextOrigin{10, 44}));
}

TEST(MenuResourceTest, SelectedItemIsAFramedBlueToCyanGradient) {
  const Rect rect{5, 40, 120, 20};
  const DrawList ops = drawMenuItem({u"删除", 32836}, rect, true, TextFont::Chinese);
  // Four frame lines, 18 gradient rows, the text.
  ASSERT_EQ(ops.size(), 4u + 18u + 1u);

  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ops[i].kind, DrawOp::Kind::Fill);
    EXPECT_EQ(ops[i].color, kBlack);
  }
  // The frame lies inside the item: the bottom line is at 40 + 20 - 1 = 59 and the right one at 5
  // + 120 - 1 = 124. The side lines leave out the corners, which the top and bottom lines already
  // cover.
  EXPECT_EQ(ops[0].target, (Rect{5, 40, 120, 1}));
  EXPECT_EQ(ops[1].target, (Rect{5, 59, 120, 1}));
  EXPECT_EQ(ops[2].target, (Rect{5, 41, 1, 18}));
  EXPECT_EQ(ops[3].target, (Rect{124, 41, 1, 18}));

  for (int row = 0; row < 18; ++row) {
    const DrawOp& op = ops[4 + row];
    EXPECT_EQ(op.kind, DrawOp::Kind::Fill);
    EXPECT_EQ(op.target, (Rect{6, 41 + row, 118, 1})) << row;
    // Green steps by 255 / 18 truncated = 14.
    EXPECT_EQ(op.color, (Rgb{0, static_cast<uint8_t>(14 * row), 255})) << row;
  }
  EXPECT_EQ(ops[4].color, (Rgb{0, 0, 255}));
  // The last row gets 14 * 17 = 238, so the truncated step stops short of 255.
  EXPECT_EQ(ops[4 + 17].color, (Rgb{0, 238, 255}));
  EXPECT_EQ(ops.back(),
            DrawOp::textIn(rect, u"删除", kWhite, TextPlace::MenuItem, TextFont::Chinese));
}

TEST(MenuResourceTest, SelectedItemTooLowForAGradientKeepsItsFrame) {
  // A height of 2 leaves 2 - 2 = 0 inner rows, so the side lines drop out along with the gradient.
  const DrawList ops = drawMenuItem({u"x", 1}, Rect{0, 0, 50, 2}, true, TextFont::English);
  // Top and bottom lines only; no division by an empty inner height.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0], DrawOp::fill(Rect{0, 0, 50, 1}, kBlack));
  EXPECT_EQ(ops[1], DrawOp::fill(Rect{0, 1, 50, 1}, kBlack));
  EXPECT_EQ(ops[2].kind, DrawOp::Kind::Text);
}

TEST(MenuResourceTest, SeparatorIsARaisedFrameIndented25) {
  const Rgb red{255, 0, 0};
  const Rgb blue{0, 0, 255};
  // Selection does not matter and no text is drawn.
  for (bool selected : {false, true}) {
    const DrawList tall =
        drawMenuItem({u"", kSeparatorCommand}, Rect{0, 10, 100, 4}, selected, TextFont::English);
    // The frame runs from x 25 to 99. Red stops one pixel short at the right and at the bottom, so
    // the corners there belong to blue.
    const DrawList expectedTall = {
        DrawOp::fill(Rect{25, 10, 74, 1}, red),   // top
        DrawOp::fill(Rect{25, 10, 1, 3}, red),    // left
        DrawOp::fill(Rect{99, 10, 1, 4}, blue),   // right
        DrawOp::fill(Rect{25, 13, 75, 1}, blue),  // bottom
    };
    EXPECT_EQ(tall, expectedTall);
  }
  // At its measured height of one pixel the bottom line covers the top one.
  const DrawList thin =
      drawMenuItem({u"", kSeparatorCommand}, Rect{0, 10, 100, 1}, false, TextFont::English);
  // The left line would be 1 - 1 = 0 high and is left out. The order matters, since the blue
  // bottom line must come after the red top one to cover it.
  const DrawList expectedThin = {
      DrawOp::fill(Rect{25, 10, 74, 1}, red),
      DrawOp::fill(Rect{99, 10, 1, 1}, blue),
      DrawOp::fill(Rect{25, 10, 75, 1}, blue),
  };
  EXPECT_EQ(thin, expectedThin);
}

}  // namespace
}  // namespace qk5
