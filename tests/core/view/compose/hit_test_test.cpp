// Which element lies under the pointer, and what a pointer move repaints.
#include "core/view/hit_test.h"

#include <gtest/gtest.h>

#include <vector>

namespace qk5 {
namespace {

struct HitCase {
  const char* name;
  int32_t x;
  int32_t y;
  int32_t expected;
};

// Element 0 at (10, 20), 30 x 40; element 1 overlaps its lower right corner;
// element 2 has no width; element 3 lies apart.
const std::vector<SkinElement> kElements = {
    {10, 20, 30, 40, u""}, {30, 50, 20, 20, u""}, {100, 100, 0, 10, u""}, {200, 0, 5, 5, u""}};

class HitTestTable : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTestTable, FirstElementHoldingThePoint) {
  EXPECT_EQ(hitTest(kElements, 3, GetParam().x, GetParam().y), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Points, HitTestTable,
                         ::testing::Values(HitCase{"TopLeftCornerInside", 10, 20, 0},
                                           HitCase{"LastPixelInOverlapLowerIndexWins", 39, 59, 0},
                                           HitCase{"BottomRightOfFirstOnly", 39, 49, 0},
                                           HitCase{"RightEdgeOutside", 40, 20, kNoElement},
                                           HitCase{"BottomEdgeOutside", 10, 60, kNoElement},
                                           HitCase{"LeftOfLeftEdge", 9, 30, kNoElement},
                                           HitCase{"AboveTopEdge", 20, 19, kNoElement},
                                           HitCase{"OverlapOnlyInSecond", 45, 65, 1},
                                           HitCase{"ZeroWidthNeverHit", 100, 105, kNoElement},
                                           HitCase{"ApartElement", 204, 4, 3},
                                           HitCase{"Nothing", 500, 500, kNoElement},
                                           HitCase{"Negative", -5, -5, kNoElement}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HitTest, TestsOnlyUpToTheLastIndex) {
  EXPECT_EQ(hitTest(kElements, 2, 202, 2), kNoElement);
  EXPECT_EQ(hitTest(kElements, 0, 45, 65), kNoElement);
  // A last index past the list is cut to the list.
  EXPECT_EQ(hitTest(kElements, 1000, 202, 2), 3);
  EXPECT_EQ(hitTest(kElements, -1, 10, 20), kNoElement);
  EXPECT_EQ(hitTest({}, 10, 0, 0), kNoElement);
}

TEST(HitTest, RectangleReachingPastTheIntegerRangeEndsWhereItsWidthSays) {
  const std::vector<SkinElement> wide = {{INT32_MAX - 10, 0, 100, 10, u""}};
  EXPECT_EQ(hitTest(wide, 0, INT32_MAX - 1, 5), 0);
  EXPECT_EQ(hitTest(wide, 0, INT32_MAX - 11, 5), kNoElement);
}

// Main element i and advanced element i share no place: main elements in the
// row y 0..9, colour in row 100, advanced in row 200, element i at x 10 i.
class MouseMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto place = [](auto& list, int32_t y) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        list[i] = SkinElement{static_cast<int32_t>(10 * i), y, 10, 10, u""};
      }
    };
    place(layout_.mainElements, 0);
    place(layout_.colorElements, 100);
    place(layout_.advancedElements, 200);
  }
  Repaint moveTo(int32_t x, int32_t y) { return onMouseMove(page_, memory_, layout_, x, y); }

  SkinLayout layout_;
  PageState page_;
  HoverMemory memory_;
};

TEST_F(MouseMoveTest, MainListTestedWholeOnlyOnTheMainPage) {
  EXPECT_EQ(moveTo(255, 5), Repaint::Window);
  EXPECT_EQ(page_.mainHover, 25);
  EXPECT_EQ(moveTo(1145, 5), Repaint::Window);
  EXPECT_EQ(page_.mainHover, 114);
  EXPECT_EQ(moveTo(1155, 5), Repaint::Window);  // element 115 is past the hover range
  EXPECT_EQ(page_.mainHover, kNoElement);

  page_.currentPage = kAdvancedPage;
  EXPECT_EQ(moveTo(255, 5), Repaint::None);
  EXPECT_EQ(page_.mainHover, kNoElement);
  EXPECT_EQ(moveTo(195, 5), Repaint::PageRegion);
  EXPECT_EQ(page_.mainHover, 19);
  EXPECT_EQ(moveTo(205, 5), Repaint::PageRegion);
  EXPECT_EQ(page_.mainHover, kNoElement);
}

TEST_F(MouseMoveTest, AdvancedHoverOnTheMainPageStillRepaints) {
  EXPECT_EQ(moveTo(105, 205), Repaint::Window);
  EXPECT_EQ(page_.advancedHover, 10);
  EXPECT_EQ(page_.mainHover, kNoElement);
  EXPECT_EQ(memory_.previousAdvanced, 10);
  EXPECT_EQ(moveTo(375, 205), Repaint::Window);
  EXPECT_EQ(page_.advancedHover, 37);
  EXPECT_EQ(moveTo(385, 205), Repaint::Window);  // 38 is past the range
  EXPECT_EQ(page_.advancedHover, kNoElement);
}

TEST_F(MouseMoveTest, ColourHoverRangeEndsAtElement4) {
  page_.currentPage = kColorPage;
  EXPECT_EQ(moveTo(45, 105), Repaint::Window);
  EXPECT_EQ(page_.colorHover, 4);
  EXPECT_EQ(moveTo(55, 105), Repaint::Window);
  EXPECT_EQ(page_.colorHover, kNoElement);
  EXPECT_EQ(moveTo(56, 106), Repaint::None);
}

TEST_F(MouseMoveTest, OnlyAChangedIndexRepaints) {
  EXPECT_EQ(moveTo(500, 500), Repaint::None);  // nothing under the pointer, as at the start
  EXPECT_EQ(moveTo(31, 1), Repaint::Window);
  EXPECT_EQ(page_.mainHover, 3);
  EXPECT_EQ(moveTo(41, 1), Repaint::Window);
  EXPECT_EQ(page_.mainHover, 4);
  EXPECT_EQ(moveTo(49, 9), Repaint::None);
  EXPECT_EQ(moveTo(40, 0), Repaint::None);
  EXPECT_EQ(memory_.previousMain, 4);
  EXPECT_EQ(moveTo(40, 10), Repaint::Window);  // bottom edge: off the element
  EXPECT_EQ(moveTo(40, 11), Repaint::None);
}

TEST_F(MouseMoveTest, ChangesOfSeveralListsAskForOneRepaint) {
  // One element of each list in the same place.
  layout_.mainElements[2] = {0, 500, 10, 10, u""};
  layout_.colorElements[1] = {0, 500, 10, 10, u""};
  layout_.advancedElements[7] = {0, 500, 10, 10, u""};
  page_.currentPage = kAdvancedPage;
  EXPECT_EQ(moveTo(5, 505), Repaint::PageRegion);
  EXPECT_EQ(page_.mainHover, 2);
  EXPECT_EQ(page_.colorHover, 1);
  EXPECT_EQ(page_.advancedHover, 7);
  EXPECT_EQ(memory_.previousMain, 2);
  EXPECT_EQ(memory_.previousColor, 1);
  EXPECT_EQ(memory_.previousAdvanced, 7);
}

// A page change does not reset the indices; the next move recomputes them
// for the new page.
TEST_F(MouseMoveTest, PageChangeTakesEffectWithTheNextMove) {
  EXPECT_EQ(moveTo(255, 5), Repaint::Window);
  page_.currentPage = kColorPage;
  EXPECT_EQ(page_.mainHover, 25);
  EXPECT_EQ(moveTo(255, 5), Repaint::Window);
  EXPECT_EQ(page_.mainHover, kNoElement);
}

}  // namespace
}  // namespace qk5
