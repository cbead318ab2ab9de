// What the macro page's four controls show and the state the page's commands
// share, as plain data. The macro manager, the step list model and the
// recorder change it; the window copies it into its widgets after each call
// and reports what the user did to a widget back through the models.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qk5 {

// A single-line edit field: its text and whether the user may type into it.
struct TextField {
  std::u16string text;
  bool enabled = true;

  bool operator==(const TextField&) const = default;
};

// A list control: its lines and the selected one.
struct LineList {
  static constexpr int32_t kNoSelection = -1;

  std::vector<std::u16string> lines;
  int32_t selection = kNoSelection;

  int32_t count() const { return static_cast<int32_t>(lines.size()); }
  bool contains(int32_t line) const { return line >= 0 && line < count(); }
  // Selects `line`; a line outside the list leaves no selection.
  void select(int32_t line) { selection = contains(line) ? line : kNoSelection; }
  void clear() {
    lines.clear();
    selection = kNoSelection;
  }

  bool operator==(const LineList&) const = default;
};

// What the last right-click on the step list left for the step commands.
struct StepCursor {
  int32_t selectedLine = 0;  // the clicked or edited line; commands move it; refreshes select it
  int32_t lineCount = 0;     // lines in the step list at the click
  int32_t editMacro = 0;     // the macro list's selection (11 at most; below 0: none)
  int32_t editStep = 0;      // the step list's selection / 2 (no selection gives 0)

  bool operator==(const StepCursor&) const = default;
};

// The in-place edit open on the step list: the line it was opened on and the
// macro the list showed then. Its end stores into exactly these, whatever
// opened it (Ctrl+A, a step menu command) and whatever was right-clicked before.
struct OpenStepEdit {
  int32_t line = 0;
  int32_t macro = 0;
};

// The recorder's own state. lastEventTime outlives a recording: only
// differences between events of one recording are stored.
struct RecorderState {
  static constexpr int32_t kMaxHeldKeys = 9;

  enum class KeyMessage : uint8_t { None, Down, Up };

  bool recording = false;
  int32_t recordMacro = 0;
  int32_t recordedSteps = 0;                     // steps so far, also the index of the next one
  std::array<uint8_t, kMaxHeldKeys> heldKeys{};  // virtual keys down, in the order pressed
  int32_t heldKeyCount = 0;
  KeyMessage lastKeyMessage = KeyMessage::None;  // the last event looked at
  uint32_t lastKeyCode = 0;
  int32_t lastEventTime = 0;  // ms of the day (UTC) of the last measured event
};

// Where the window is to put the keyboard focus after a command.
enum class MacroPageFocus : uint8_t { Unchanged, MacroList, StepList };

struct MacroPageState {
  TextField repeatField{u"1", false};  // id 10004
  TextField nameField;                 // id 10000
  LineList macroList;                  // id 10001: names of user macros 0 .. count - 1
  LineList stepList;                   // id 10002: two lines per step
  int32_t pressLineCount = 0;          // "[↓]" lines in the step list
  int32_t releaseLineCount = 0;        // "[↑]" lines in the step list
  StepCursor cursor;
  std::optional<OpenStepEdit> openEdit;  // none while no edit is open
  RecorderState recorder;
  MacroPageFocus focus = MacroPageFocus::Unchanged;
};

}  // namespace qk5
