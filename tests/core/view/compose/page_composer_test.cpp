// The draw lists of the three pages: which elements are copied from which
// picture for each state, the DPI cells, the header row and the texts.
#include "core/view/page_composer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/config/app_settings.h"
#include "core/macro/macro_record.h"
#include "core/session/app_state.h"
#include "core/skin/jpeg_info.h"
#include "core/skin/skin_elements.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;
namespace el = elements;

// Only the tests that load the shipped skins read this folder; the others compose from
// distinctLayout() and need no files.
const fs::path kSkins = fs::path(QK5_SOURCE_DIR) / "data" / "skins";

// The canvas has room for 200 elements in a row at 10 pixels each, since element 199 would end at
// x = 1998, and the lowest row ends at y = 506.
constexpr int32_t kWidth = 2000;
constexpr int32_t kHeight = 1000;

// A layout in which every element has its own rectangle, so a copy names
// its element: main element i at (10 i, 100), colour at (10 i, 300),
// advanced at (10 i, 500), all 8 x 6, labelled "m<i>", "c<i>", "a<i>".
SkinLayout distinctLayout() {
  SkinLayout layout;
  // Taking the list as auto& lets one lambda fill the three lists whatever their lengths; the
  // callers' y values 100, 300 and 500 keep the 6 pixel high rows apart.
  auto place = [](auto& list, int32_t y, const char* prefix) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string label = prefix + std::to_string(i);
      // The label is widened character by character, which is right only because it is plain
      // ASCII. Main element 54 becomes {540, 100, 8, 6} with the label "m54".
      list[i] = SkinElement{static_cast<int32_t>(10 * i), y, 8, 6,
                            std::u16string(label.begin(), label.end())};
    }
  };
  place(layout.mainElements, 100, "m");
  place(layout.colorElements, 300, "c");
  place(layout.advancedElements, 500, "a");
  return layout;
}

// "m54@main_down.jpg" for a copy of a whole element of the distinct layout;
// "?" for any other copy.
std::string nameOfCopy(const DrawOp& op, const SkinLayout& layout) {
  // Both rectangles have to match: the source tells which element was meant, and the target must
  // equal it because an element is drawn where it lies in its picture. A shifted, scaled or
  // partial copy therefore gets no name.
  auto find = [&](const auto& list, const char* prefix) -> std::string {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const SkinElement& e = list[i];
      if (op.source == Rect{e.x, e.y, e.width, e.height} && op.target == op.source) {
        return prefix + std::to_string(i) + "@" + op.picture;
      }
    }
    return {};
  };
  // All three lists are searched before the loop starts. Their rows lie at different heights, so
  // at most one search finds a name and the order of the three does not matter.
  for (auto name : {find(layout.mainElements, "m"), find(layout.colorElements, "c"),
                    find(layout.advancedElements, "a")}) {
    if (!name.empty()) return name;
  }
  return "?";
}

// The element copies of a list after its first step (the whole page), in order.
std::vector<std::string> copies(const DrawList& ops, const SkinLayout& layout) {
  std::vector<std::string> names;
  // Step 0 copies the whole page and matches no element, so counting it would put a "?" at the
  // head of every result. An empty draw list gives an empty result, because the loop does not run.
  for (std::size_t i = 1; i < ops.size(); ++i) {
    if (ops[i].kind == DrawOp::Kind::Copy) names.push_back(nameOfCopy(ops[i], layout));
  }
  return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The steps are returned by value in drawing order, so a caller may pass a temporary draw list and
// still use the result afterwards.
std::vector<DrawOp> ofKind(const DrawList& ops, DrawOp::Kind kind) {
  std::vector<DrawOp> found;
  std::copy_if(ops.begin(), ops.end(), std::back_inserter(found),
               [kind](const DrawOp& op) { return op.kind == kind; });
  return found;
}

// Finds the first text drawn exactly in the element's rectangle, or null when there is none. The
// pointer leads into ops, so the caller has to keep the list in a variable for as long as it reads
// the text.
const DrawOp* textIn(const DrawList& ops, const SkinElement& e) {
  for (const DrawOp& op : ops) {
    if (op.kind == DrawOp::Kind::Text && op.target == Rect{e.x, e.y, e.width, e.height}) return &op;
  }
  return nullptr;
}

// The base state that the cases alter. Whatever is not set here keeps PageView's own default, and
// the "Defaults" cases below pin down what those defaults draw.
PageView viewOf(uint8_t page) {
  PageView view;
  view.width = kWidth;
  view.height = kHeight;
  view.page = page;
  view.language = Language::English;
  view.currentProfile = 1;
  return view;
}

// Holds the layout as a member so that a test can reshape single elements before it composes;
// compose() reads layout_ at the time of the call. GoogleTest builds a new fixture for each test,
// so such a change does not reach the next one.
class PageComposerTest : public ::testing::Test {
 protected:
  DrawList compose(const PageView& view) { return composePage(view, layout_); }
  std::vector<std::string> copiesOf(const PageView& view) { return copies(compose(view), layout_); }

  SkinLayout layout_ = distinctLayout();
};

TEST_F(PageComposerTest, EveryPageStartsWithItsWholeNormalPicture) {
  // Page 7 does not exist. It must still give a list that starts with a whole picture, the one
  // pagePictures() falls back to; the last check of this test shows that fallback to be the main
  // page.
  for (uint8_t page : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{7}}) {
    const DrawList ops = compose(viewOf(page));
    // Has to stop the test, not just record a failure, because front() on an empty list is
    // undefined.
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front(), DrawOp::copy(pagePictures(page).normal, Rect{0, 0, kWidth, kHeight}))
        << int{page};
  }
  // pagePictures() gives C strings, so the contents are compared here; EXPECT_EQ would compare the
  // pointers.
  EXPECT_STREQ(pagePictures(2).over, "color_over_red.jpg");
  EXPECT_STREQ(pagePictures(1).down, "advanced_down.jpg");
  EXPECT_STREQ(pagePictures(9).normal, "main_normal.jpg");
}

// One state of a page and the element copies it must and must not show.
struct LayerCase {
  const char* name;
  uint8_t page;
  // Applied to viewOf(page), so a case states only what differs from the base state.
  std::function<void(PageView&)> set;
  std::vector<std::string> shown;
  // Has to be spelt exactly as nameOfCopy() builds it, element and picture both: a name that no
  // copy can have is absent from every list, and the check would then prove nothing.
  std::vector<std::string> notShown;
};

// The parameter comes in through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class PageLayerTest : public PageComposerTest, public ::testing::WithParamInterface<LayerCase> {};

// Looks only at whether a copy is present. Order and repeats do not matter here; HeaderRowTest is
// the one that compares whole lists.
TEST_P(PageLayerTest, CopiesTheElementsOfTheState) {
  const LayerCase& c = GetParam();
  PageView view = viewOf(c.page);
  c.set(view);
  const std::vector<std::string> names = copiesOf(view);
  // Joined only for the failure message, so that a missing element can be compared with what was
  // drawn instead.
  std::string all;
  for (const std::string& n : names) all += n + " ";
  for (const std::string& n : c.shown) EXPECT_TRUE(has(names, n)) << n << " missing in " << all;
  for (const std::string& n : c.notShown) EXPECT_FALSE(has(names, n)) << n << " drawn in " << all;
}

// These are std::string and not char pointers so that "m54" + kMainDown joins the two. The colour
// page takes its pressed elements from a purple picture and its lit ones from a red picture, hence
// the different names.
const std::string kMainDown = "@main_down.jpg";
const std::string kMainOver = "@main_over.jpg";
const std::string kAdvDown = "@advanced_down.jpg";
const std::string kAdvOver = "@advanced_over.jpg";
const std::string kColorDown = "@color_down_purple.jpg";
const std::string kColorOver = "@color_over_red.jpg";

// Both ends are included: range("m", 54, 65, kMainDown) gives the twelve names m54 to m65. Used to
// rule out a whole row at once.
std::vector<std::string> range(const char* prefix, int first, int last, const std::string& at) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) names.push_back(prefix + std::to_string(i) + at);
  return names;
}

// The pressed element is the row's first index plus the value. DPI level 3 presses 54 + 3 = m57,
// and wheel status 0 presses m41. Levels 7 and -1 would land on m61 and m53 by that sum, so the
// two out of range cases rule out a stretch that includes those elements.
INSTANTIATE_TEST_SUITE_P(Main, PageLayerTest,
                         ::testing::Values(LayerCase{"Defaults",
                                                     0,
                                                     [](PageView&) {},
                                                     {"m54" + kMainDown, "m41" + kMainDown},
                                                     {"m42" + kMainDown, "m46" + kMainDown}},
                                           LayerCase{"Level3Selected",
                                                     0,
                                                     [](PageView& v) { v.dpiLevel = 3; },
                                                     {"m57" + kMainDown},
                                                     {"m54" + kMainDown}},
                                           LayerCase{"LevelOutOfRangeSelectsNothing",
                                                     0,
                                                     [](PageView& v) { v.dpiLevel = 7; },
                                                     {},
                                                     range("m", 54, 65, kMainDown)},
                                           LayerCase{"NegativeLevelSelectsNothing",
                                                     0,
                                                     [](PageView& v) { v.dpiLevel = -1; },
                                                     {},
                                                     range("m", 50, 57, kMainDown)},
                                           LayerCase{"WheelStatus5PressesMode1",
                                                     0,
                                                     [](PageView& v) { v.wheelStatus = 5; },
                                                     {"m42" + kMainDown},
                                                     {"m41" + kMainDown}},
                                           LayerCase{"EnabledLevelsOnlyWithValue1",
                                                     0,
                                                     [](PageView& v) {
                                                       // Level L has its switch at 46 + L, so this presses
                                                       // m46 and m48. The 2 at level 3 must leave m49
                                                       // alone: only the value 1 counts as on, not just any
                                                       // value other than zero.
                                                       v.dpiSetEnabled = {1, 0, 1, 2};
                                                     },
                                                     {"m46" + kMainDown, "m48" + kMainDown},
                                                     {"m47" + kMainDown, "m49" + kMainDown}},
                                           LayerCase{"HoveredSlotLitWithItsMarker",
                                                     0,
                                                     [](PageView& v) { v.mainHover = 27; },
                                                     {"m27" + kMainOver, "m117" + kMainOver},
                                                     {"m27" + kMainDown, "m116" + kMainOver,
                                                      "m118" + kMainOver}},
                                           LayerCase{"HeldSlotPressedMarkerLit",
                                                     0,
                                                     [](PageView& v) {
                                                       // Element 27 is the third button slot, and its
                                                       // marker is the third one from 115, that is m117.
                                                       // Holding the button swaps the slot's picture from
                                                       // lit to pressed, while the marker stays lit in both
                                                       // cases.
                                                       v.mainHover = 27;
                                                       v.buttonHeld = true;
                                                     },
                                                     {"m27" + kMainDown, "m117" + kMainOver},
                                                     {"m27" + kMainOver}},
                                           LayerCase{"HoverOutsideSlotsHasNoMarker",
                                                     0,
                                                     [](PageView& v) { v.mainHover = 31; },
                                                     {"m31" + kMainOver},
                                                     range("m", 115, 123, kMainOver)},
                                           LayerCase{"HoverOutsideListDrawsNothing",
                                                     0,
                                                     [](PageView& v) {
                                                       // Index 200 lies past the main list, so a composer
                                                       // that did not check it would read outside the list.
                                                       // No copy of an unknown rectangle may come out,
                                                       // which is what the "?" below rules out.
                                                       v.mainHover = 200;
                                                       v.buttonHeld = true;
                                                     },
                                                     {},
                                                     {"?"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two repeat switches follow the bits of the repeat mode: bit 0 presses a6 and bit 1 presses
// a7. Mode 0 presses neither, which the defaults case checks, and mode 3 presses both.
INSTANTIATE_TEST_SUITE_P(
    Advanced, PageLayerTest,
    ::testing::Values(LayerCase{"Defaults",
                                1,
                                [](PageView&) {},
                                {"a8" + kAdvDown, "a18" + kAdvDown, "a34" + kAdvDown},
                                {"a4" + kAdvDown, "a6" + kAdvDown, "a7" + kAdvDown}},
                      LayerCase{"SpeedsAndRate",
                                1,
                                [](PageView& v) {
                                  // The rows start at a8, a18 and a34, so these values press 8 + 4
                                  // = a12, 18 + 9 = a27 and 34 + 3 = a37. The 9 and the 3 are the
                                  // last values their rows have.
                                  v.dpiSpeed = 4;
                                  v.wheelSpeed = 9;
                                  v.usbSpeed = 3;
                                },
                                {"a12" + kAdvDown, "a27" + kAdvDown, "a37" + kAdvDown},
                                {"a8" + kAdvDown, "a18" + kAdvDown, "a34" + kAdvDown}},
                      // Past the end of their rows the values would reach the next row's
                      // first element or a label; they draw nothing instead.
                      LayerCase{"SpeedsOutOfRangeDrawNothing",
                                1,
                                [](PageView& v) {
                                  // Each value is one past its row: 8 + 10 = 18 is the first wheel
                                  // speed, and 18 + 10 = 28 and 34 + 4 = 38 lie behind the last
                                  // speed and the last rate. The range below runs from 8 to 38 and
                                  // so covers all three.
                                  v.dpiSpeed = 10;
                                  v.wheelSpeed = 10;
                                  v.usbSpeed = 4;
                                },
                                {},
                                range("a", 8, 38, kAdvDown)},
                      LayerCase{"RecordingPressesRecord",
                                1,
                                [](PageView& v) { v.macro.recording = true; },
                                {"a4" + kAdvDown},
                                {}},
                      LayerCase{"RepeatCounted",
                                1,
                                [](PageView& v) { v.macro.currentMacroRepeatMode = 1; },
                                {"a6" + kAdvDown},
                                {"a7" + kAdvDown}},
                      LayerCase{"RepeatUntilStopped",
                                1,
                                [](PageView& v) { v.macro.currentMacroRepeatMode = 2; },
                                {"a7" + kAdvDown},
                                {"a6" + kAdvDown}},
                      LayerCase{"RepeatBothBits",
                                1,
                                [](PageView& v) { v.macro.currentMacroRepeatMode = 3; },
                                {"a6" + kAdvDown, "a7" + kAdvDown},
                                {}},
                      LayerCase{"HeldSliderNotPressedWhole",
                                1,
                                [](PageView& v) {
                                  v.advancedHover = 30;
                                  v.buttonHeld = true;
                                  // A full slider copies its whole element from the down picture,
                                  // which would carry the very name this case rules out. With a
                                  // time of 0 there is no filled part, so only a press of the
                                  // whole element could produce it.
                                  v.fireTime = 0;
                                },
                                {},
                                {"a30" + kAdvDown, "a30" + kAdvOver}},
                      LayerCase{"HoveredSliderLit",
                                1,
                                [](PageView& v) { v.advancedHover = 30; },
                                {"a30" + kAdvOver},
                                {"a30" + kAdvDown}},
                      LayerCase{"HeldFireUpPressed",
                                1,
                                [](PageView& v) {
                                  // The element next to the slider is pressed as a whole, so
                                  // leaving out the pressed picture is special to the slider and
                                  // not to its neighbours.
                                  v.advancedHover = 31;
                                  v.buttonHeld = true;
                                },
                                {"a31" + kAdvDown},
                                {"a31" + kAdvOver}},
                      // The main page's hover is not the advanced page's, except in the header.
                      LayerCase{
                          "MainHoverBelowHeaderIgnored",
                          1,
                          [](PageView& v) { v.mainHover = 27; },
                          {},
                          {"m27" + std::string("@advanced_over.jpg"), "m117@advanced_over.jpg"}}),
    [](const auto& info) { return std::string(info.param.name); });

// LED mode n presses element n. The preview, element 11, is copied from a picture chosen by level:
// blue for 0, over for 2 and down for 3. Level 1 is what the normal picture already shows, so it
// needs no copy. An unlit preview is decided before the level is looked at.
INSTANTIATE_TEST_SUITE_P(
    Color, PageLayerTest,
    ::testing::Values(
        LayerCase{"LedMode2",
                  2,
                  [](PageView& v) { v.ledStatus = 2; },
                  {"c2" + kColorDown},
                  {"c0" + kColorDown}},
        LayerCase{"LedModeOutOfRangeDrawsNothing",
                  2,
                  [](PageView& v) {
                    v.ledStatus = 9;
                    // Level 3 would copy the preview from the down picture, and c11 is part of the
                    // range ruled out below. Level 1 copies no preview, so any hit can only come
                    // from the LED mode.
                    v.previewColor = 1;
                  },
                  {},
                  range("c", 0, 12, kColorDown)},
        LayerCase{"PreviewLevel0Blue",
                  2,
                  [](PageView& v) { v.previewColor = 0; },
                  {"c11@color_over_blue.jpg"},
                  {}},
        LayerCase{"PreviewLevel1ShowsNormalPicture",
                  2,
                  [](PageView& v) { v.previewColor = 1; },
                  {},
                  {"c11@color_over_blue.jpg", "c11" + kColorOver, "c11" + kColorDown,
                   "c11@color_normal_gray.jpg", "c11@color_normal_pink.jpg"}},
        LayerCase{"PreviewLevel2Over",
                  2,
                  [](PageView& v) { v.previewColor = 2; },
                  {"c11" + kColorOver},
                  {}},
        LayerCase{"PreviewLevel3Down",
                  2,
                  [](PageView& v) { v.previewColor = 3; },
                  {"c11" + kColorDown},
                  {}},
        LayerCase{"PreviewGrayWinsOverLevel",
                  2,
                  [](PageView& v) {
                    // Level 2 would copy the preview from the over picture if the level decided,
                    // so the case can tell which of the two settings wins.
                    v.previewColor = 2;
                    v.previewGray = true;
                  },
                  {"c11@color_normal_gray.jpg"},
                  {"c11" + kColorOver}},
        LayerCase{"PreviewOutOfRangeShowsNormal",
                  2,
                  [](PageView& v) { v.previewColor = 9; },
                  {},
                  {"c11@color_over_blue.jpg", "c11" + kColorOver, "c11" + kColorDown}},
        LayerCase{
            "HoveredModeLit", 2, [](PageView& v) { v.colorHover = 3; }, {"c3" + kColorOver}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The header row's copies, on a page without other main-list copies.
std::vector<std::string> headerCopies(const DrawList& ops, const SkinLayout& layout) {
  std::vector<std::string> names;
  // The first letter tells the list an element came from, and a name is never empty because
  // nameOfCopy() gives at least "?". On the main page the page layer copies from the same list, so
  // its copies are kept as well.
  for (const std::string& n : copies(ops, layout)) {
    if (n.front() == 'm') names.push_back(n);
  }
  return names;
}

struct HeaderCase {
  const char* name;
  uint8_t page;
  // Profile p has its button at main element 3 + p: profile 1 is m4 and profile 5 is m8.
  int32_t currentProfile;
  int32_t mainHover;
  bool held;
  // The number as the settings store it, turned into a Language by languageOfSetting(): 0 is
  // Chinese and 1 is English.
  int32_t language;
  std::vector<std::string> expected;  // in drawing order
};

class HeaderRowTest : public PageComposerTest, public ::testing::WithParamInterface<HeaderCase> {};

// The whole list is compared, so an extra copy, a repeated one or one in the wrong place fails as
// well as a missing one.
TEST_P(HeaderRowTest, FirstRuleThatAppliesInIndexOrder) {
  const HeaderCase& c = GetParam();
  PageView view = viewOf(c.page);
  view.currentProfile = c.currentProfile;
  view.mainHover = c.mainHover;
  view.buttonHeld = c.held;
  view.language = languageOfSetting(c.language);
  EXPECT_EQ(headerCopies(compose(view), layout_), c.expected);
}

// Traced for "AdvancedEnglish": profile 2 presses 3 + 2 = m5, the hover lights m7, page 1 presses
// its tab 9 + 1 = m10, and English presses m18, Chinese being m17. The copies come out by rising
// index, and an element gets one copy even when two rules fit it.
INSTANTIATE_TEST_SUITE_P(
    Rules, HeaderRowTest,
    ::testing::Values(
        HeaderCase{"AdvancedEnglish",
                   1,
                   2,
                   7,
                   false,
                   1,
                   {"m5@advanced_down.jpg", "m7@advanced_over.jpg", "m10@advanced_down.jpg",
                    "m18@advanced_down.jpg"}},
        HeaderCase{"ColorChineseHeld",
                   2,
                   5,
                   0,
                   true,
                   0,
                   {"m0@color_down_purple.jpg", "m8@color_down_purple.jpg",
                    "m11@color_down_purple.jpg", "m17@color_down_purple.jpg"}},
        // The hovered current profile is drawn once, pressed.
        HeaderCase{"HoveredProfile",
                   1,
                   2,
                   5,
                   false,
                   1,
                   {"m5@advanced_down.jpg", "m10@advanced_down.jpg", "m18@advanced_down.jpg"}},
        // The hover rule comes before the tab rule: a hovered tab is lit.
        HeaderCase{"HoveredTabLit",
                   1,
                   1,
                   10,
                   false,
                   1,
                   {"m4@advanced_down.jpg", "m10@advanced_over.jpg", "m18@advanced_down.jpg"}},
        HeaderCase{
            "HoveredLanguageLit",
            2,
            1,
            17,
            false,
            0,
            {"m4@color_down_purple.jpg", "m11@color_down_purple.jpg", "m17@color_over_red.jpg"}},
        // A profile number out of range presses no profile button.
        HeaderCase{"ProfileOutOfRange",
                   1,
                   40,
                   255,
                   false,
                   1,
                   {"m10@advanced_down.jpg", "m18@advanced_down.jpg"}},
        // On the main page the page layer draws the hover first.
        HeaderCase{
            "MainPage",
            0,
            3,
            12,
            true,
            1,
            {"m12@main_down.jpg", "m54@main_down.jpg", "m41@main_down.jpg", "m6@main_down.jpg",
             "m9@main_down.jpg", "m12@main_down.jpg", "m18@main_down.jpg"}}),
    [](const auto& info) { return std::string(info.param.name); });

// DPI cells: dpiSet[L] + 1 cells of level L, each inset in its frame.
TEST_F(PageComposerTest, DpiCellsFilledWithLevelColoursInsetInTheirFrames) {
  // One cell gets a size and place of its own, so that each side of the inset can be read from the
  // numbers. The fill {101, 201, 8, 7} leaves one pixel free at the left, top and right and
  // reaches the frame's lower edge, 201 + 7 = 200 + 8.
  layout_.mainElements[el::main::dpiCell(0, 0)] = SkinElement{100, 200, 10, 8, u"200"};
  PageView view = viewOf(0);
  // A step of 0 still fills one cell and 11 fills the whole row of twelve, so the counts expected
  // below are 1, 12, 4 and 1.
  view.dpiSet = {0, 11, 3, 0};
  const std::vector<DrawOp> fills = ofKind(compose(view), DrawOp::Kind::Fill);

  std::array<int, 4> perLevel{};
  for (const DrawOp& fill : fills) {
    // A fill does not say which level it belongs to, so the level is read back from its colour.
    // That works as long as the four level colours differ.
    const auto it = std::find(kLevelColor.begin(), kLevelColor.end(), fill.color);
    ASSERT_NE(it, kLevelColor.end());
    ++perLevel[static_cast<std::size_t>(it - kLevelColor.begin())];
  }
  // Stops the test on a wrong count, because the loop at the end reads level1[0] to level1[11]
  // without checking its size.
  ASSERT_EQ(perLevel, (std::array<int, 4>{1, 12, 4, 1}));
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills.front(), DrawOp::fill(Rect{101, 201, 8, 7}, Rgb{0, 0, 255}));

  // Level 1's twelve cells are cells 78 .. 89, in order.
  std::vector<Rect> level1;
  for (const DrawOp& fill : fills) {
    if (fill.color == kLevelColor[1]) level1.push_back(fill.target);
  }
  for (std::size_t step = 0; step < 12; ++step) {
    const SkinElement& cell = layout_.mainElements[el::main::dpiCell(1, step)];
    EXPECT_EQ(level1[step], (Rect{cell.x + 1, cell.y + 1, cell.width - 2, cell.height - 1}));
  }
}

TEST_F(PageComposerTest, DpiStepOutOfRangeFillsOnlyItsOwnLevel) {
  PageView view = viewOf(0);
  // Without a limit this step would ask for 256 cells and run through the rows of other elements.
  // It is held to the twelve cells of level 2, and the other three levels fill one each, which
  // makes 12 + 3 = 15.
  view.dpiSet = {0, 0, 255, 0};
  const std::vector<DrawOp> fills = ofKind(compose(view), DrawOp::Kind::Fill);
  const auto level2 = std::count_if(fills.begin(), fills.end(),
                                    [](const DrawOp& f) { return f.color == kLevelColor[2]; });
  EXPECT_EQ(level2, 12);
  EXPECT_EQ(fills.size(), 15u);
}

TEST_F(PageComposerTest, OtherPagesFillNoCells) {
  for (uint8_t page : {uint8_t{1}, uint8_t{2}}) {
    // On the main page even a step of 0 fills a cell, so an empty list here comes from the page
    // and not from the DPI steps.
    EXPECT_TRUE(ofKind(compose(viewOf(page)), DrawOp::Kind::Fill).empty()) << int{page};
  }
}

// A time from 0 to 300 maps to a share of the 200 pixel wide slider that the test sets up.
struct SliderCase {
  int32_t fireTime;
  int32_t copiedWidth;  // 0: no partial copy
};

class FireSliderTest : public PageComposerTest, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(FireSliderTest, CopiesTheFilledShareOfTheSlider) {
  // The slider is made 200 pixels wide because rounding would hardly show at 8. Its place at y =
  // 60 keeps it clear of the rows at 100, 300 and 500, so its corner alone identifies it below.
  layout_.advancedElements[el::advanced::kFireSlider] = SkinElement{50, 60, 200, 12, u""};
  for (bool held : {false, true}) {
    PageView view = viewOf(1);
    view.fireTime = GetParam().fireTime;
    // The pointer stays on the slider in both rounds. Not held, the slider is also copied from the
    // over picture, which the loop below passes over by checking the picture's name.
    view.advancedHover = static_cast<int32_t>(el::advanced::kFireSlider);
    view.buttonHeld = held;
    std::vector<Rect> fromDown;
    for (const DrawOp& op : compose(view)) {
      // Matched by picture and upper left corner and not by nameOfCopy(), which knows only whole
      // elements, while here the width is the very thing under test.
      if (op.kind == DrawOp::Kind::Copy && op.picture == "advanced_down.jpg" && op.source.x == 50 &&
          op.source.y == 60) {
        EXPECT_EQ(op.target, op.source);
        fromDown.push_back(op.source);
      }
    }
    // Holding the button on the slider adds nothing to its filled part.
    if (GetParam().copiedWidth == 0) {
      // A width of zero has to leave the step out altogether; a copy with an empty rectangle would
      // count as a failure here.
      EXPECT_TRUE(fromDown.empty()) << held;
    } else {
      EXPECT_EQ(fromDown, (std::vector<Rect>{{50, 60, GetParam().copiedWidth, 12}})) << held;
    }
  }
}

// The width is 200 * time / 300 rounded down: 150 gives 100, 2 gives 1 (from 1.33), 1 gives 0
// (from 0.67) and 299 gives 199 (from 199.33). Times outside the range are limited first, so 5000
// fills all 200 pixels and -20 none.
INSTANTIATE_TEST_SUITE_P(FireTimes, FireSliderTest,
                         ::testing::Values(SliderCase{150, 100}, SliderCase{0, 0}, SliderCase{1, 0},
                                           SliderCase{2, 1}, SliderCase{299, 199},
                                           SliderCase{300, 200}, SliderCase{5000, 200},
                                           SliderCase{-20, 0}));

TEST_F(PageComposerTest, ButtonSlotsShowFunctionNamesLeftAlignedHoveredInRed) {
  PageView view = viewOf(0);
  // Element 27 is kButtonSlots[2], hence the red text expected at i == 2 below.
  view.mainHover = 27;
  view.language = Language::Chinese;
  for (std::size_t i = 0; i < 6; ++i)
    view.buttonNames[i] = u"fn" + std::u16string(1, static_cast<char16_t>(u'0' + i));
  const DrawList ops = compose(view);
  for (std::size_t i = 0; i < 6; ++i) {
    const SkinElement& slot = layout_.mainElements[el::main::kButtonSlots[i]];
    const DrawOp* text = textIn(ops, slot);
    ASSERT_NE(text, nullptr) << i;
    // The text is the function's name and not the slot's own label from the layout, which would
    // read "m" and a number here.
    EXPECT_EQ(text->text, view.buttonNames[i]);
    EXPECT_EQ(text->place, TextPlace::LeftCentred);
    EXPECT_EQ(text->font, TextFont::Chinese);
    EXPECT_EQ(text->color, i == 2 ? kRed : kWhite) << i;
  }
}

TEST_F(PageComposerTest, MainPageLabelsCentredWhiteThroughTheLevelNames) {
  PageView view = viewOf(0);
  // Element 5 is also in the list below, so this shows that a hovered label on the main page stays
  // white; red is kept for the button slots.
  view.mainHover = 5;
  const DrawList ops = compose(view);
  for (std::size_t k : {std::size_t{0}, std::size_t{5}, std::size_t{19}, std::size_t{24},
                        std::size_t{31}, std::size_t{53}}) {
    const SkinElement& e = layout_.mainElements[k];
    const DrawOp* text = textIn(ops, e);
    ASSERT_NE(text, nullptr) << k;
    // Compares the whole step at once, so a change of place, label, colour, alignment or font all
    // fail here.
    EXPECT_EQ(*text, DrawOp::textIn(Rect{e.x, e.y, e.width, e.height}, e.label, kWhite,
                                    TextPlace::Centred, TextFont::English))
        << k;
  }
  // Selectors, cells and markers carry no text.
  for (std::size_t k : {std::size_t{54}, std::size_t{66}, std::size_t{115}}) {
    EXPECT_EQ(textIn(ops, layout_.mainElements[k]), nullptr) << k;
  }
}

TEST_F(PageComposerTest, ColourPageShowsHeaderAndColourLabelsWithTheDpiReadout) {
  PageView view = viewOf(2);
  // Differs from the label the layout gives that element, so the check below shows that the value
  // replaces the label.
  view.dpiValue = 2000;
  // The loop below passes over element 1 as well and expects white, which makes it the hovered
  // label that must not turn red.
  view.colorHover = 1;
  const DrawList ops = compose(view);
  const DrawOp* readout = textIn(ops, layout_.colorElements[el::color::kDpiValue]);
  ASSERT_NE(readout, nullptr);
  EXPECT_EQ(readout->text, u"2000");
  EXPECT_EQ(readout->place, TextPlace::Centred);
  for (std::size_t j = 0; j < layout_.colorElements.size(); ++j) {
    if (j == el::color::kDpiValue) continue;
    const DrawOp* text = textIn(ops, layout_.colorElements[j]);
    ASSERT_NE(text, nullptr) << j;
    EXPECT_EQ(text->text, layout_.colorElements[j].label);
    EXPECT_EQ(text->color, kWhite) << j;  // the colour page's texts are never red
  }
  // Of the main list only the header is written on this page. Element 19 still has its text, while
  // element 20 and the button slots have none.
  EXPECT_NE(textIn(ops, layout_.mainElements[19]), nullptr);
  EXPECT_EQ(textIn(ops, layout_.mainElements[20]), nullptr);
  EXPECT_EQ(textIn(ops, layout_.mainElements[el::main::kButtonSlots[0]]), nullptr);
}

struct AdvancedTextCase {
  const char* name;
  int32_t language;
  bool recording;
  std::size_t element;
  std::u16string expected;
};

class AdvancedTextTest : public PageComposerTest,
                         public ::testing::WithParamInterface<AdvancedTextCase> {};

TEST_P(AdvancedTextTest, ReplacesStateLabels) {
  const AdvancedTextCase& c = GetParam();
  PageView view = viewOf(1);
  view.language = languageOfSetting(c.language);
  view.macro.recording = c.recording;
  view.fireTime = 50;
  // A count above zero and one of zero: the zero must still be written, as "[↑]0", and not be
  // treated as nothing to show.
  view.macro.pressLineCount = 3;
  view.macro.releaseLineCount = 0;
  // The composer puts state texts in place of labels in its output only. If it wrote them into the
  // layout, "Stop" would remain there as the label after the recording had ended, so the layout is
  // compared with this copy at the end.
  const SkinLayout before = layout_;
  const DrawList ops = compose(view);
  const DrawOp* text = textIn(ops, layout_.advancedElements[c.element]);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, c.expected);
  EXPECT_EQ(text->font, fontOf(languageOfSetting(c.language)));
  EXPECT_EQ(layout_, before);
}

// Element 4 follows the recording flag and the language, 33 shows the fire time, and 43 and 44
// show the line counts. Elements 45 and 51 have no state behind them and must keep the labels of
// the test layout.
INSTANTIATE_TEST_SUITE_P(Labels, AdvancedTextTest,
                         ::testing::Values(AdvancedTextCase{"StopEnglish", 1, true, 4, u"Stop"},
                                           AdvancedTextCase{"RecordEnglish", 1, false, 4,
                                                            u"Record"},
                                           AdvancedTextCase{"StopChinese", 0, true, 4, u"停止"},
                                           AdvancedTextCase{"RecordChinese", 0, false, 4, u"录制"},
                                           AdvancedTextCase{"FireTime", 1, false, 33, u"50ms"},
                                           AdvancedTextCase{"PressCount", 0, false, 43, u"[↓]3"},
                                           AdvancedTextCase{"ReleaseCount", 1, false, 44, u"[↑]0"},
                                           AdvancedTextCase{"PlainLabel", 1, false, 45, u"a45"},
                                           AdvancedTextCase{"LastLabel", 1, false, 51, u"a51"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageComposerTest, AdvancedHoverWritesThatLabelInRed) {
  PageView view = viewOf(1);
  // Element 33 is one whose label is replaced by the fire time, so this also shows that a replaced
  // text follows the hover colour.
  view.advancedHover = 33;
  view.mainHover = 3;
  view.fireTime = 120;
  const DrawList ops = compose(view);
  const DrawOp* fire = textIn(ops, layout_.advancedElements[33]);
  ASSERT_NE(fire, nullptr);
  EXPECT_EQ(fire->text, u"120ms");
  EXPECT_EQ(fire->color, kRed);
  EXPECT_EQ(textIn(ops, layout_.advancedElements[32])->color, kWhite);
  // Header labels stay white under the pointer.
  EXPECT_EQ(textIn(ops, layout_.mainElements[3])->color, kWhite);
}

TEST_F(PageComposerTest, EmptyLabelsDrawNoText) {
  // The step has to be missing from the list, not present with an empty string, because textIn()
  // would find the latter.
  layout_.advancedElements[45].label.clear();
  const DrawList ops = compose(viewOf(1));
  EXPECT_EQ(textIn(ops, layout_.advancedElements[45]), nullptr);
}

// pageView: the snapshot the painter composes from.
class PageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only codes 1 and 3 get a name. The other entries stay empty, which the code 0 in the test
    // below relies on.
    state_.layout.functionNames[1] = u"Left";
    state_.layout.functionNames[3] = u"Middle";
  }
  AppState state_;
};

TEST_F(PageViewTest, ButtonNamesFromTheLayoutAndTheUserMacros) {
  state_.macros.edit([](MacroContents& c) {
    // The count is 2 although slot 11 is named below, and code 52 still has to give that name: the
    // lookup goes by slot and is not bounded by the count.
    c.user.count = 2;
    setName(c.user.at(0), u"Combo");
    setName(c.user.at(11), u"Last");
  });
  // Codes 1 and 3 index the layout's function names. User macros start at 41, so 41 is slot 0
  // ("Combo") and 52 is slot 52 - 41 = 11 ("Last"). Code 0 has an empty name in this layout, and
  // 99 belongs to neither group; both give an empty text and no failure.
  const std::array<ButtonFunction, 6> codes = {1, 3, 41, 52, 0, 99};
  for (std::size_t i = 0; i < 6; ++i) state_.settings.buttonFunction[i] = codes[i];
  const PageView view = pageView(state_, 10, 20);
  EXPECT_EQ(view.buttonNames,
            (std::array<std::u16string, 6>{u"Left", u"Middle", u"Combo", u"Last", u"", u""}));
  EXPECT_EQ(view.width, 10);
  EXPECT_EQ(view.height, 20);
}

struct ReadoutCase {
  int32_t dpiLevel;
  uint8_t code;
  int32_t expected;
};

class DpiReadoutTest : public PageViewTest, public ::testing::WithParamInterface<ReadoutCase> {};

TEST_P(DpiReadoutTest, ShowsTheCurrentLevelsDpi) {
  const ReadoutCase& c = GetParam();
  state_.settings.dpiLevel = c.dpiLevel;
  // Each level gets the same code so that the out of range cases say something: with code 9
  // everywhere, a level 7 pulled back into 0 to 3 would read 2000, while the expected 200 shows
  // that no level's code is used at all.
  for (auto& code : state_.settings.dpiCode) code = c.code;
  const PageView view = pageView(state_, 1, 1);
  EXPECT_EQ(view.dpiValue, c.expected);
  // The readout is drawn on the colour page, so the page is switched and a second snapshot taken.
  // The first one does not follow the change.
  state_.page.currentPage = kColorPage;
  const DrawList ops = composePage(pageView(state_, 1, 1), distinctLayout());
  // Kept by value, because the layout it is taken from is a temporary that is gone after this
  // statement. Two calls of distinctLayout() give equal layouts, so the rectangle also fits the
  // list composed above.
  const SkinElement readout = distinctLayout().colorElements[el::color::kDpiValue];
  const DrawOp* text = textIn(ops, readout);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, utf8ToUtf16(std::to_string(c.expected)));
}

// Before the first push every code is 0 and reads 200; a level outside 0..3
// (an edited profile) reads 200 too.
INSTANTIATE_TEST_SUITE_P(Levels, DpiReadoutTest,
                         ::testing::Values(ReadoutCase{0, 0, 200}, ReadoutCase{2, 9, 2000},
                                           ReadoutCase{3, 15, 4800}, ReadoutCase{7, 9, 200},
                                           ReadoutCase{-1, 9, 200}));

TEST_F(PageViewTest, CopiesTheStateOfSettingsPageAndMacros) {
  MouseSettings& s = state_.settings;
  s.dpiSet[2] = 11;
  s.dpiSetEnabled[1] = 1;
  // The three speeds and the three hover indices below each get different values, so a snapshot
  // that mixed up two fields of one group would be noticed.
  s.wheelStatus = 1;
  s.dpiSpeed = 4;
  s.wheelSpeed = 6;
  s.usbSpeed = 2;
  s.fireTime = 77;
  s.ledStatus = 3;
  state_.app.language = Language::English;
  state_.app.currentProfile = 4;
  state_.page.currentPage = kAdvancedPage;
  state_.page.mainHover = 3;
  state_.page.colorHover = 2;
  state_.page.advancedHover = 30;
  state_.page.buttonHeld = true;
  state_.page.previewColor = 2;
  state_.page.previewGray = true;
  // Macro 2 is made the current one and given mode 2, with the count raised to 3 so that slot 2 is
  // among the macros in use.
  state_.macros.edit([](MacroContents& c) {
    c.user.count = 3;
    c.currentMacro = 2;
    c.user.at(2).repeatMode = 2;
  });

  // The caller brings the recording flag and the line counts, which come through unchanged. The 0
  // in second place is the repeat mode, and pageView() has to replace it with the 2 of the current
  // macro in the store.
  const PageView view = pageView(state_, 1, 1, MacroPageView{true, 0, 5, 4});
  EXPECT_EQ(view.page, kAdvancedPage);
  EXPECT_EQ(view.dpiSet[2], 11);
  EXPECT_EQ(view.dpiSetEnabled[1], 1);
  EXPECT_EQ(view.wheelStatus, 1);
  EXPECT_EQ(view.dpiSpeed, 4);
  EXPECT_EQ(view.wheelSpeed, 6);
  EXPECT_EQ(view.usbSpeed, 2);
  EXPECT_EQ(view.fireTime, 77);
  EXPECT_EQ(view.ledStatus, 3);
  EXPECT_EQ(view.language, Language::English);
  EXPECT_EQ(view.currentProfile, 4);
  EXPECT_EQ(view.mainHover, 3);
  EXPECT_EQ(view.colorHover, 2);
  EXPECT_EQ(view.advancedHover, 30);
  EXPECT_TRUE(view.buttonHeld);
  EXPECT_EQ(view.previewColor, 2);
  EXPECT_TRUE(view.previewGray);
  EXPECT_TRUE(view.macro.recording);
  EXPECT_EQ(view.macro.pressLineCount, 5);
  EXPECT_EQ(view.macro.releaseLineCount, 4);
  // The repeat switches show the current macro's mode as the store holds it.
  EXPECT_EQ(view.macro.currentMacroRepeatMode, 2);
}

// The shipped skin: every step stays on the canvas for a spread of states.
class ShippedSkinPages : public ::testing::TestWithParam<Language> {};

TEST_P(ShippedSkinPages, EveryStepLiesOnTheCanvas) {
  SkinLayout layout;
  ASSERT_TRUE(loadAllLayouts(layout, kSkins, GetParam()).loaded());
  // The mask picture gives the size of the canvas, so the test follows the skin and holds no fixed
  // numbers.
  const auto size = readJpegSize(kSkins / "main_mask.jpg");
  ASSERT_TRUE(size.has_value());
  const Rect canvas{0, 0, size->width, size->height};
  auto inside = [&](const Rect& r) {
    // A rectangle may end exactly on the right or lower edge, as the whole-page copy does; one
    // pixel more fails.
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= canvas.width && r.y + r.height <= canvas.height;
  };
  for (uint8_t page : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    // The same number is used as hover for all three lists, so it may lie outside the shorter ones
    // and must then draw nothing harmful. It includes a profile button (4), a tab (10), a button
    // slot (27), the fire slider (30) and an index that hovers nothing (255).
    for (int32_t hover : {255, 0, 4, 10, 27, 30, 33, 114}) {
      PageView view;
      view.width = canvas.width;
      view.height = canvas.height;
      view.page = page;
      view.language = GetParam();
      view.mainHover = hover;
      view.colorHover = hover;
      view.advancedHover = hover;
      // The even numbers are held and the odd ones only hovered, so both pictures are used without
      // another loop.
      view.buttonHeld = hover % 2 == 0;
      // The settings from here on are pushed to the ends of their rows: a step of 11 fills all
      // twelve cells, 300 fills the slider, and 9, 9 and 3 press the last speeds and the last
      // rate. That is where a step would first leave the canvas.
      view.dpiSet = {0, 11, 5, 11};
      view.dpiSetEnabled = {1, 1, 1, 1};
      view.fireTime = 300;
      view.dpiLevel = 3;
      view.dpiSpeed = 9;
      view.wheelSpeed = 9;
      view.usbSpeed = 3;
      view.ledStatus = 3;
      // The chosen hovers leave the remainders 0, 1, 2 and 3, so each preview level occurs.
      view.previewColor = hover % 4;
      view.macro.recording = true;
      view.macro.currentMacroRepeatMode = 3;
      const DrawList ops = composePage(view, layout);
      ASSERT_EQ(ops.front().target, canvas);
      for (const DrawOp& op : ops) {
        if (op.kind == DrawOp::Kind::Text) continue;  // a text may overhang its element
        EXPECT_TRUE(!op.target.empty() && inside(op.target))
            << int{page} << " hover " << hover << " " << op.picture << " " << op.target.x << ","
            << op.target.y << " " << op.target.width << "x" << op.target.height;
      }
    }
  }
}

// Each language loads its own layout, so each one has to be checked on its own.
INSTANTIATE_TEST_SUITE_P(Languages, ShippedSkinPages,
                         ::testing::Values(Language::Chinese, Language::English));

// The window keeps of a page's over, down and preview pictures only the
// element areas pageElementAreas() names: every copy after the whole normal
// picture must fall inside one of them, in every state, on the distinct
// layout (where each element has its own place) and on the shipped skin.
void expectCopiesInsideTheAreas(const SkinLayout& layout, int32_t width, int32_t height,
                                const char* what) {
  auto within = [](const Rect& r, const std::vector<Rect>& areas) {
    return std::any_of(areas.begin(), areas.end(), [&r](const Rect& a) {
      // The copy has to fit into one single area. A copy that is covered only by two areas
      // together counts as outside.
      return r.x >= a.x && r.y >= a.y && r.x + r.width <= a.x + a.width &&
             r.y + r.height <= a.y + a.height;
    });
  };
  for (uint8_t page : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    const std::vector<Rect> areas = pageElementAreas(layout, page);
    // Runs one step past the last main element, so an index just behind the end is tried too. The
    // other settings are derived from the hover, which spreads their values over the rounds
    // without a loop for each of them.
    for (int32_t hover = 0; hover <= static_cast<int32_t>(layout.mainElements.size()); ++hover) {
      for (bool held : {false, true}) {
        PageView view;
        view.width = width;
        view.height = height;
        view.page = page;
        view.language = hover % 2 ? Language::English : Language::Chinese;
        view.mainHover = hover;
        view.colorHover = hover;
        view.advancedHover = hover;
        view.buttonHeld = held;
        view.currentProfile = 1 + hover % 5;
        view.dpiLevel = hover % 4;
        view.dpiSetEnabled = {1, 1, 1, 1};
        view.wheelStatus = hover % 2;
        // Steps through 0 to 300, the range of the slider: hover 42 gives 294, and hover 43 gives
        // 301, which wraps to 0.
        view.fireTime = (hover * 7) % 301;
        view.dpiSpeed = hover % 10;
        view.wheelSpeed = (hover + 3) % 10;
        view.usbSpeed = hover % 4;
        view.ledStatus = hover % 4;
        view.previewColor = hover % 4;
        // Only every fifth round is unlit, because the unlit preview wins over the level and would
        // hide the copies of the other preview pictures if it were always on.
        view.previewGray = hover % 5 == 0;
        view.macro.recording = held;
        view.macro.currentMacroRepeatMode = static_cast<uint8_t>(hover % 4);
        const DrawList ops = composePage(view, layout);
        // Step 0 is the whole normal picture, which is kept complete and fits no element's area.
        for (std::size_t i = 1; i < ops.size(); ++i) {
          const DrawOp& op = ops[i];
          if (op.kind != DrawOp::Kind::Copy) continue;
          // The source is checked and not the target, because the areas say which parts of a
          // picture are kept to copy from.
          EXPECT_TRUE(within(op.source, areas))
              << what << " page " << int{page} << " hover " << hover << (held ? " held " : " ")
              << op.picture << " " << op.source.x << "," << op.source.y << " " << op.source.width
              << "x" << op.source.height;
        }
      }
    }
  }
}

TEST(PageElementAreasTest, HoldEveryCopyAfterTheNormalPicture) {
  expectCopiesInsideTheAreas(distinctLayout(), kWidth, kHeight, "distinct layout");
  for (Language language : {Language::Chinese, Language::English}) {
    SkinLayout shipped;
    ASSERT_TRUE(loadAllLayouts(shipped, kSkins, language).loaded());
    // This size goes into the whole-page copy, which the check skips, so it does not have to match
    // the skin.
    expectCopiesInsideTheAreas(shipped, 800, 600,
                               language == Language::English ? "English skin" : "Chinese skin");
  }
}

// The counterpart of the test above, which would also pass if the areas named every element of
// every list: here an area the page has no use for is a failure.
TEST(PageElementAreasTest, LeaveOutWhatThePageNeverCopies) {
  const SkinLayout layout = distinctLayout();
  auto holds = [](const std::vector<Rect>& areas, const SkinElement& e) {
    return std::find(areas.begin(), areas.end(), Rect{e.x, e.y, e.width, e.height}) != areas.end();
  };
  const auto main = pageElementAreas(layout, 0);
  const auto advanced = pageElementAreas(layout, 1);
  const auto colour = pageElementAreas(layout, 2);
  const SkinElement& header = layout.mainElements[el::main::kHeader.first];
  // The first element behind the header. Main list elements up to it are shared by the three
  // pages, while from here on they belong to the main page alone.
  const SkinElement& mainOnly = layout.mainElements[el::main::kHeader.end()];
  EXPECT_TRUE(holds(main, mainOnly));
  EXPECT_FALSE(holds(main, layout.advancedElements[0]));
  for (const auto* other : {&advanced, &colour}) {
    EXPECT_TRUE(holds(*other, header));
    EXPECT_FALSE(holds(*other, mainOnly));
  }
  EXPECT_TRUE(holds(advanced, layout.advancedElements[0]));
  EXPECT_FALSE(holds(advanced, layout.colorElements[0]));
  EXPECT_TRUE(holds(colour, layout.colorElements[el::color::kPreview]));
}

}  // namespace
}  // namespace qk5
