/*
 * Checks how button presses and releases are turned into commands, by writing a page and hovered
 * elements into AppState and calling onMainButtonDown or onMainButtonUp directly. The press tests
 * walk tables of cases and compare both the returned ButtonDown and what the call left in
 * AppState: page, held flag, settings or function menu. Presses switch pages and edit settings,
 * while header commands come only from the release. Each case sets up its own inputs before the
 * call, because the calls change the state they are given.
 */
#include "core/view/main_dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/session/app_state.h"
#include "core/skin/skin_elements.h"
#include "core/view/function_menu_model.h"

namespace qk5 {
namespace {

namespace mainEl = elements::main;
namespace advancedEl = elements::advanced;
namespace colorEl = elements::color;
using Action = ButtonDown::Action;

// Stands for a hover field with nothing under the pointer. A press with the current page's hover
// fields all at this value is expected to drag the window.
constexpr int32_t kNone = kNoElement;
// Element indexes are converted to the int32_t of the hover and slot fields, so table values and
// results compare as the same type. The index must fit in int32_t.
constexpr int32_t el(std::size_t index) {
  return static_cast<int32_t>(index);
}

// Shared by the fixture, which places the slider, and the table, which presses on its first and
// last pixel; both must use the same values.
constexpr int32_t kSliderX = 100;
constexpr int32_t kSliderWidth = 150;

// Start settings in which every operation of the table shows.
MouseSettings startSettings() {
  // The values lie away from the results expected in the table, so an operation that does nothing
  // fails its row. LED mode starts at 2 and goes to 0 or 3, and report rate starts at 2 and goes
  // to 0 or 3.
  MouseSettings s;
  // Comes first, since it would otherwise undo the values set below.
  s.resetToDefaults();
  // Levels count from zero: 2 is the third level, the one the "current level 3 off" row switches
  // off.
  s.dpiLevel = 2;
  s.wheelStatus = 1;
  s.ledStatus = 2;
  s.dpiSpeed = 5;
  s.wheelSpeed = 5;
  s.usbSpeed = 2;
  // Differs from all four fire time results: 49 and 51 from the buttons, 0 and 298 from the
  // slider.
  s.fireTime = 50;
  return s;
}

using Change = std::function<void(MouseSettings&)>;
// A real function that does nothing, not an empty Change: the test calls the change of every row,
// and calling an empty std::function throws.
const Change kUnchanged = [](MouseSettings&) {};

// Rows are filled by position, so a new field in the middle shifts the values of every row after
// it. The last two fields may be left out; a row that gives macroCommand must give slot first.
struct DownCase {
  std::string name;
  Page page;
  int32_t mainHover;
  int32_t advancedHover;
  int32_t colorHover;
  int32_t x;
  Action action;
  Page pageAfter;
  Change change;  // what the settings must show afterwards
  bool repaint;
  // Checked in every row, so an action other than OpenFunctionMenu must leave the returned slot at
  // 0.
  int32_t slot = 0;
  // Also checked in every row. Import is the default too, so the import row is told from the
  // others by its action.
  MacroCommand macroCommand = MacroCommand::Import;
};

std::vector<DownCase> downCases() {
  // Captures by value because the returned function runs long after this call has ended. Both
  // arguments count from zero: dpiStep(3, 11) expects dpiSet[3] to become 11.
  const auto dpiStep = [](int level, uint8_t step) -> Change {
    return [=](MouseSettings& s) { s.dpiSet[level] = step; };
  };
  // A hovered element gives a repaint even when nothing else happens, as on the page's own tab; an
  // empty spot drags and does not repaint. On the advanced page a hovered header element is enough
  // to prevent the drag. DPI cells run level by level, twelve steps each: cell 47 is 3 * 12 + 11,
  // the last step of the fourth level.
  return {
      // Main page.
      {"main: advanced tab", kMainPage, el(mainEl::kAdvancedTab), kNone, kNone, 0,
       Action::PageChanged, kAdvancedPage, kUnchanged, true},
      {"main: colour tab", kMainPage, el(mainEl::kColorTab), kNone, kNone, 0, Action::PageChanged,
       kColorPage, kUnchanged, true},
      {"main: own tab", kMainPage, el(mainEl::kMainTab), kNone, kNone, 0, Action::None, kMainPage,
       kUnchanged, true},
      {"main: save acts on the way up", kMainPage, el(mainEl::kSaveButton), kNone, kNone, 0,
       Action::None, kMainPage, kUnchanged, true},
      {"main: first slot", kMainPage, el(mainEl::kButtonSlots[0]), kNone, kNone, 0,
       Action::OpenFunctionMenu, kMainPage, kUnchanged, true, el(mainEl::kButtonSlots[0])},
      {"main: last slot", kMainPage, el(mainEl::kButtonSlots[5]), kNone, kNone, 0,
       Action::OpenFunctionMenu, kMainPage, kUnchanged, true, el(mainEl::kButtonSlots[5])},
      {"main: button name is no slot", kMainPage, el(mainEl::kButtonNames[0]), kNone, kNone, 0,
       Action::None, kMainPage, kUnchanged, true},
      {"main: wheel mode 0", kMainPage, el(mainEl::kWheelMode0Button), kNone, kNone, 0,
       Action::None, kMainPage, [](MouseSettings& s) { s.wheelStatus = 0; }, true},
      {"main: level 1 off", kMainPage, el(mainEl::kLevelSwitches[0]), kNone, kNone, 0, Action::None,
       kMainPage, [](MouseSettings& s) { s.dpiSetEnabled[0] = 0; }, true},
      {"main: current level 3 off moves on", kMainPage, el(mainEl::kLevelSwitches[2]), kNone, kNone,
       0, Action::None, kMainPage,
       [](MouseSettings& s) {
         // Switching off the level in use also selects the next one, here from 2 to 3. In the row
         // for level 1, which is not in use, dpiLevel stays at 2.
         s.dpiSetEnabled[2] = 0;
         s.dpiLevel = 3;
       },
       true},
      {"main: select level 1", kMainPage, el(mainEl::kLevelSelectors[0]), kNone, kNone, 0,
       Action::None, kMainPage, [](MouseSettings& s) { s.dpiLevel = 0; }, true},
      {"main: select level 4", kMainPage, el(mainEl::kLevelSelectors[3]), kNone, kNone, 0,
       Action::None, kMainPage, [](MouseSettings& s) { s.dpiLevel = 3; }, true},
      {"main: first DPI cell", kMainPage, el(mainEl::kDpiCells[0]), kNone, kNone, 0, Action::None,
       kMainPage, dpiStep(0, 0), true},
      {"main: level 2 step 5", kMainPage, el(mainEl::dpiCell(1, 5)), kNone, kNone, 0, Action::None,
       kMainPage, dpiStep(1, 5), true},
      {"main: last DPI cell", kMainPage, el(mainEl::kDpiCells[47]), kNone, kNone, 0, Action::None,
       kMainPage, dpiStep(3, 11), true},
      {"main: empty spot drags", kMainPage, kNone, kNone, kNone, 0, Action::DragWindow, kMainPage,
       kUnchanged, false},

      // Advanced page.
      {"advanced: main tab", kAdvancedPage, el(mainEl::kMainTab), kNone, kNone, 0,
       Action::PageChanged, kMainPage, kUnchanged, true},
      {"advanced: colour tab", kAdvancedPage, el(mainEl::kColorTab), kNone, kNone, 0,
       Action::PageChanged, kColorPage, kUnchanged, true},
      {"advanced: own tab", kAdvancedPage, el(mainEl::kAdvancedTab), kNone, kNone, 0, Action::None,
       kAdvancedPage, kUnchanged, true},
      {"advanced: header element does not drag", kAdvancedPage, el(mainEl::kApplyButton), kNone,
       kNone, 0, Action::None, kAdvancedPage, kUnchanged, true},
      {"advanced: import", kAdvancedPage, kNone, el(advancedEl::kImportButton), kNone, 0,
       Action::MacroCommand, kAdvancedPage, kUnchanged, true, 0, MacroCommand::Import},
      {"advanced: repeat until stopped", kAdvancedPage, kNone,
       el(advancedEl::kRepeatUntilStoppedButton), kNone, 0, Action::MacroCommand, kAdvancedPage,
       kUnchanged, true, 0, MacroCommand::RepeatUntilStopped},
      {"advanced: pointer speed 1", kAdvancedPage, kNone, el(advancedEl::kPointerSpeedSteps[0]),
       kNone, 0, Action::None, kAdvancedPage, [](MouseSettings& s) { s.dpiSpeed = 0; }, true},
      {"advanced: pointer speed 10", kAdvancedPage, kNone, el(advancedEl::kPointerSpeedSteps[9]),
       kNone, 0, Action::None, kAdvancedPage, [](MouseSettings& s) { s.dpiSpeed = 9; }, true},
      {"advanced: wheel speed 1", kAdvancedPage, kNone, el(advancedEl::kWheelSpeedSteps[0]), kNone,
       0, Action::None, kAdvancedPage, [](MouseSettings& s) { s.wheelSpeed = 0; }, true},
      {"advanced: wheel speed 10", kAdvancedPage, kNone, el(advancedEl::kWheelSpeedSteps[9]), kNone,
       0, Action::None, kAdvancedPage, [](MouseSettings& s) { s.wheelSpeed = 9; }, true},
      {"advanced: slider left edge", kAdvancedPage, kNone, el(advancedEl::kFireSlider), kNone,
       kSliderX, Action::None, kAdvancedPage, [](MouseSettings& s) { s.fireTime = 0; }, true},
      {"advanced: slider last pixel", kAdvancedPage, kNone, el(advancedEl::kFireSlider), kNone,
       kSliderX + kSliderWidth - 1, Action::None, kAdvancedPage,
       [](MouseSettings& s) { s.fireTime = 298; }, true},
      {"advanced: fire time up", kAdvancedPage, kNone, el(advancedEl::kFireUpButton), kNone, 0,
       Action::None, kAdvancedPage, [](MouseSettings& s) { s.fireTime = 51; }, true},
      {"advanced: fire time down", kAdvancedPage, kNone, el(advancedEl::kFireDownButton), kNone, 0,
       Action::None, kAdvancedPage, [](MouseSettings& s) { s.fireTime = 49; }, true},
      {"advanced: 125 Hz", kAdvancedPage, kNone, el(advancedEl::kReportRateSteps[0]), kNone, 0,
       Action::None, kAdvancedPage, [](MouseSettings& s) { s.usbSpeed = 0; }, true},
      {"advanced: 1000 Hz", kAdvancedPage, kNone, el(advancedEl::kReportRateSteps[3]), kNone, 0,
       Action::None, kAdvancedPage, [](MouseSettings& s) { s.usbSpeed = 3; }, true},
      {"advanced: caption", kAdvancedPage, kNone, el(advancedEl::kMacroCaption), kNone, 0,
       Action::None, kAdvancedPage, kUnchanged, true},
      {"advanced: fire time text", kAdvancedPage, kNone, el(advancedEl::kFireTime), kNone, 0,
       Action::None, kAdvancedPage, kUnchanged, true},
      {"advanced: empty spot drags", kAdvancedPage, kNone, kNone, kNone, 0, Action::DragWindow,
       kAdvancedPage, kUnchanged, false},

      // Colour page.
      {"colour: main tab", kColorPage, el(mainEl::kMainTab), kNone, kNone, 0, Action::PageChanged,
       kMainPage, kUnchanged, true},
      {"colour: advanced tab", kColorPage, el(mainEl::kAdvancedTab), kNone, kNone, 0,
       Action::PageChanged, kAdvancedPage, kUnchanged, true},
      {"colour: own tab", kColorPage, el(mainEl::kColorTab), kNone, kNone, 0, Action::None,
       kColorPage, kUnchanged, true},
      {"colour: LED mode 0", kColorPage, kNone, kNone, el(colorEl::kLedModeButtons[0]), 0,
       Action::None, kColorPage, [](MouseSettings& s) { s.ledStatus = 0; }, true},
      {"colour: LED mode 3", kColorPage, kNone, kNone, el(colorEl::kLedModeButtons[3]), 0,
       Action::None, kColorPage, [](MouseSettings& s) { s.ledStatus = 3; }, true},
      {"colour: preview", kColorPage, kNone, kNone, el(colorEl::kPreview), 0, Action::None,
       kColorPage, kUnchanged, true},
      {"colour: empty spot drags", kColorPage, kNone, kNone, kNone, 0, Action::DragWindow,
       kColorPage, kUnchanged, false},
  };
}

// GoogleTest builds a new fixture for each test, but the rows within one test share this state, so
// the loops must set again what an earlier row may have changed.
class MainButtonDownTest : public ::testing::Test {
 protected:
  MainButtonDownTest() {
    // The slider rows need its place to turn x into a fire time: x 100 is offset 0 and gives 0, x
    // 249 is offset 149 and gives 298, two units per pixel. Other elements are picked by hover
    // index alone.
    state.layout.advancedElements[advancedEl::kFireSlider] = {kSliderX, 300, kSliderWidth, 10, u""};
  }
  AppState state;
  // Stays closed through the whole table: a press on a slot only asks for a menu through the
  // returned action and does not open one here.
  FunctionMenuModel menus;
};

TEST_F(MainButtonDownTest, EachPageAndElementKind) {
  for (const DownCase& c : downCases()) {
    SCOPED_TRACE(c.name);
    // Undoes the edit of the row before, so each change is measured from the same start.
    state.settings = startSettings();
    state.page.currentPage = c.page;
    state.page.mainHover = c.mainHover;
    state.page.advancedHover = c.advancedHover;
    state.page.colorHover = c.colorHover;
    // Cleared so that the check after the call shows whether this press set it.
    state.page.buttonHeld = false;

    const ButtonDown down = onMainButtonDown(state, menus, c.x, 20);
    EXPECT_EQ(down.action, c.action);
    EXPECT_EQ(down.slot, c.slot);
    EXPECT_EQ(down.macroCommand, c.macroCommand);
    EXPECT_EQ(down.repaint, c.repaint);
    EXPECT_FALSE(down.closeFunctionMenu);
    EXPECT_EQ(state.page.currentPage, c.pageAfter);
    // A drag leaves the flag clear; every other press sets it, even one whose action is None.
    EXPECT_EQ(state.page.buttonHeld, c.action != Action::DragWindow);
    // Compares the whole settings with a fresh start plus the one expected change, so a stray edit
    // to another field fails as well.
    MouseSettings expected = startSettings();
    c.change(expected);
    EXPECT_EQ(state.settings, expected);
  }
}

// An open function menu closes at the next button-down on the main page,
// whatever the pointer is over; the advanced page leaves it alone.
TEST_F(MainButtonDownTest, AnOpenMenuClosesOnTheMainPage) {
  // The slot row shows that one press both closes the old menu and asks for a new one.
  const struct {
    Page page;
    int32_t mainHover;
    Action action;
    bool closed;
  } cases[] = {
      {kMainPage, kNone, Action::DragWindow, true},
      {kMainPage, el(mainEl::kButtonSlots[2]), Action::OpenFunctionMenu, true},
      {kMainPage, el(mainEl::kAdvancedTab), Action::PageChanged, true},
      {kAdvancedPage, kNone, Action::DragWindow, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mainHover);
    // A new model for each row, since the row before may have closed its menu.
    FunctionMenuModel open;
    open.openMenu(el(mainEl::kButtonSlots[0]), 100, 200);
    // Without an open menu to begin with, the rows that expect it closed would prove nothing.
    ASSERT_TRUE(open.menuOpen());
    state.page.currentPage = c.page;
    state.page.mainHover = c.mainHover;
    const ButtonDown down = onMainButtonDown(state, open, 0, 0);
    EXPECT_EQ(down.action, c.action);
    EXPECT_EQ(down.closeFunctionMenu, c.closed);
    // The flag tells the caller, but the model must have changed too. After the slot row it is
    // still closed, as opening the new menu is left to the caller.
    EXPECT_EQ(open.menuOpen(), !c.closed);
  }
}

// Header commands act on the way up, on every page; hide, minimise and close
// leave no element hovered. None of them touches the settings: close keeps
// the edits in memory.
TEST(MainButtonUpTest, HeaderCommands) {
  const struct {
    int32_t mainHover;
    HeaderCommand command;
    // Counts from one, unlike the button index: kProfileButtons[4] gives profile 5. It is 0 for
    // commands that concern no profile.
    int32_t profile;
    bool hoverCleared;
  } cases[] = {
      {el(mainEl::kSaveButton), HeaderCommand::Save, 0, false},
      {el(mainEl::kTitle), HeaderCommand::None, 0, false},
      {el(mainEl::kHideButton), HeaderCommand::Hide, 0, true},
      {el(mainEl::kApplyButton), HeaderCommand::Apply, 0, false},
      {el(mainEl::kProfileButtons[0]), HeaderCommand::Profile, 1, false},
      {el(mainEl::kProfileButtons[4]), HeaderCommand::Profile, 5, false},
      {el(mainEl::kMainTab), HeaderCommand::None, 0, false},
      {el(mainEl::kAdvancedTab), HeaderCommand::None, 0, false},
      {el(mainEl::kColorTab), HeaderCommand::None, 0, false},
      {el(mainEl::kMinimiseButton), HeaderCommand::Minimise, 0, true},
      {el(mainEl::kCloseButton), HeaderCommand::Close, 0, true},
      {el(mainEl::kImportButton), HeaderCommand::Import, 0, false},
      {el(mainEl::kExportButton), HeaderCommand::Export, 0, false},
      {el(mainEl::kResetButton), HeaderCommand::Reset, 0, false},
      {el(mainEl::kChineseButton), HeaderCommand::Chinese, 0, false},
      {el(mainEl::kEnglishButton), HeaderCommand::English, 0, false},
      {el(mainEl::kProfileCaption), HeaderCommand::None, 0, false},
      {el(mainEl::kButtonSlots[0]), HeaderCommand::None, 0, false},
      {kNone, HeaderCommand::None, 0, true},
  };
  // Runs the full table on each page, so a header command that depended on the current page would
  // fail.
  for (Page page : {kMainPage, kAdvancedPage, kColorPage}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "page " << int(page) << " element " << c.mainHover);
      AppState state;
      state.settings = startSettings();
      // Unlike the 50 of the start settings, so a command that put back the starting value would
      // be noticed.
      state.settings.fireTime = 77;  // an edit not applied
      state.page.currentPage = page;
      state.page.mainHover = c.mainHover;
      // Set as a press would leave it, so the check below proves that the release clears it.
      state.page.buttonHeld = true;

      const ButtonUp up = onMainButtonUp(state);
      EXPECT_EQ(up.command, c.command);
      EXPECT_EQ(up.profile, c.profile);
      EXPECT_FALSE(state.page.buttonHeld);
      // Elements other than hide, minimise and close must stay hovered after the release.
      EXPECT_EQ(state.page.mainHover, c.hoverCleared ? kNone : c.mainHover);
      EXPECT_EQ(state.settings.fireTime, 77);
      // Tabs are among the elements tried, so this also shows that a release on a tab does not
      // switch the page; the press does that.
      EXPECT_EQ(state.page.currentPage, page);
    }
  }
}

}  // namespace
}  // namespace qk5
