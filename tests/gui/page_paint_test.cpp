// The three pages painted as the window paints them (the core's draw list
// carried out by the Qt painter) over the shipped skin, checked pixel by
// pixel against the skin's pictures decoded here and the level colours:
// which element shows its normal, lit or pressed look, the DPI cells, the
// LED preview.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/session/page_state.h"
#include "core/skin/skin_elements.h"
#include "core/skin/skin_layout.h"
#include "core/view/page_composer.h"
#include "gui/painter.h"

namespace qk5 {
namespace {

namespace el = elements;
// QK5_SOURCE_DIR comes from the build. The painter and the expected pixels read the same picture
// files, so redrawing a picture does not by itself call for new expectations here.
const std::filesystem::path kSkins = std::filesystem::path(QK5_SOURCE_DIR) / "data" / "skins";

// Which of the layout's three element lists a probe's index counts in; element() does the lookup.
enum class List { Main, Color, Advanced };

// What an element's pixels must come from: a picture file of the skin, or a
// solid colour.
struct Expected {
  std::string picture;  // empty: `color`
  QRgb color = 0;
};
// The zero colour is not looked at, because a picture name takes precedence in the comparison.
Expected picture(const char* name) {
  return {name, 0};
}
// The empty name selects the colour. qRgb() sets the alpha to 255, as QImage::pixel() does for a
// Format_RGB32 image, so the two values can be compared directly.
Expected solid(int r, int g, int b) {
  return {{}, qRgb(r, g, b)};
}

// One expectation: this element of this list must show these pixels.
struct Probe {
  List list;
  std::size_t index;
  Expected expected;
};

// One painted page: `state` changes the view that baseView() built, and `probes` says what must
// then be seen. Whatever `state` leaves alone keeps the base value.
struct PageCase {
  const char* name;
  std::function<void(PageView&)> state;
  std::vector<Probe> probes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

// The view every case starts from: English, profile 1, level 1 of 4 with
// different cell counts and switches, wheel mode 0, nothing under the
// pointer.
PageView baseView(uint8_t page) {
  PageView v;
  v.width = 800;
  v.height = 600;
  v.page = page;
  v.language = Language::English;
  // Profiles count from 1 but DPI levels from 0: profile 1 belongs to kProfileButtons[0], while
  // level 1 belongs to kLevelSelectors[1].
  v.currentProfile = 1;
  v.dpiLevel = 1;
  // Each number is the last coloured cell of its level, not a count: 2 colours cells 0, 1 and 2,
  // and 0 still colours cell 0.
  v.dpiSet = {2, 5, 0, 11};
  v.dpiSetEnabled = {1, 0, 1, 0};
  v.dpiValue = 1600;
  v.buttonNames = {u"Left", u"Right", u"Middle", u"Forward", u"Back", u"DPI+"};
  return v;
}

// Each page has its own normal, lit and pressed pictures, and the tabs and profile buttons of the
// main list are drawn from those of the page shown. A probe of List::Main on the colour page
// therefore names a colour picture.
constexpr const char* kMainNormal = "main_normal.jpg";
constexpr const char* kMainOver = "main_over.jpg";
constexpr const char* kMainDown = "main_down.jpg";
constexpr const char* kColorNormal = "color_normal_pink.jpg";
constexpr const char* kColorOver = "color_over_red.jpg";
constexpr const char* kColorDown = "color_down_purple.jpg";
constexpr const char* kAdvancedNormal = "advanced_normal.jpg";
constexpr const char* kAdvancedOver = "advanced_over.jpg";
constexpr const char* kAdvancedDown = "advanced_down.jpg";

using namespace el::main;

// What baseView() must look like untouched. For each choice both a chosen and an unchosen element
// are probed, so a page that drew everything pressed, or nothing, would fail. It has to stay above
// kCases, which copies it while the file's globals are initialised in order.
const std::vector<Probe> kMainIdle = {
    {List::Main, kProfileButtons[0], picture(kMainDown)},
    {List::Main, kProfileButtons[1], picture(kMainNormal)},
    {List::Main, kMainTab, picture(kMainDown)},
    {List::Main, kAdvancedTab, picture(kMainNormal)},
    {List::Main, kEnglishButton, picture(kMainDown)},
    {List::Main, kChineseButton, picture(kMainNormal)},
    {List::Main, kApplyButton, picture(kMainNormal)},
    {List::Main, kLevelSelectors[1], picture(kMainDown)},
    {List::Main, kLevelSelectors[0], picture(kMainNormal)},
    {List::Main, kLevelSwitches[0], picture(kMainDown)},
    {List::Main, kLevelSwitches[1], picture(kMainNormal)},
    {List::Main, kWheelMode0Button, picture(kMainDown)},
    {List::Main, kWheelMode1Button, picture(kMainNormal)},
    // Cells 0 .. dpiSet of each level in its colour, the rest as drawn.
    {List::Main, dpiCell(0, 0), solid(0, 0, 255)},
    {List::Main, dpiCell(0, 2), solid(0, 0, 255)},
    {List::Main, dpiCell(0, 3), picture(kMainNormal)},
    {List::Main, dpiCell(1, 5), solid(255, 0, 255)},
    {List::Main, dpiCell(1, 6), picture(kMainNormal)},
    {List::Main, dpiCell(2, 0), solid(255, 0, 0)},
    {List::Main, dpiCell(2, 1), picture(kMainNormal)},
    {List::Main, dpiCell(3, 11), solid(128, 0, 255)},
};

// Builds a case's probes from a shared base and the few that differ, so that a case lists only
// what its state changes.
std::vector<Probe> with(std::vector<Probe> base, std::vector<Probe> more) {
  // Later probes of the same element replace earlier ones.
  for (const Probe& p : more) {
    // The old probe has to go, not just be followed by the new one: every probe in the list is
    // checked, and two different looks for one element could not both hold.
    std::erase_if(base, [&](const Probe& b) { return b.list == p.list && b.index == p.index; });
    base.push_back(p);
  }
  return base;
}

// The pointer cases follow one pattern: an element under the pointer is lit, and with the button
// held as well it is pressed. Elements that show a choice look pressed while they are chosen,
// without any pointer.
const PageCase kCases[] = {
    {"MainIdle", [](PageView&) {}, kMainIdle},
    {"MainApplyLit", [](PageView& v) { v.mainHover = kApplyButton; },
     with(kMainIdle, {{List::Main, kApplyButton, picture(kMainOver)}})},
    {"MainApplyPressed",
     [](PageView& v) {
       v.mainHover = kApplyButton;
       v.buttonHeld = true;
     },
     with(kMainIdle, {{List::Main, kApplyButton, picture(kMainDown)}})},
    {"MainButtonSlotLitWithItsMarker", [](PageView& v) { v.mainHover = kButtonSlots[2]; },
     with(kMainIdle, {{List::Main, kButtonSlots[2], picture(kMainOver)},
                      {List::Main, kButtonMarkers[2], picture(kMainOver)},
                      {List::Main, kButtonMarkers[1], picture(kMainNormal)}})},
    {"MainProfileThreeLevelZeroWheelOne",
     [](PageView& v) {
       // This state overturns most of the idle expectations, so the case lists its own probes
       // instead of extending kMainIdle. Profile 3 is kProfileButtons[2].
       v.currentProfile = 3;
       v.dpiLevel = 0;
       v.wheelStatus = 1;
       v.dpiSet = {11, 0, 0, 0};
       // A level's switch does not touch its cells: level 0 is off here, yet its cell 11 is still
       // expected in blue.
       v.dpiSetEnabled = {0, 0, 0, 0};
     },
     {{List::Main, kProfileButtons[2], picture(kMainDown)},
      {List::Main, kProfileButtons[0], picture(kMainNormal)},
      {List::Main, kLevelSelectors[0], picture(kMainDown)},
      {List::Main, kLevelSelectors[1], picture(kMainNormal)},
      {List::Main, kWheelMode1Button, picture(kMainDown)},
      {List::Main, kWheelMode0Button, picture(kMainNormal)},
      {List::Main, kLevelSwitches[0], picture(kMainNormal)},
      {List::Main, dpiCell(0, 11), solid(0, 0, 255)},
      {List::Main, dpiCell(1, 0), solid(255, 0, 255)},
      {List::Main, dpiCell(1, 1), picture(kMainNormal)}}},
    {"ColorPreviewBlue",
     [](PageView& v) {
       v.page = kColorPage;
       v.ledStatus = 1;
       // previewColor follows the order of the DPI level colours: 0 asks for the blue picture
       // here, and the cases below expect pink for 1 and purple for 3.
       v.previewColor = 0;
     },
     {{List::Main, kColorTab, picture(kColorDown)},
      {List::Main, kMainTab, picture(kColorNormal)},
      {List::Main, kProfileButtons[0], picture(kColorDown)},
      {List::Color, el::color::kLedModeButtons[1], picture(kColorDown)},
      {List::Color, el::color::kLedModeButtons[0], picture(kColorNormal)},
      {List::Color, el::color::kPreview, picture("color_over_blue.jpg")}}},
    {"ColorPreviewUnlitModeLit",
     [](PageView& v) {
       v.page = kColorPage;
       v.ledStatus = 3;
       // The gray picture is expected from this flag alone; previewColor is left as baseView()
       // returned it.
       v.previewGray = true;
       // The pointer is on mode 2 while mode 3 is the chosen one, so a lit and a pressed button
       // must show side by side.
       v.colorHover = static_cast<int32_t>(el::color::kLedModeButtons[2]);
     },
     {{List::Color, el::color::kLedModeButtons[3], picture(kColorDown)},
      {List::Color, el::color::kLedModeButtons[2], picture(kColorOver)},
      {List::Color, el::color::kPreview, picture("color_normal_gray.jpg")}}},
    {"ColorPreviewLevels",
     [](PageView& v) {
       v.page = kColorPage;
       // The purple preview comes from the same file as the page's pressed look, so kColorDown
       // serves both here.
       v.previewColor = 3;
       v.mainHover = kHideButton;
       v.buttonHeld = true;
     },
     {{List::Color, el::color::kPreview, picture(kColorDown)},
      {List::Main, kHideButton, picture(kColorDown)},
      {List::Color, el::color::kLedModeButtons[0], picture(kColorDown)}}},
    {"ColorPreviewLevelOneIsTheNormalPicture",
     [](PageView& v) {
       v.page = kColorPage;
       v.ledStatus = 2;
       // Level 1's pink is the page's normal picture, so this preview must look like the plain
       // background.
       v.previewColor = 1;
     },
     {{List::Color, el::color::kPreview, picture(kColorNormal)},
      {List::Color, el::color::kLedModeButtons[2], picture(kColorDown)}}},
    {"AdvancedSteps",
     [](PageView& v) {
       v.page = kAdvancedPage;
       // The three speeds index their step elements directly from 0: 4 presses
       // kPointerSpeedSteps[4] and 0 presses kWheelSpeedSteps[0].
       v.dpiSpeed = 4;
       v.wheelSpeed = 0;
       v.usbSpeed = 2;
       v.advancedHover = static_cast<int32_t>(el::advanced::kAddButton);
     },
     {{List::Main, kAdvancedTab, picture(kAdvancedDown)},
      {List::Main, kMainTab, picture(kAdvancedNormal)},
      {List::Advanced, el::advanced::kPointerSpeedSteps[4], picture(kAdvancedDown)},
      {List::Advanced, el::advanced::kPointerSpeedSteps[3], picture(kAdvancedNormal)},
      {List::Advanced, el::advanced::kWheelSpeedSteps[0], picture(kAdvancedDown)},
      {List::Advanced, el::advanced::kWheelSpeedSteps[1], picture(kAdvancedNormal)},
      {List::Advanced, el::advanced::kReportRateSteps[2], picture(kAdvancedDown)},
      {List::Advanced, el::advanced::kReportRateSteps[0], picture(kAdvancedNormal)},
      {List::Advanced, el::advanced::kAddButton, picture(kAdvancedOver)},
      {List::Advanced, el::advanced::kDeleteButton, picture(kAdvancedNormal)}}},
    {"AdvancedButtonPressed",
     [](PageView& v) {
       v.page = kAdvancedPage;
       v.advancedHover = static_cast<int32_t>(el::advanced::kSaveButton);
       // Only the element under the pointer reacts to the held button; the Add button, away from
       // it, must stay normal.
       v.buttonHeld = true;
     },
     {{List::Advanced, el::advanced::kSaveButton, picture(kAdvancedDown)},
      {List::Advanced, el::advanced::kAddButton, picture(kAdvancedNormal)}}},
};

// Runs once per entry of kCases. The layout is loaded once for the whole suite, while the picture
// caches and fonts are built anew for each case.
class PagePaintTest : public testing::TestWithParam<PageCase> {
 protected:
  static void SetUpTestSuite() {
    layout_ = new SkinLayout;
    // The three loaders fill one SkinLayout, each with the list of its own page. The cases only
    // read it afterwards.
    ASSERT_TRUE(loadMainLayout(*layout_, kSkins, Language::English).loaded());
    ASSERT_TRUE(loadColorLayout(*layout_, kSkins, Language::English).loaded());
    ASSERT_TRUE(loadAdvancedLayout(*layout_, kSkins, Language::English).loaded());
  }
  static void TearDownTestSuite() {
    delete layout_;
    layout_ = nullptr;
  }

  // Decodes a picture on first use and keeps it for the rest of the case. The returned reference
  // stays valid while others are added, because std::map does not move its entries.
  const QImage& decoded(const std::string& name) {
    auto it = decoded_.find(name);
    if (it == decoded_.end()) {
      QImage image(QString::fromStdString((kSkins / name).string()));
      // The same pixel format as the canvas, so that equal colours compare as equal values.
      it = decoded_.emplace(name, image.convertToFormat(QImage::Format_RGB32)).first;
    }
    return it->second;
  }

  const SkinElement& element(const Probe& p) const {
    switch (p.list) {
      case List::Color:
        return layout_->colorElements[p.index];
      case List::Advanced:
        return layout_->advancedElements[p.index];
      // Main leaves the switch for the return below, which gives every path a result. Without a
      // default label, the compiler can warn when a new List value is not handled.
      case List::Main:
        break;
    }
    return layout_->mainElements[p.index];
  }

  static SkinLayout* layout_;
  std::map<std::string, QImage> decoded_;
  // The painter's own pictures. The expected pixels come from decoded_ instead, so a mistake in
  // this cache cannot hide itself.
  PictureCache pictures_{kSkins};
  SkinFonts fonts_ = makeSkinFonts();
};
SkinLayout* PagePaintTest::layout_ = nullptr;

// The pixels the page's texts cover: the list's texts alone, in white on
// black.
QImage textInk(const DrawList& ops, QSize size, PictureCache& pictures, const SkinFonts& fonts) {
  DrawList texts;
  for (const DrawOp& op : ops) {
    if (op.kind != DrawOp::Kind::Text) continue;
    // A copy, so the page's own list keeps its colours. White makes even dark text show on the
    // black image, and the soft edges of the letters come out above zero too.
    DrawOp white = op;
    white.color = Rgb{255, 255, 255};
    texts.push_back(white);
  }
  QImage ink(size, QImage::Format_RGB32);
  ink.fill(Qt::black);
  QPainter painter(&ink);
  paintDrawList(painter, texts, pictures, fonts);
  return ink;
}

TEST_P(PagePaintTest, ElementsShowTheirPictureOrColour) {
  const PageCase& c = GetParam();
  // Each case starts as the main page; `state` changes v.page when it is about another one.
  PageView view = baseView(kMainPage);
  c.state(view);
  const DrawList ops = composePage(view, *layout_);

  QImage canvas(view.width, view.height, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  paintDrawList(canvas, ops, pictures_, fonts_);
  // Painted from the same operations with the same fonts, so the ink lies exactly where the texts
  // lie on the canvas.
  const QImage ink = textInk(ops, canvas.size(), pictures_, fonts_);

  for (const Probe& p : c.probes) {
    const SkinElement& e = element(p);
    // An element the layout left without a usable size ends the case here, before points are taken
    // from it.
    ASSERT_GT(e.width, 4) << p.index;
    ASSERT_GT(e.height, 4) << p.index;
    // The element's centre, or the nearest point of a grid inside it that
    // no text covers.
    std::vector<QPoint> points = {QPoint(e.x + e.width / 2, e.y + e.height / 2)};
    // Seven by seven points at eighths of the size, leaving out the far edges: a width of 80 gives
    // offsets 10, 20 and so on to 70. They are tried after the centre, row by row from the top.
    for (int gy = 1; gy < 8; ++gy)
      for (int gx = 1; gx < 8; ++gx)
        points.emplace_back(e.x + e.width * gx / 8, e.y + e.height * gy / 8);
    int checked = 0;
    for (const QPoint& at : points) {
      // Text covers the picture at this point, so its pixel says nothing about the element's look.
      if (qGray(ink.pixel(at)) != 0) continue;
      // The skin pictures show whole pages, so the pixel is read at the same coordinates as on the
      // canvas, without subtracting the element's position.
      const QRgb want =
          p.expected.picture.empty() ? p.expected.color : decoded(p.expected.picture).pixel(at);
      EXPECT_EQ(canvas.pixel(at), want)
          << "element " << p.index << " at " << at.x() << "," << at.y() << " should come from "
          << (p.expected.picture.empty() ? "its colour" : p.expected.picture);
      // Three points clear of text are enough for one element.
      if (++checked == 3) break;
    }
    // Without this, an element whose points are all under text would pass with nothing compared.
    EXPECT_GT(checked, 0) << "element " << p.index << " is all text";
  }
}

INSTANTIATE_TEST_SUITE_P(ShippedSkin, PagePaintTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PageCase>& info) {
                           // The case's name becomes part of the test's name, so it must be unique
                           // in kCases and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Normal, lit and pressed pictures differ where the probes look, so the
// checks above tell them apart.
TEST(PagePictures, TheLooksOfAnElementDiffer) {
  // Decodes in the same way as the fixture's decoded(), which a plain TEST cannot reach.
  const auto load = [](const char* name) {
    return QImage(QString::fromStdString((kSkins / name).string()))
        .convertToFormat(QImage::Format_RGB32);
  };
  SkinLayout layout;
  ASSERT_TRUE(loadMainLayout(layout, kSkins, Language::English).loaded());
  const SkinElement& apply = layout.mainElements[kApplyButton];
  // The centre is the first point the page test tries, so the pictures are compared where it
  // looks.
  const QPoint centre(apply.x + apply.width / 2, apply.y + apply.height / 2);
  const QImage normal = load(kMainNormal), over = load(kMainOver), down = load(kMainDown);
  EXPECT_NE(normal.pixel(centre), over.pixel(centre));
  EXPECT_NE(normal.pixel(centre), down.pixel(centre));
}

}  // namespace
}  // namespace qk5
