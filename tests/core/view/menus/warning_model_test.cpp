/*
 * Tests a warning box with two buttons, from pointer movement to answer and drawing. mouseMove
 * stores which button is under the pointer and reports whether that changed; buttonUp and compose
 * then work from the stored value, so a move has to come before either can see a button. open
 * clears it. The pixel mask test stands apart and needs no model.
 */
#include "core/view/warning_model.h"

#include <gtest/gtest.h>

#include "core/skin/skin_elements.h"
#include "core/skin/skin_layout.h"

namespace qk5 {
namespace {

namespace w = elements::warning;

class WarningModelTest : public ::testing::Test {
 protected:
  // Confirm covers x 10 to 69 and cancel x 100 to 159, both y 100 to 119; the coordinates in the
  // tests below probe these edges.
  WarningModelTest() {
    layout.warningElements[w::kConfirmButton] = SkinElement{10, 100, 60, 20, u"OK"};
    layout.warningElements[w::kCancelButton] = SkinElement{100, 100, 60, 20, u"Cancel"};
    layout.warningElements[w::kMessage] = SkinElement{10, 10, 150, 60, u"No left button"};
    model.open();
  }
  SkinLayout layout;
  WarningModel model;
};

TEST_F(WarningModelTest, RepaintsOnlyWhenTheButtonUnderThePointerChanges) {
  const struct {
    int32_t x, y;
    int32_t hover;
    bool repaint;
  } moves[] = {
      {0, 0, 255, false},    // nothing to nothing
      {15, 105, 1, true},    // onto confirm
      {69, 119, 1, false},   // still confirm
      {105, 105, 2, true},   // straight onto cancel
      {70, 105, 255, true},  // confirm's right edge is outside it
      {20, 20, 255, false},  // the message area is no button
      {10, 100, 1, true},
  };
  // The moves share one model, so each expected repaint depends on the row before it and the rows
  // can't be reordered.
  for (const auto& m : moves) {
    EXPECT_EQ(model.mouseMove(layout, m.x, m.y), m.repaint) << m.x << "," << m.y;
    EXPECT_EQ(model.hover(), m.hover) << m.x << "," << m.y;
  }
}

// buttonUp takes no position and answers for the last move. Cancel ends at 100 + 60, so x 159
// still hits it and 160 does not.
TEST_F(WarningModelTest, AnswersOnlyOverAButton) {
  const struct {
    int32_t x, y;
    std::optional<int> answer;
  } cases[] = {
      {15, 105, kWarningConfirm}, {159, 119, kWarningCancel}, {20, 20, std::nullopt},
      {300, 300, std::nullopt},   {160, 105, std::nullopt},
  };
  for (const auto& c : cases) {
    model.mouseMove(layout, c.x, c.y);
    EXPECT_EQ(model.buttonUp(), c.answer) << c.x << "," << c.y;
  }
}

TEST_F(WarningModelTest, EachOpeningStartsWithoutHover) {
  model.mouseMove(layout, 15, 105);
  model.open();
  EXPECT_EQ(model.hover(), 255);
  EXPECT_EQ(model.buttonUp(), std::nullopt);
  // The remembered row is reset as well: the same button repaints again.
  EXPECT_TRUE(model.mouseMove(layout, 15, 105));
}

TEST_F(WarningModelTest, ComposeCopiesOnlyTheHoveredButtonAndDrawsLabelsRed) {
  const DrawList labels = {
      DrawOp::textIn(Rect{10, 100, 60, 20}, u"OK", kRed, TextPlace::Centred, TextFont::Chinese),
      DrawOp::textIn(Rect{100, 100, 60, 20}, u"Cancel", kRed, TextPlace::Centred,
                     TextFont::Chinese),
      DrawOp::textIn(Rect{10, 10, 150, 60}, u"No left button", kRed, TextPlace::Centred,
                     TextFont::Chinese),
  };
  DrawList expected = {DrawOp::copy(kWarningNormal, Rect{0, 0, 200, 150})};
  expected.insert(expected.end(), labels.begin(), labels.end());
  EXPECT_EQ(model.compose(layout, 200, 150, TextFont::Chinese), expected);

  model.mouseMove(layout, 105, 105);
  // The highlighted button goes after the background, which would otherwise cover it, and before
  // the labels, so that its text stays on top.
  expected.insert(expected.begin() + 1, DrawOp::copy(kWarningOver, Rect{100, 100, 60, 20}));
  EXPECT_EQ(model.compose(layout, 200, 150, TextFont::Chinese), expected);
}

// One channel at 100 or below is enough to keep a pixel, so (101, 101, 100) stays and (101, 101,
// 101) goes.
TEST(WarningMask, PixelsAbove100InEveryChannelAreCutOut) {
  EXPECT_TRUE(maskPixelKept(0, 0, 0));
  EXPECT_TRUE(maskPixelKept(101, 101, 100));
  EXPECT_TRUE(maskPixelKept(100, 255, 255));
  EXPECT_FALSE(maskPixelKept(101, 101, 101));
  EXPECT_FALSE(maskPixelKept(255, 255, 255));
}

}  // namespace
}  // namespace qk5
