// What the main window's left button does: on the way down, page switches,
// the function menus, the settings elements and the window drag; on the way
// up, the header commands. The core decides and changes the settings; the
// window carries out what the answer names.
#pragma once

#include <cstdint>

namespace qk5 {

struct AppState;
class FunctionMenuModel;

// The buttons of the macro page.
enum class MacroCommand : uint8_t {
  Import,
  Export,
  Add,
  Delete,
  Record,
  Save,
  RepeatCounted,
  RepeatUntilStopped,
};

// What the window must do after a button-down, beyond what the core changed.
struct ButtonDown {
  enum class Action : uint8_t {
    None,
    // currentPage changed: the window shows the macro page's controls exactly
    // while the advanced page is shown, starts the LED preview on the colour
    // page, and repaints.
    PageChanged,
    OpenFunctionMenu,  // `slot` (25..30): the warning when needed, then the menu
    MacroCommand,      // `macroCommand`, the macro page's
    DragWindow,        // nothing under the pointer: move the window
  };
  Action action = Action::None;
  int32_t slot = 0;
  MacroCommand macroCommand = MacroCommand::Import;
  bool closeFunctionMenu = false;  // destroy the open menu window first
  bool repaint = false;            // repaint the whole window
};

// The left button went down at (x, y) of the client area, over the elements
// that the last pointer move left in the hover indices. Sets buttonHeld when
// any index names an element, closes an open function menu on the main page,
// applies the settings operations (wheel mode, DPI levels and cells, speeds,
// fire time, report rate, LED mode) and switches pages.
ButtonDown onMainButtonDown(AppState& state, FunctionMenuModel& menus, int32_t x, int32_t y);

// The header commands, acting when the button comes up on any page.
enum class HeaderCommand : uint8_t {
  None,
  Save,
  Hide,
  Apply,
  Profile,  // profile mainHover - 3
  Minimise,
  Close,
  Import,
  Export,
  Reset,
  Chinese,
  English,
};
struct ButtonUp {
  HeaderCommand command = HeaderCommand::None;
  int32_t profile = 0;  // for Profile: 1..5
};

// Clears buttonHeld and answers the header command under the pointer. Hide,
// Minimise and Close also set the main hover index to none.
ButtonUp onMainButtonUp(AppState& state);

}  // namespace qk5
