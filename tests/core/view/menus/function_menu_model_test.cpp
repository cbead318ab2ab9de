/*
 * Checks the menu that assigns a function to a mouse button, from hit testing to the list of
 * drawing operations. Mouse moves set the hovered row, a release on it writes the function code
 * into the settings, and rows 7 to 10 lead to a submenu whose rows carry codes of their own. After
 * a choice in the submenu the main menu closes at its next paint, so that request is kept until it
 * is taken or another menu opens. One rule runs through the assignments: if the only left button
 * gets another function, a different button takes over the left button.
 */
#include "core/view/function_menu_model.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/config/mouse_settings.h"
#include "core/macro/macro_record.h"
#include "core/macro/macro_store.h"
#include "core/skin/skin_elements.h"
#include "core/skin/skin_layout.h"

namespace qk5 {
namespace {

using Functions = std::array<ButtonFunction, kButtonCount>;
using elements::main::kButtonSlots;

// Slots are passed about as signed element numbers, so the skin element values are cast once here.
const int32_t kSlot0 = static_cast<int32_t>(kButtonSlots[0]);
const int32_t kSlot1 = static_cast<int32_t>(kButtonSlots[1]);
const int32_t kSlot2 = static_cast<int32_t>(kButtonSlots[2]);

// Copies the codes into an array so that one comparison covers all the buttons, including those
// that should not have changed.
Functions functionsOf(const MouseSettings& s) {
  Functions out{};
  for (int b = 0; b < kButtonCount; ++b) out[b] = s.buttonFunction[b];
  return out;
}

void setFunctions(MouseSettings& s, const Functions& f) {
  for (int b = 0; b < kButtonCount; ++b) s.buttonFunction[b] = f[b];
}

// Rows count from 1, and the right and bottom edges lie outside: y = 199 gives 199 / 20 + 1 = 10,
// y = 200 gives row 11 if there are that many rows. Negative positions must be refused before
// dividing, as -1 / 20 is 0 in C++ and would hit row 1.
TEST(RowHitTest, BandsAndEdges) {
  // Rows of 100 x 20.
  const struct {
    const char* what;
    int32_t x, y, rowCount, row;
  } cases[] = {
      {"top left", 0, 0, 10, 1},
      {"bottom right of row 1", 99, 19, 10, 1},
      {"top of row 2", 0, 20, 10, 2},
      {"last line of row 10", 50, 199, 10, 10},
      {"right edge excluded", 100, 0, 10, kNoElement},
      {"left of the rows", -1, 0, 10, kNoElement},
      {"above the rows", 0, -1, 10, kNoElement},
      {"the line below row 10", 0, 200, 10, kNoElement},
      {"the menu tests 12 rows: that line is row 11", 0, 200, 12, 11},
      {"last line of row 12", 0, 239, 12, 12},
      {"below row 12", 0, 240, 12, kNoElement},
      {"no rows", 0, 0, 0, kNoElement},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rowHitTest(c.x, c.y, 100, 20, c.rowCount), c.row) << c.what;
  }
  // Without a row height (no mask picture) nothing is hit.
  EXPECT_EQ(rowHitTest(0, 0, 100, 0, 10), kNoElement);
}

// Code 1 is the left button. What counts is whether a button other than the chosen one has it:
// with 1, 1 in the first two places slot 0 can change freely, while in the last case no button has
// it and the warning appears even for slot 2.
TEST(FunctionMenuWarning, AskedOnlyWhenNoOtherButtonIsTheLeftButton) {
  const struct {
    Functions functions;
    int32_t slot;
    bool warn;
  } cases[] = {
      {{1, 2, 3, 5, 4, 6}, kSlot0, true}, {{1, 2, 3, 5, 4, 6}, kSlot1, false},
      {{2, 1, 3, 5, 4, 6}, kSlot1, true}, {{1, 1, 3, 5, 4, 6}, kSlot0, false},
      {{2, 3, 4, 5, 6, 7}, kSlot2, true},
  };
  for (const auto& c : cases) {
    MouseSettings s;
    setFunctions(s, c.functions);
    EXPECT_EQ(needsLeftButtonWarning(s, c.slot), c.warn) << c.slot;
  }
}

// The element's lower left corner is added to the window's position: 100 + 10 = 110 and 200 + 20 +
// 40 = 260.
TEST(FunctionMenuPosition, SlotLowerLeftCornerOnTheScreen) {
  SkinLayout layout;
  layout.mainElements[kButtonSlots[2]] = SkinElement{10, 20, 30, 40, u""};
  EXPECT_EQ(functionMenuPosition(layout, kSlot2, ScreenPoint{100, 200}), (ScreenPoint{110, 260}));
}

// Only row 9 depends on the number of macros. No value means that the row has no submenu, whereas
// 0 is a submenu without rows, which row 9 has when there are no macros.
TEST(SubmenuRowCount, PerMenuRow) {
  EXPECT_EQ(submenuRowCount(7, 5), 6);
  EXPECT_EQ(submenuRowCount(8, 5), 10);
  EXPECT_EQ(submenuRowCount(9, 5), 5);
  EXPECT_EQ(submenuRowCount(9, 0), 0);
  EXPECT_EQ(submenuRowCount(10, 5), 8);
  EXPECT_EQ(submenuRowCount(6, 5), std::nullopt);
  EXPECT_EQ(submenuRowCount(kNoElement, 5), std::nullopt);
}

// A menu of rows 180 x 30 under slot 0 and a submenu of rows 150 x 20; the
// buttons carry 1, 2, 3, 5, 4, 6; function names are "F<code>".
class FunctionMenuTest : public ::testing::Test {
 protected:
  static constexpr int32_t kRowW = 180;
  static constexpr int32_t kRowH = 30;
  static constexpr int32_t kSubW = 150;
  static constexpr int32_t kSubH = 20;
  static constexpr ScreenPoint kMenuAt{400, 500};

  FunctionMenuTest() {
    // Button 0 is the only left button at the start, so giving it another function makes the left
    // button move on.
    setFunctions(settings, {1, 2, 3, 5, 4, 6});
    for (std::size_t i = 1; i < kFunctionNameCount; ++i) {
      const std::string name = "F" + std::to_string(i);
      layout.functionNames[i] = std::u16string(name.begin(), name.end());
    }
    // The mask holds ten rows: 305 / 10 = 30, and the 5 spare pixels are lost in the division.
    model.openMenu(kSlot0, kRowW, 10 * kRowH + 5);
  }

  // Points at menu row `row` (its middle).
  bool pointAtMenuRow(int32_t row) { return model.menuMouseMove(kRowW / 2, (row - 1) * kRowH + 5); }
  // The submenu mask holds twelve rows, so its height of 247 gives 247 / 12 = 20 per row, whatever
  // number of rows is shown.
  std::optional<FunctionMenuModel::SubmenuPlacement> place(int32_t macros = 0) {
    return model.placeSubmenu(kMenuAt, kSubW, 12 * kSubH + 7, macros);
  }
  bool pointAtSubmenuRow(int32_t row) {
    return model.submenuMouseMove(kSubW / 2, (row - 1) * kSubH + 5);
  }
  // Names run Ma, Mb, Mc. The count goes only into the store; place() needs the same number passed
  // to it.
  void addMacros(int count) {
    store.edit([count](MacroContents& m) {
      m.user.count = static_cast<int16_t>(count);
      for (int i = 0; i < count; ++i) setName(m.user.at(i), u"M" + std::u16string(1, u'a' + i));
    });
  }

  MouseSettings settings;
  SkinLayout layout;
  MacroStore store;
  FunctionMenuModel model;
};

// The visible menu is ten rows and one closing line high: 10 * 30 + 1 = 301.
TEST_F(FunctionMenuTest, OpeningTakesRowsFromTheMask) {
  EXPECT_TRUE(model.menuOpen());
  EXPECT_EQ(model.slot(), kSlot0);
  EXPECT_EQ(model.rowWidth(), kRowW);
  EXPECT_EQ(model.rowHeight(), kRowH);
  EXPECT_EQ(model.menuShape(), (Rect{0, 0, kRowW, 301}));
  EXPECT_EQ(model.menuHoverItem(), kNoElement);

  // Without a mask nothing can be hit or chosen.
  model.openMenu(kSlot0, 0, 0);
  EXPECT_FALSE(model.menuMouseMove(0, 0));
  EXPECT_FALSE(model.menuButtonUp(settings).assigned);
}

// The result of a move says whether to repaint. y = 89 is still row 3, since 89 / 30 + 1 = 3.
// Leaving the rows counts as a change, but moving about outside them does not.
TEST_F(FunctionMenuTest, RepaintsOnlyWhenTheRowChanges) {
  EXPECT_TRUE(pointAtMenuRow(3));
  EXPECT_FALSE(model.menuMouseMove(kRowW - 1, 3 * kRowH - 1));  // still row 3
  EXPECT_TRUE(model.menuMouseMove(kRowW, 65));                  // right of the rows
  EXPECT_EQ(model.menuHoverItem(), kNoElement);
  EXPECT_FALSE(model.menuMouseMove(-3, 65));
}

// Button 0 takes code 2, and button 1 receives the left button in place of its old 2.
TEST_F(FunctionMenuTest, MenuRowTwoOnTheOnlyLeftButtonMovesTheLeftButtonOn) {
  pointAtMenuRow(2);
  model.menuButtonDown();
  const MenuRelease release = model.menuButtonUp(settings);
  EXPECT_TRUE(release.assigned);
  EXPECT_TRUE(release.closeMenu);
  EXPECT_EQ(functionsOf(settings), (Functions{2, 1, 3, 5, 4, 6}));
  EXPECT_FALSE(model.menuOpen());
}

// The menu tests 12 rows although 10 are visible, so 300 / 30 + 1 = 11 and 333 / 30 + 1 = 12 are
// rows that can be hovered. A release there must assign no code and leave the menu open.
TEST_F(FunctionMenuTest, ReleaseOnSubmenuRowsOrOutsideAssignsNothing) {
  for (int32_t y : {7 * kRowH + 5,   // row 8 opens a submenu only
                    10 * kRowH,      // the line below the last row (row 11)
                    11 * kRowH + 3,  // row 12, outside the visible menu
                    12 * kRowH}) {   // below every row
    model.menuMouseMove(10, y);
    model.menuButtonDown();
    const MenuRelease release = model.menuButtonUp(settings);
    EXPECT_FALSE(release.assigned) << y;
    EXPECT_FALSE(release.closeMenu) << y;
    EXPECT_TRUE(model.menuOpen()) << y;
  }
  EXPECT_EQ(functionsOf(settings), (Functions{1, 2, 3, 5, 4, 6}));
}

// The code is the row's base plus the submenu row: 10 + 4 = 14 for row 7. The submenu's top lies 7
// - 6 = 1 menu row below the menu's top, at 500 + 30.
TEST_F(FunctionMenuTest, SubmenuRowFourOfRowSevenAssignsFourteen) {
  pointAtMenuRow(7);
  const auto placement = place();
  ASSERT_TRUE(placement.has_value());
  EXPECT_EQ(placement->rowCount, 6);
  EXPECT_EQ(placement->shape, (Rect{0, 0, kSubW, 6 * kSubH + 1}));
  // The last submenu row ends level with row 7's bottom.
  EXPECT_EQ(placement->position, (ScreenPoint{400 + kRowW, 500 + kRowH}));
  EXPECT_TRUE(model.submenuOpen());

  EXPECT_TRUE(pointAtSubmenuRow(4));
  model.submenuButtonDown();
  const MenuRelease release = model.submenuButtonUp(settings);
  EXPECT_TRUE(release.assigned);
  EXPECT_TRUE(release.closeSubmenu);
  // The main menu stays open for now; the release only leaves a request for its next paint.
  EXPECT_FALSE(release.closeMenu);
  // Button 0 gave up the left button; button 1 takes it.
  EXPECT_EQ(functionsOf(settings), (Functions{14, 1, 3, 5, 4, 6}));

  // Taking the request closes the menu and clears it, so a second paint finds nothing to do.
  EXPECT_TRUE(model.takeCloseMenuOnPaint());
  EXPECT_FALSE(model.takeCloseMenuOnPaint());
  EXPECT_FALSE(model.menuOpen());
}

// Each menu row has a base code: 10 for row 7, 20 for row 8, 40 for row 9 and 30 for row 10. Thus
// row 8 with submenu row 10 gives 30, and the third macro gives 43.
TEST_F(FunctionMenuTest, SubmenuCodesPerMenuRow) {
  const struct {
    int32_t menuRow, subRow, macros;
    ButtonFunction code;
  } cases[] = {{7, 1, 0, 11}, {8, 10, 0, 30}, {9, 3, 3, 43}, {10, 8, 0, 38}};
  for (const auto& c : cases) {
    MouseSettings s;
    // Button 1 already has the left button, so changing button 0 moves nothing else.
    setFunctions(s, {2, 1, 3, 5, 4, 6});
    pointAtMenuRow(c.menuRow);
    ASSERT_TRUE(place(c.macros).has_value());
    pointAtSubmenuRow(c.subRow);
    EXPECT_TRUE(model.submenuButtonUp(s).assigned) << c.menuRow;
    EXPECT_EQ(s.buttonFunction[0], c.code) << c.menuRow;
  }
}

TEST_F(FunctionMenuTest, SubmenuReleaseBelowItsLastRowAssignsNothing) {
  pointAtMenuRow(7);
  ASSERT_TRUE(place().has_value());
  // 120 / 20 + 1 = 7 is past the six rows, though the pixel line still belongs to the visible
  // shape. The release must not leave a request to close the menu either.
  model.submenuMouseMove(10, 6 * kSubH);  // the one-pixel line below row 6
  model.submenuButtonDown();
  const MenuRelease release = model.submenuButtonUp(settings);
  EXPECT_FALSE(release.assigned);
  EXPECT_FALSE(release.closeSubmenu);
  EXPECT_FALSE(model.takeCloseMenuOnPaint());
  EXPECT_EQ(functionsOf(settings), (Functions{1, 2, 3, 5, 4, 6}));
}

TEST_F(FunctionMenuTest, UserMacroSubmenuPlacement) {
  pointAtMenuRow(9);
  // 12 rows end level with row 9: the top lies 3 menu rows above the menu's top.
  const auto twelve = place(12);
  ASSERT_TRUE(twelve.has_value());
  EXPECT_EQ(twelve->rowCount, 12);
  EXPECT_EQ(twelve->position, (ScreenPoint{400 + kRowW, 500 - 3 * kRowH}));
  EXPECT_EQ(twelve->shape, (Rect{0, 0, kSubW, 12 * kSubH + 1}));
  // 3 rows: 6 menu rows below the menu's top.
  const auto three = place(3);
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->position, (ScreenPoint{400 + kRowW, 500 + 6 * kRowH}));
  // No macros: a submenu without rows and without visible area.
  const auto none = place(0);
  // An empty submenu is still placed, but its shape drops the closing line as well, which would
  // otherwise remain as a strip one pixel high.
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->rowCount, 0);
  EXPECT_TRUE(none->shape.empty());
  EXPECT_FALSE(pointAtSubmenuRow(1));
}

// placeSubmenu() follows the hovered menu row: row 8 replaces the submenu with one of ten rows,
// starting 8 - 10 = -2 menu rows from the top. Row 3 has none, so the call returns nothing and
// closes the open one.
TEST_F(FunctionMenuTest, MovingAlongTheMenuReplacesOrClosesTheSubmenu) {
  EXPECT_TRUE(pointAtMenuRow(7));
  ASSERT_EQ(place().value().rowCount, 6);
  EXPECT_TRUE(pointAtMenuRow(8));
  const auto replaced = place();
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->rowCount, 10);
  EXPECT_EQ(replaced->position, (ScreenPoint{400 + kRowW, 500 - 2 * kRowH}));
  EXPECT_TRUE(model.submenuOpen());
  EXPECT_TRUE(pointAtMenuRow(3));
  EXPECT_FALSE(place().has_value());
  EXPECT_FALSE(model.submenuOpen());
}

TEST_F(FunctionMenuTest, ClosingFromOutsideOnceAndDroppingAPendingClose) {
  pointAtMenuRow(7);
  ASSERT_TRUE(place().has_value());
  pointAtSubmenuRow(2);
  ASSERT_TRUE(model.submenuButtonUp(settings).assigned);
  // A click on the main page closes the menu before its paint came ...
  EXPECT_TRUE(model.closeMenuFromOutside());
  // The second call reports that there was nothing left to close.
  EXPECT_FALSE(model.closeMenuFromOutside());
  EXPECT_FALSE(model.submenuOpen());
  // ... and opens another slot's menu, which that paint must not close.
  model.openMenu(kSlot1, kRowW, 10 * kRowH);
  EXPECT_FALSE(model.takeCloseMenuOnPaint());
  EXPECT_TRUE(model.menuOpen());
  EXPECT_EQ(model.slot(), kSlot1);
}

// The list is painted in order: background, highlight of the hovered row if there is one, then the
// ten names. The highlight has to come before the texts, or it would cover the name.
TEST_F(FunctionMenuTest, ComposeMenu) {
  DrawList ops = model.composeMenu(layout, TextFont::English);
  ASSERT_EQ(ops.size(), 11u);
  EXPECT_EQ(ops[0], DrawOp::copy(kMenuNormal, Rect{0, 0, kRowW, 301}));
  for (int32_t row = 1; row <= 10; ++row) {
    const std::string name = "F" + std::to_string(row);
    EXPECT_EQ(ops[row], DrawOp::textIn(Rect{0, (row - 1) * kRowH, kRowW, kRowH},
                                       std::u16string(name.begin(), name.end()), kWhite,
                                       TextPlace::Centred, TextFont::English));
  }

  pointAtMenuRow(3);
  ops = model.composeMenu(layout, TextFont::Chinese);
  ASSERT_EQ(ops.size(), 12u);
  EXPECT_EQ(ops[1], DrawOp::copy(kMenuOver, Rect{0, 60, kRowW, kRowH}));
  // Texts start at index 2 once a highlight is present, so row 3 is at 2 + 2.
  EXPECT_EQ(ops[2 + 2].color, kRed);
  EXPECT_EQ(ops[2 + 2].text, u"F3");
  EXPECT_EQ(ops[2 + 3].color, kWhite);
  EXPECT_EQ(ops[2].font, TextFont::Chinese);

  model.menuButtonDown();
  EXPECT_EQ(model.composeMenu(layout, TextFont::English)[1],
            DrawOp::copy(kMenuDown, Rect{0, 60, kRowW, kRowH}));

  // Row 11 shows only its first line, inside the visible area; no text is red.
  model.menuMouseMove(0, 10 * kRowH + 4);
  ops = model.composeMenu(layout, TextFont::English);
  EXPECT_EQ(ops[1], DrawOp::copy(kMenuDown, Rect{0, 300, kRowW, 1}));
  for (std::size_t i = 2; i < ops.size(); ++i) EXPECT_EQ(ops[i].color, kWhite);
}

TEST_F(FunctionMenuTest, ComposeSubmenuShowsFunctionNamesOrMacroNames) {
  pointAtMenuRow(7);
  ASSERT_TRUE(place().has_value());
  pointAtSubmenuRow(2);
  DrawList ops = model.composeSubmenu(layout, store, TextFont::English);
  // Background, one highlight and six names; the names start at code 11 because row 7 has the base
  // 10.
  ASSERT_EQ(ops.size(), 1u + 1u + 6u);
  EXPECT_EQ(ops[0], DrawOp::copy(kSubmenuNormal, Rect{0, 0, kSubW, 6 * kSubH + 1}));
  EXPECT_EQ(ops[1], DrawOp::copy(kSubmenuOver, Rect{0, kSubH, kSubW, kSubH}));
  EXPECT_EQ(ops[2], DrawOp::textIn(Rect{0, 0, kSubW, kSubH}, u"F11", kWhite, TextPlace::Centred,
                                   TextFont::English));
  EXPECT_EQ(ops[3].text, u"F12");
  EXPECT_EQ(ops[3].color, kRed);
  EXPECT_EQ(ops[7].text, u"F16");

  addMacros(3);
  pointAtMenuRow(9);
  ASSERT_TRUE(place(3).has_value());
  ops = model.composeSubmenu(layout, store, TextFont::English);
  // Background and three names only: the row hovered in the previous submenu must not carry over
  // as a highlight in the new one.
  ASSERT_EQ(ops.size(), 1u + 3u);
  EXPECT_EQ(ops[1].text, u"Ma");
  EXPECT_EQ(ops[2].text, u"Mb");
  EXPECT_EQ(ops[3].text, u"Mc");
  EXPECT_EQ(ops[3].target, (Rect{0, 2 * kSubH, kSubW, kSubH}));
}

}  // namespace
}  // namespace qk5
