// The macro page's step list: its lines (line 2s is step s, line 2s + 1 the
// delay after step s), the press and release counters, the cursor a
// right-click leaves, and the commands of the step menu (menus 154 and 161):
// inserts of button presses and releases and of pointer moves, delete, and
// the in-place edit of a delay or a move distance.
//
// Every command of the step menu acts on the user macro the cursor names
// (editMacro); an in-place edit acts on the line and the macro it was opened
// on. Nothing happens while the recorder runs or when no user macro is
// selected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/view/macro_page_state.h"
#include "core/view/menu_resource.h"

namespace qk5 {

class MacroStore;

inline constexpr int32_t kMaxEditedSteps = 254;  // inserts stop here
inline constexpr uint16_t kInsertedStepDelay = 30;
inline constexpr uint8_t kInsertedMoveDistance = 10;
inline constexpr int32_t kMaxMoveDistance = 255;
inline constexpr std::u16string_view kOverflowMessage = u"Overflow!!!";
inline constexpr std::u16string_view kMoveDistanceTooLargeMessage = u"数值超出255!";

// The in-place edit the window is to open: over `line`, starting with `text`.
struct StepEdit {
  int32_t line = 0;
  std::u16string text;

  bool operator==(const StepEdit&) const = default;
};

// What a step command asks of the window beyond what the model changed.
struct StepCommandResult {
  bool known = false;            // the id is a command of the step menu
  bool changed = false;          // a user macro changed
  std::u16string message;        // a message box to show, empty: none
  std::optional<StepEdit> edit;  // open the in-place edit

  bool operator==(const StepCommandResult&) const = default;
};

class StepListModel {
 public:
  StepListModel(MacroStore& store, MacroPageState& page);

  // The line under the pointer: (topLine * itemHeight + pointerY - listTop) /
  // itemHeight, truncating; 0 when itemHeight is 0. listTop and pointerY are in
  // one coordinate system (screen or the list's own).
  static int32_t lineAtPointer(int32_t topLine, int32_t itemHeight, int32_t pointerY,
                               int32_t listTop);

  // Appends the delay line before step `step` (for step > 0) and the step's
  // line, counts it, and selects the last line while recording, selectedLine
  // otherwise.
  void addStepLines(int32_t macro, int32_t step);
  // Rebuilds the list for user macro `macro` and sets the repeat-count field
  // from its repeat mode. While recording, the macro being recorded shows the
  // steps recorded so far.
  void refreshStepList(int32_t macro);

  // A right-button release over the macro page: `line` is lineAtPointer(),
  // `pointerInside` whether the pointer is over the step list. Fills the
  // cursor and answers whether the step menu is to open. Nothing while
  // recording.
  bool onStepListRightClick(int32_t line, bool pointerInside);

  // A command of the step menu, by id (either language). Unknown ids: known
  // stays false and nothing changes.
  StepCommandResult runCommand(int32_t menuItemId);

  // The shared insert: step `position` of user macro `macro` becomes
  // (value, type) with a delay of 30 ms, later steps move up one place. At 254
  // steps or more, "Overflow!!!" and nothing changes.
  StepCommandResult insertStep(int32_t macro, int32_t position, uint8_t value, uint8_t type);
  StepCommandResult insertBefore(uint8_t value, uint8_t type);
  StepCommandResult insertAfter(uint8_t value, uint8_t type);
  StepCommandResult deleteStep();
  // "Modify Delay": a delay line under the cursor opens for editing.
  std::optional<StepEdit> beginDelayEdit() const;
  // "修改弹道数值": a move step's line under the cursor opens for editing.
  std::optional<StepEdit> beginMoveEdit() const;
  // The step list opened its in-place edit over `line`, whatever asked for
  // it (Ctrl+A, "Modify Delay", "修改弹道数值"): the edit belongs to that line
  // of the macro the list shows now. False, and no edit is open, while
  // recording, without a selected macro or for a line outside the list.
  bool editOpened(int32_t line);
  // The open in-place edit ended. `confirmedText`: the line's new text when
  // the user confirmed a change, nothing when cancelled or unchanged. Stores
  // the number into the line and macro editOpened() named, makes that line
  // the cursor line and refreshes the shown macro. Without an open edit
  // nothing happens, so a second end of the same edit changes nothing.
  StepCommandResult commitStepEdit(std::optional<std::u16string_view> confirmedText = {});

  // Start-up: the cursor goes to the last line of user macro `macro`'s steps
  // (line 2 × stepCount − 2, line 0 without steps), which the page selects
  // when it first shows that macro.
  void selectLastLine(int32_t macro);

  // The user selected a line of the step list by hand (-1: none).
  void setSelection(int32_t line);

 private:
  bool commandsOff() const;
  int32_t shownStepCount(int32_t macro) const;

  MacroStore& store_;
  MacroPageState& page_;
};

}  // namespace qk5
