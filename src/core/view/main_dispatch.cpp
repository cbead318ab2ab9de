/*
 * Decides what a left-button press or release means, reading the hover indices that pointer
 * tracking left in the page state rather than hit-testing the coordinates. A press marks the
 * button as held, then goes to the handler of the current page, which either changes the settings
 * on the spot or names an action for the window to carry out. A release looks only at the main
 * list's hover index and answers with a header command. Both entry points return a fresh answer
 * structure, while the page state and settings they share are changed in place.
 */
#include "core/view/main_dispatch.h"

#include <cstddef>
#include <optional>

#include "core/session/app_state.h"
#include "core/skin/skin_elements.h"
#include "core/view/function_menu_model.h"

namespace qk5 {
namespace {

namespace mainEl = elements::main;
namespace advancedEl = elements::advanced;
namespace colorEl = elements::color;

// The macro commands are the first elements of the advanced page.
static_assert(advancedEl::kImportButton == 0 && advancedEl::kRepeatUntilStoppedButton == 7);

// A hover index as an element index, or nothing for kNoElement (and anything
// else that names no element).
std::optional<std::size_t> elementOf(int32_t hover) {
  // Negative values must be turned away before the cast, because as an unsigned index they would
  // become huge element numbers.
  if (hover < 0 || hover == kNoElement) return std::nullopt;
  return static_cast<std::size_t>(hover);
}

// Call this only after range.contains(element) has held; every caller tests that first.
int offsetIn(const elements::ElementRange& range, std::size_t element) {
  return static_cast<int>(range.offsetOf(element));
}

// The new page is stored before the answer goes back, so the window already reads it from
// currentPage when it handles PageChanged.
ButtonDown pageChange(AppState& state, Page page) {
  state.page.currentPage = page;
  ButtonDown down;
  down.action = ButtonDown::Action::PageChanged;
  down.repaint = true;
  return down;
}

ButtonDown dragWindow() {
  ButtonDown down;
  down.action = ButtonDown::Action::DragWindow;
  return down;
}

// Main page: tabs to the other pages, the slots' menus, wheel mode and the
// DPI levels.
ButtonDown mainPageDown(AppState& state) {
  const std::optional<std::size_t> element = elementOf(state.page.mainHover);
  if (!element) return dragWindow();
  const std::size_t e = *element;
  MouseSettings& settings = state.settings;
  ButtonDown down;
  // Tabs return at once and leave the settings alone. The caller still adds closeFunctionMenu to
  // the answer.
  if (e == mainEl::kAdvancedTab) return pageChange(state, kAdvancedPage);
  if (e == mainEl::kColorTab) return pageChange(state, kColorPage);
  if (mainEl::kButtonSlots.contains(e)) {
    down.action = ButtonDown::Action::OpenFunctionMenu;
    // The slot travels as the element index itself, not as an offset into the range, so the first
    // slot is 25 and not 0.
    down.slot = static_cast<int32_t>(e);
  } else if (e == mainEl::kWheelMode0Button) {
    settings.setWheelStatus(0);
  } else if (e == mainEl::kWheelMode1Button) {
    settings.setWheelStatus(1);
  } else if (mainEl::kLevelSwitches.contains(e)) {
    // No repaint is requested here or for the wheel modes, since onMainButtonDown adds one for
    // every press over an element.
    settings.toggleDpiLevel(offsetIn(mainEl::kLevelSwitches, e));
  } else if (mainEl::kLevelSelectors.contains(e)) {
    settings.selectDpiLevel(offsetIn(mainEl::kLevelSelectors, e));
  } else if (mainEl::kDpiCells.contains(e)) {
    const int cell = offsetIn(mainEl::kDpiCells, e);
    const int perLevel = static_cast<int>(mainEl::kDpiCellsPerLevel);
    // The cells are numbered level by level, so the quotient is the level and the remainder the
    // step. With n cells per level, cell n + 2 is step 2 of level 1.
    settings.setDpiStep(cell / perLevel, cell % perLevel);
    down.repaint = true;
  }
  return down;
}

// Answers nothing for every other element, which lets advancedPageDown go on to test the page's
// settings elements.
std::optional<MacroCommand> macroCommandOf(std::size_t element) {
  switch (element) {
    case advancedEl::kImportButton:
      return MacroCommand::Import;
    case advancedEl::kExportButton:
      return MacroCommand::Export;
    case advancedEl::kAddButton:
      return MacroCommand::Add;
    case advancedEl::kDeleteButton:
      return MacroCommand::Delete;
    case advancedEl::kRecordButton:
      return MacroCommand::Record;
    case advancedEl::kSaveButton:
      return MacroCommand::Save;
    case advancedEl::kRepeatCountedButton:
      return MacroCommand::RepeatCounted;
    case advancedEl::kRepeatUntilStoppedButton:
      return MacroCommand::RepeatUntilStopped;
    default:
      return std::nullopt;
  }
}

// Advanced page: tabs, then the macro commands and the settings of the page.
ButtonDown advancedPageDown(AppState& state, int32_t x) {
  const std::optional<std::size_t> header = elementOf(state.page.mainHover);
  // An empty optional never equals an index, so these comparisons need no separate check for a
  // missing hover.
  if (header == mainEl::kMainTab) return pageChange(state, kMainPage);
  if (header == mainEl::kColorTab) return pageChange(state, kColorPage);
  const std::optional<std::size_t> element = elementOf(state.page.advancedHover);
  // A press on a header element that is no tab does nothing yet, as its command comes on release.
  // The window drag starts only when neither the header nor the page has an element under the
  // pointer.
  if (!element) return header ? ButtonDown{} : dragWindow();
  const std::size_t e = *element;
  MouseSettings& settings = state.settings;
  ButtonDown down;
  if (const std::optional<MacroCommand> command = macroCommandOf(e)) {
    down.action = ButtonDown::Action::MacroCommand;
    down.macroCommand = *command;
  } else if (advancedEl::kPointerSpeedSteps.contains(e)) {
    settings.setDpiSpeed(offsetIn(advancedEl::kPointerSpeedSteps, e));
  } else if (advancedEl::kWheelSpeedSteps.contains(e)) {
    settings.setWheelSpeed(offsetIn(advancedEl::kWheelSpeedSteps, e));
  } else if (e == advancedEl::kFireSlider) {
    const SkinElement& slider = state.layout.advancedElements[advancedEl::kFireSlider];
    // This is the one press whose result depends on x. The setting is worked out from x together
    // with the slider's left edge and width, so all three must be in the same client coordinates.
    settings.setFireTimeFromSlider(x, slider.x, slider.width);
    down.repaint = true;
  } else if (e == advancedEl::kFireUpButton) {
    settings.fireTimeUp();
    down.repaint = true;
  } else if (e == advancedEl::kFireDownButton) {
    settings.fireTimeDown();
    down.repaint = true;
  } else if (advancedEl::kReportRateSteps.contains(e)) {
    settings.setUsbSpeed(offsetIn(advancedEl::kReportRateSteps, e));
  }
  return down;
}

// Colour page: tabs, then the LED mode.
ButtonDown colorPageDown(AppState& state) {
  const std::optional<std::size_t> header = elementOf(state.page.mainHover);
  if (header == mainEl::kMainTab) return pageChange(state, kMainPage);
  if (header == mainEl::kAdvancedTab) return pageChange(state, kAdvancedPage);
  const std::optional<std::size_t> element = elementOf(state.page.colorHover);
  // Same rule as on the advanced page: a header element blocks the drag even though the press
  // itself has no effect.
  if (!element) return header ? ButtonDown{} : dragWindow();
  ButtonDown down;
  if (colorEl::kLedModeButtons.contains(*element)) {
    state.settings.setLedStatus(offsetIn(colorEl::kLedModeButtons, *element));
    down.repaint = true;
  }
  return down;
}

}  // namespace

ButtonDown onMainButtonDown(AppState& state, FunctionMenuModel& menus, int32_t x, int32_t y) {
  (void)y;  // the drag takes the position from the window system
  const PageState& page = state.page;
  // All three indices count, whichever page is shown. The result is taken before the dispatch and
  // is used again for the repaint at the end.
  const bool overElement = page.mainHover != kNoElement || page.advancedHover != kNoElement ||
                           page.colorHover != kNoElement;
  if (overElement) state.page.buttonHeld = true;

  ButtonDown down;
  switch (page.currentPage.load()) {
    case kMainPage: {
      // The result is kept aside because mainPageDown returns a new ButtonDown, which would
      // overwrite a flag set earlier. The menu is closed first, so a press on another slot can ask
      // for closing and opening in one answer.
      const bool closeMenu = menus.closeMenuFromOutside();
      down = mainPageDown(state);
      down.closeFunctionMenu = closeMenu;
      break;
    }
    case kAdvancedPage:
      down = advancedPageDown(state, x);
      break;
    case kColorPage:
      down = colorPageDown(state);
      break;
    default:
      break;
  }
  // The pressed look depends on buttonHeld, so any press over an element needs a repaint even when
  // no setting changed.
  down.repaint = down.repaint || overElement;
  return down;
}

ButtonUp onMainButtonUp(AppState& state) {
  PageState& page = state.page;
  // Cleared before the early return, so that a release over empty space also ends the pressed
  // look.
  page.buttonHeld = false;
  ButtonUp up;
  const std::optional<std::size_t> element = elementOf(page.mainHover);
  if (!element) return up;
  const std::size_t e = *element;
  if (mainEl::kProfileButtons.contains(e)) {
    up.command = HeaderCommand::Profile;
    // Profiles count from 1: the first button has offset 0 and gives 1, the fifth has offset 4 and
    // gives 5.
    up.profile = offsetIn(mainEl::kProfileButtons, e) + 1;
    return up;
  }
  switch (e) {
    case mainEl::kSaveButton:
      up.command = HeaderCommand::Save;
      break;
    case mainEl::kHideButton:
      up.command = HeaderCommand::Hide;
      break;
    case mainEl::kApplyButton:
      up.command = HeaderCommand::Apply;
      break;
    case mainEl::kMinimiseButton:
      up.command = HeaderCommand::Minimise;
      break;
    case mainEl::kCloseButton:
      up.command = HeaderCommand::Close;
      break;
    case mainEl::kImportButton:
      up.command = HeaderCommand::Import;
      break;
    case mainEl::kExportButton:
      up.command = HeaderCommand::Export;
      break;
    case mainEl::kResetButton:
      up.command = HeaderCommand::Reset;
      break;
    case mainEl::kChineseButton:
      up.command = HeaderCommand::Chinese;
      break;
    case mainEl::kEnglishButton:
      up.command = HeaderCommand::English;
      break;
    default:
      break;
  }
  if (up.command == HeaderCommand::Hide || up.command == HeaderCommand::Minimise ||
      up.command == HeaderCommand::Close) {
    // The window leaves the pointer with these commands. An index left standing would keep the
    // button drawn as lit and would still count as the target of the next press.
    page.mainHover = kNoElement;
  }
  return up;
}

}  // namespace qk5
