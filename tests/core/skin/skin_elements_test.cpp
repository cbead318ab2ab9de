// The element names of core/skin/skin_elements.h against the shipped layout files in
// both languages: a name or run that drifted from the files points the window
// at the wrong element, which these cases see as a wrong label or place.
#include "core/skin/skin_elements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/skin/skin_layout.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;
namespace el = elements;

// The path starts from the macro QK5_SOURCE_DIR, so the cases read the skins of the source tree
// itself and no copy has to be kept in step with them.
const fs::path kSkins = fs::path(QK5_SOURCE_DIR) / "data" / "skins";

// Names one of the four element lists of a layout, so that the constant tables below can say which
// list an index belongs to before any layout is loaded.
enum class Window { Main, Color, Advanced, Warning };

// The list is read with at(), so an index past its end throws and fails the case instead of
// reading foreign memory. The switch has no default; Warning leaves it and is served by the last
// line, where a new enumerator without a case of its own would end up too.
const SkinElement& elementOf(const SkinLayout& layout, Window window, std::size_t index) {
  switch (window) {
    case Window::Main:
      return layout.mainElements.at(index);
    case Window::Color:
      return layout.colorElements.at(index);
    case Window::Advanced:
      return layout.advancedElements.at(index);
    case Window::Warning:
      break;
  }
  return layout.warningElements.at(index);
}

// An element the file does not define is stored empty, with width and height 0, so this also tells
// whether the entry was there at all.
bool placed(const SkinElement& e) {
  return e.width > 0 && e.height > 0;
}

// Gives the first row below the element, not its last one: y 20 with height 40 gives 60, while the
// element covers rows 20 to 59. The comparisons below depend on this.
int bottomOf(const SkinElement& e) {
  return e.y + e.height;
}

// The parameter is the language, so each case runs once on the English files and once on the
// Chinese ones, with all four layouts loaded before its body starts.
class SkinElementNames : public ::testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    // The loaders' answers are not looked at: a file that did not load leaves
    // its elements empty, and the labels below then fail.
    (void)loadMainLayout(layout_, kSkins, GetParam());
    (void)loadColorLayout(layout_, kSkins, GetParam());
    (void)loadAdvancedLayout(layout_, kSkins, GetParam());
    (void)loadWarningLayout(layout_, kSkins, GetParam());
  }
  bool english() const { return GetParam() == Language::English; }
  // Within the cases a plain main(...) means this shortcut, while el::main still names the
  // namespace of indices. An index past the list throws.
  const SkinElement& main(std::size_t i) const { return layout_.mainElements.at(i); }

  // The test library builds a new fixture for each run, so no label loaded for one language can be
  // left over in the other.
  SkinLayout layout_;
};

// One named index with the label it must lead to in each language.
struct NamedCase {
  // Used in failure messages only. It is typed by hand and must be changed together with the index
  // beside it.
  const char* name;
  Window window;
  std::size_t index;
  const char16_t* english;
  const char16_t* chinese;
};

// A label proves an index only where no other element of the same list carries it. The two DPI
// ticks share "200" and "4800" with cells of the DPI table, so DpiCellsFormTheLevelTable also
// checks where they stand.
const NamedCase kNamedCases[] = {
    {"main::kSaveButton", Window::Main, el::main::kSaveButton, u"Save", u"保存"},
    {"main::kHideButton", Window::Main, el::main::kHideButton, u"Hide", u"隐藏"},
    {"main::kApplyButton", Window::Main, el::main::kApplyButton, u"Apply", u"应用"},
    {"main::kMainTab", Window::Main, el::main::kMainTab, u"Buttons & DPI", u"按键与 DPI"},
    {"main::kAdvancedTab", Window::Main, el::main::kAdvancedTab, u"Macros & More", u"宏与高级"},
    {"main::kColorTab", Window::Main, el::main::kColorTab, u"Lighting", u"灯光"},
    {"main::kMinimiseButton", Window::Main, el::main::kMinimiseButton, u"–", u"–"},
    {"main::kCloseButton", Window::Main, el::main::kCloseButton, u"×", u"×"},
    {"main::kImportButton", Window::Main, el::main::kImportButton, u"Import", u"导入"},
    {"main::kExportButton", Window::Main, el::main::kExportButton, u"Export", u"导出"},
    {"main::kResetButton", Window::Main, el::main::kResetButton, u"Reset", u"重置"},
    {"main::kChineseButton", Window::Main, el::main::kChineseButton, u"中文", u"中文"},
    {"main::kEnglishButton", Window::Main, el::main::kEnglishButton, u"English", u"English"},
    {"main::kWheelMode0Button", Window::Main, el::main::kWheelMode0Button, u"Mode 1", u"模式一"},
    {"main::kWheelMode1Button", Window::Main, el::main::kWheelMode1Button, u"Mode 2", u"模式二"},
    {"main::kDpiTick200", Window::Main, el::main::kDpiTick200, u"200", u"200"},
    {"main::kDpiTick4800", Window::Main, el::main::kDpiTick4800, u"4800", u"4800"},
    {"color::kDpiValue", Window::Color, el::color::kDpiValue, u"200", u"200"},
    {"advanced::kImportButton", Window::Advanced, el::advanced::kImportButton, u"Import", u"导入"},
    {"advanced::kExportButton", Window::Advanced, el::advanced::kExportButton, u"Export", u"导出"},
    {"advanced::kAddButton", Window::Advanced, el::advanced::kAddButton, u"Add", u"添加"},
    {"advanced::kDeleteButton", Window::Advanced, el::advanced::kDeleteButton, u"Delete", u"删除"},
    {"advanced::kRecordButton", Window::Advanced, el::advanced::kRecordButton, u"Record", u"录制"},
    {"advanced::kSaveButton", Window::Advanced, el::advanced::kSaveButton, u"Save", u"保存"},
    {"advanced::kRepeatCountedButton", Window::Advanced, el::advanced::kRepeatCountedButton,
     u"Repeat", u"重复"},
    {"advanced::kRepeatUntilStoppedButton", Window::Advanced,
     el::advanced::kRepeatUntilStoppedButton, u"Until stopped", u"直到停止"},
    {"advanced::kFireDownButton", Window::Advanced, el::advanced::kFireDownButton, u"-", u"-"},
    {"advanced::kFireUpButton", Window::Advanced, el::advanced::kFireUpButton, u"+", u"+"},
    {"advanced::kFireTime", Window::Advanced, el::advanced::kFireTime, u"50ms", u"50ms"},
    {"advanced::kDownCount", Window::Advanced, el::advanced::kDownCount, u"[↓]0", u"[↓]0"},
    {"advanced::kUpCount", Window::Advanced, el::advanced::kUpCount, u"[↑]0", u"[↑]0"},
    {"warning::kConfirmButton", Window::Warning, el::warning::kConfirmButton, u"Confirm", u"确定"},
    {"warning::kCancelButton", Window::Warning, el::warning::kCancelButton, u"Cancel", u"取消"},
};

TEST_P(SkinElementNames, NamedElementsCarryTheirLabels) {
  // The checks in this loop are EXPECT, not ASSERT, so one run lists every name that drifted and
  // not just the first.
  for (const NamedCase& c : kNamedCases) {
    const SkinElement& e = elementOf(layout_, c.window, c.index);
    // The label alone is not enough: an entry with the right text but no width or height would
    // pass the next check.
    EXPECT_TRUE(placed(e)) << c.name;
    EXPECT_EQ(e.label, english() ? c.english : c.chinese) << c.name;
  }
  // Drawn, not labelled.
  EXPECT_TRUE(placed(layout_.advancedElements.at(el::advanced::kFireSlider)));
  EXPECT_TRUE(placed(layout_.colorElements.at(el::color::kPreview)));
}

// One run of consecutive names, with the labels its elements must show from first to last. The
// length of the label list is also the length the run must have.
struct RunCase {
  const char* name;
  Window window;
  el::ElementRange run;
  std::vector<std::u16string> english;
  std::vector<std::u16string> chinese;
};

TEST_P(SkinElementNames, RunsHoldTheirLabelsInOrder) {
  // Both speed rows carry the same ten labels, so this case cannot tell one from the other.
  // StepRunsLieUnderTheirLabels does that by their places.
  const std::vector<std::u16string> oneToTen = {u"1", u"2", u"3", u"4", u"5",
                                                u"6", u"7", u"8", u"9", u"10"};
  // In Chinese the level names and the level selectors read the same, so only the English labels,
  // "DPI 1" against "Level 1", show that these two runs are not exchanged.
  const RunCase cases[] = {
      {"main::kProfileButtons",
       Window::Main,
       el::main::kProfileButtons,
       {u"1", u"2", u"3", u"4", u"5"},
       {u"1", u"2", u"3", u"4", u"5"}},
      {"main::kButtonNames",
       Window::Main,
       el::main::kButtonNames,
       {u"Left button", u"Right button", u"Wheel button", u"Front side", u"Rear side",
        u"Top button"},
       {u"左键", u"右键", u"滚轮键", u"侧键(前)", u"侧键(后)", u"顶部键"}},
      {"main::kLevelSwitches",
       Window::Main,
       el::main::kLevelSwitches,
       {u"On", u"On", u"On", u"On"},
       {u"开", u"开", u"开", u"开"}},
      {"main::kLevelNames",
       Window::Main,
       el::main::kLevelNames,
       {u"DPI 1", u"DPI 2", u"DPI 3", u"DPI 4"},
       {u"档位 1", u"档位 2", u"档位 3", u"档位 4"}},
      {"main::kLevelSelectors",
       Window::Main,
       el::main::kLevelSelectors,
       {u"Level 1", u"Level 2", u"Level 3", u"Level 4"},
       {u"档位 1", u"档位 2", u"档位 3", u"档位 4"}},
      {"color::kLedModeButtons",
       Window::Color,
       el::color::kLedModeButtons,
       {u"Breathing", u"Flashing", u"Steady", u"Off"},
       {u"呼吸", u"闪烁", u"常亮", u"关闭"}},
      {"advanced::kPointerSpeedSteps", Window::Advanced, el::advanced::kPointerSpeedSteps, oneToTen,
       oneToTen},
      {"advanced::kWheelSpeedSteps", Window::Advanced, el::advanced::kWheelSpeedSteps, oneToTen,
       oneToTen},
      {"advanced::kReportRateSteps",
       Window::Advanced,
       el::advanced::kReportRateSteps,
       {u"125 Hz", u"250 Hz", u"500 Hz", u"1000 Hz"},
       {u"125 Hz", u"250 Hz", u"500 Hz", u"1000 Hz"}},
  };
  for (const RunCase& c : cases) {
    const std::vector<std::u16string>& labels = english() ? c.english : c.chinese;
    // Must stop the case: the loop below goes up to run.count and would read past the end of
    // labels if the run were longer.
    ASSERT_EQ(c.run.count, labels.size()) << c.name;
    for (std::size_t i = 0; i < c.run.count; ++i) {
      // i counts within the run; run[i] turns it into the index in the window's element list.
      const SkinElement& e = elementOf(layout_, c.window, c.run[i]);
      EXPECT_TRUE(placed(e)) << c.name << " " << i;
      EXPECT_EQ(e.label, labels[i]) << c.name << " " << i;
    }
  }
}

// One row per button: its slot beside its name, its marker on the mouse
// drawing to the left of both.
TEST_P(SkinElementNames, ButtonRunsShareTheirRows) {
  // b indexes all three runs in the loop, so their lengths must agree before it starts.
  ASSERT_EQ(el::main::kButtonSlots.count, el::main::kButtonNames.count);
  ASSERT_EQ(el::main::kButtonMarkers.count, el::main::kButtonNames.count);
  for (std::size_t b = 0; b < el::main::kButtonSlots.count; ++b) {
    const SkinElement& slot = main(el::main::kButtonSlots[b]);
    const SkinElement& name = main(el::main::kButtonNames[b]);
    const SkinElement& marker = main(el::main::kButtonMarkers[b]);
    EXPECT_TRUE(placed(slot) && placed(marker)) << b;
    EXPECT_TRUE(slot.label.empty()) << b << ": the slot shows the function name";
    // The marker's y is left unchecked, because it follows the button on the drawing and not the
    // text row.
    EXPECT_EQ(slot.y, name.y) << b;
    // Strictly less leaves at least one free column: a name at x 100 with width 60 ends before
    // 160, so its slot may start at 161 but not at 160.
    EXPECT_LT(name.x + name.width, slot.x) << b;
    EXPECT_LT(marker.x + marker.width, name.x) << b;
  }
}

// Each row of steps on the advanced page stands in one line, left to right,
// just under its label.
TEST_P(SkinElementNames, StepRunsLieUnderTheirLabels) {
  struct Case {
    const char* name;
    el::ElementRange run;
    std::size_t label;
  };
  const Case cases[] = {
      {"kPointerSpeedSteps", el::advanced::kPointerSpeedSteps, el::advanced::kPointerLabel},
      {"kWheelSpeedSteps", el::advanced::kWheelSpeedSteps, el::advanced::kWheelLabel},
      {"kReportRateSteps", el::advanced::kReportRateSteps, el::advanced::kRateLabel},
  };
  for (const Case& c : cases) {
    const SkinElement& label = layout_.advancedElements.at(c.label);
    // Needs a run with at least one step; RunsHoldTheirLabelsInOrder pins the lengths to 10, 10
    // and 4.
    const SkinElement& first = layout_.advancedElements.at(c.run[0]);
    EXPECT_EQ(first.x, label.x) << c.name;
    EXPECT_GE(first.y, bottomOf(label)) << c.name;
    // Less than one label height may lie between the two. For a label at y 100 with height 20, the
    // first step must start somewhere from 120 to 139.
    EXPECT_LT(first.y, bottomOf(label) + label.height) << c.name;
    // Starts at 1, since each step is compared with the one before it.
    for (std::size_t i = 1; i < c.run.count; ++i) {
      const SkinElement& e = layout_.advancedElements.at(c.run[i]);
      const SkinElement& before = layout_.advancedElements.at(c.run[i - 1]);
      EXPECT_EQ(e.y, first.y) << c.name << " " << i;
      // Neighbouring steps may touch, but they may not overlap.
      EXPECT_GE(e.x, before.x + before.width) << c.name << " " << i;
    }
  }
}

// dpiCell(level, step) lies in the level's row (beside its selector, switch
// and name) and in the step's column, under the step's DPI value.
TEST_P(SkinElementNames, DpiCellsFormTheLevelTable) {
  // The expected text of each column, the same for every level and in both languages.
  const std::u16string dpi[] = {u"200",  u"400",  u"600",  u"800",  u"1000", u"1200",
                                u"1600", u"2000", u"2400", u"3200", u"4000", u"4800"};
  const std::size_t levels = el::main::kLevelSelectors.count;
  // Keeps dpi[step] within the array in the loop below.
  ASSERT_EQ(el::main::kDpiCellsPerLevel, std::size(dpi));
  // With four levels and twelve steps this makes 48 cells.
  ASSERT_EQ(el::main::kDpiCells.count, levels * el::main::kDpiCellsPerLevel);
  ASSERT_EQ(el::main::kLevelSwitches.count, levels);
  ASSERT_EQ(el::main::kLevelNames.count, levels);
  for (std::size_t level = 0; level < levels; ++level) {
    const SkinElement& selector = main(el::main::kLevelSelectors[level]);
    EXPECT_EQ(main(el::main::kLevelSwitches[level]).y, selector.y) << level;
    EXPECT_EQ(main(el::main::kLevelNames[level]).y, selector.y) << level;
    for (std::size_t step = 0; step < el::main::kDpiCellsPerLevel; ++step) {
      const std::size_t index = el::main::dpiCell(level, step);
      // The cells are stored level by level: level 2, step 3 is place 2 * 12 + 3 = 27 of the run.
      // dpiCell must give the same index as counting through the run.
      EXPECT_EQ(index, el::main::kDpiCells[level * el::main::kDpiCellsPerLevel + step]);
      const SkinElement& cell = main(index);
      EXPECT_TRUE(placed(cell)) << level << "/" << step;
      EXPECT_EQ(cell.label, dpi[step]) << level << "/" << step;
      EXPECT_EQ(cell.y, selector.y) << level << "/" << step;
      // Level 0 sets the columns, and each other level must match its x exactly.
      EXPECT_EQ(cell.x, main(el::main::dpiCell(0, step)).x) << level << "/" << step;
      if (step > 0) {
        // Together with the label check this makes the values grow from left to right.
        EXPECT_GT(cell.x, main(el::main::dpiCell(level, step - 1)).x) << level << "/" << step;
      }
    }
  }
  // The ticks stand over the columns of their values.
  for (std::size_t step : {std::size_t{0}, std::size_t{11}}) {
    // Only the first and last columns have a named tick: step 0 is 200 and step 11 is 4800.
    const SkinElement& tick = main(step == 0 ? el::main::kDpiTick200 : el::main::kDpiTick4800);
    EXPECT_EQ(tick.x, main(el::main::dpiCell(0, step)).x) << step;
    EXPECT_LT(tick.y, main(el::main::dpiCell(0, step)).y) << step;
  }
}

// The header run is the band every page shares: its placed elements lie above
// the bottom of the tabs, every other element of every page below it.
TEST_P(SkinElementNames, HeaderRunIsTheBandAboveThePages) {
  const int band = bottomOf(main(el::main::kMainTab));
  // If the main file did not load, every element is empty and the loops below would skip them all
  // and pass; a band of 0 stops the case here.
  ASSERT_GT(band, 0);
  for (std::size_t i = 0; i < layout_.mainElements.size(); ++i) {
    const SkinElement& e = main(i);
    // Entries without a size draw nothing and often sit at y 0, where they would wrongly count as
    // part of the band.
    if (!placed(e)) continue;
    if (el::main::kHeader.contains(i)) {
      // With a band of 60, a header element may end at exactly 60, its last row being 59, while a
      // page element must start at 61 or lower down.
      EXPECT_LE(bottomOf(e), band) << "main " << i;
    } else {
      EXPECT_GT(e.y, band) << "main " << i;
    }
  }
  // Takes the list as auto, so it does not depend on the lists having one common type.
  auto expectBelow = [band](const char* what, const auto& elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (placed(elements[i])) {
        EXPECT_GT(elements[i].y, band) << what << " " << i;
      }
    }
  };
  expectBelow("colour", layout_.colorElements);
  expectBelow("advanced", layout_.advancedElements);
}

INSTANTIATE_TEST_SUITE_P(Languages, SkinElementNames,
                         ::testing::Values(Language::English, Language::Chinese),
                         [](const auto& info) {
                           // Gives the runs readable names, ending in /English and /Chinese
                           // instead of /0 and /1. Such names must be unique and hold only
                           // letters, digits and underscores.
                           return info.param == Language::English ? "English" : "Chinese";
                         });

}  // namespace
}  // namespace qk5
