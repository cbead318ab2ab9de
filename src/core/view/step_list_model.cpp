#include "core/view/step_list_model.h"

#include <algorithm>
#include <utility>

#include "core/base/text.h"
#include "core/macro/macro_store.h"
#include "core/macro/step_text.h"

namespace qk5 {

namespace {

constexpr int32_t kLastEditMacro = kMaxUserMacros - 1;

// One row per insert: `after` chooses between insertAfter() and insertBefore(), and `value` is a
// button for press and release types but a distance for the move types.
struct InsertCommand {
  MenuCommand command;
  bool after;
  uint8_t value;
  uint8_t type;
};

// Every insert of the step menus.
constexpr InsertCommand kInsertCommands[] = {
    {MenuCommand::InsertBeforeLeftDown, false, kLeftButtonValue, kStepPress},
    {MenuCommand::InsertBeforeLeftUp, false, kLeftButtonValue, kStepRelease},
    {MenuCommand::InsertBeforeRightDown, false, kRightButtonValue, kStepPress},
    {MenuCommand::InsertBeforeRightUp, false, kRightButtonValue, kStepRelease},
    {MenuCommand::InsertBeforeMiddleDown, false, kMiddleButtonValue, kStepPress},
    {MenuCommand::InsertBeforeMiddleUp, false, kMiddleButtonValue, kStepRelease},
    {MenuCommand::InsertAfterLeftDown, true, kLeftButtonValue, kStepPress},
    {MenuCommand::InsertAfterLeftUp, true, kLeftButtonValue, kStepRelease},
    {MenuCommand::InsertAfterRightDown, true, kRightButtonValue, kStepPress},
    {MenuCommand::InsertAfterRightUp, true, kRightButtonValue, kStepRelease},
    {MenuCommand::InsertAfterMiddleDown, true, kMiddleButtonValue, kStepPress},
    {MenuCommand::InsertAfterMiddleUp, true, kMiddleButtonValue, kStepRelease},
    {MenuCommand::InsertMoveUp, true, kInsertedMoveDistance, kStepMoveUp},
    {MenuCommand::InsertMoveDown, true, kInsertedMoveDistance, kStepMoveDown},
    {MenuCommand::InsertMoveLeft, true, kInsertedMoveDistance, kStepMoveLeft},
    {MenuCommand::InsertMoveRight, true, kInsertedMoveDistance, kStepMoveRight},
};

// The number in a delay line: the text before the first "ms".
int32_t delayNumber(std::u16string_view text) {
  // Without "ms", find() gives npos and substr() takes the whole text, so a bare number is
  // accepted too.
  return parseDecimal(text.substr(0, text.find(u"ms")));
}

// The number in a move line: the text after the first "]".
int32_t moveNumber(std::u16string_view text) {
  const std::size_t bracket = text.find(u']');
  return parseDecimal(bracket == std::u16string_view::npos ? text : text.substr(bracket + 1));
}

// The starting result of the handled commands: a command that is refused or changes nothing still
// counts as known.
StepCommandResult knownCommand() {
  StepCommandResult result;
  result.known = true;
  return result;
}

}  // namespace

StepListModel::StepListModel(MacroStore& store, MacroPageState& page)
    : store_(store), page_(page) {}

int32_t StepListModel::lineAtPointer(int32_t topLine, int32_t itemHeight, int32_t pointerY,
                                     int32_t listTop) {
  if (itemHeight == 0) return 0;
  const int64_t offset = int64_t{topLine} * itemHeight + pointerY - listTop;
  return static_cast<int32_t>(offset / itemHeight);
}

// Guards the menu commands: while recording, the recorder owns the steps, and editMacro can be -1
// when no macro was selected at the right click.
bool StepListModel::commandsOff() const {
  const int32_t macro = page_.cursor.editMacro;
  return page_.recorder.recording || macro < 0 || macro >= store_.userMacroCount();
}

// The recorder sets the stored stepCount to 0 at the start and writes the real count only when it
// stops, so during a recording the count has to come from its own state.
int32_t StepListModel::shownStepCount(int32_t macro) const {
  const RecorderState& rec = page_.recorder;
  if (rec.recording && macro == rec.recordMacro) return rec.recordedSteps;
  return store_.read(
      [macro](const MacroContents& m) { return int32_t{m.user.at(macro).stepCount}; });
}

// Appends only, and adds to the press and release counts, so each step must be passed once and in
// ascending order after the list and counts were cleared. The recorder checks its press limit
// against pressLineCount.
void StepListModel::addStepLines(int32_t macro, int32_t step) {
  if (step < 0 || step >= static_cast<int32_t>(kMacroStepSlots)) return;
  const auto [current, previous] = store_.read([&](const MacroContents& m) {
    const MacroRecord& record = m.user.at(macro);
    return std::pair{stepOf(record, static_cast<std::size_t>(step)),
                     step > 0 ? stepOf(record, static_cast<std::size_t>(step - 1)) : MacroStep{}};
  });
  LineList& list = page_.stepList;
  if (step > 0) list.lines.push_back(delayLineText(previous.delay));
  list.lines.push_back(stepLineText(current));
  if (current.type == kStepPress) ++page_.pressLineCount;
  if (current.type == kStepRelease) ++page_.releaseLineCount;
  // A recording keeps its newest line selected. A rebuild reselects the cursor's line after every
  // append, so callers must set selectedLine before they refresh.
  list.select(page_.recorder.recording ? list.count() - 1 : page_.cursor.selectedLine);
}

void StepListModel::refreshStepList(int32_t macro) {
  page_.pressLineCount = 0;
  page_.releaseLineCount = 0;
  page_.stepList.clear();
  const int32_t n = shownStepCount(macro);
  for (int32_t s = 0; s < n; ++s) addStepLines(macro, s);
  // A macro without steps also shows its own repeat count: the field never
  // keeps the previous macro's number.
  // Copies first: the record is packed, and std::pair would bind references
  // to its unaligned fields.
  const auto [mode, count] = store_.read([macro](const MacroContents& m) {
    const uint8_t repeatMode = m.user.at(macro).repeatMode;
    const uint16_t repeatCount = m.user.at(macro).repeatCount;
    return std::pair{repeatMode, repeatCount};
  });
  // Only the counted mode shows the stored repeat count; with the other modes the field reads 1,
  // whatever the record holds.
  if (mode == kRepeatCounted) {
    page_.repeatField = {decimalText(count), true};
  } else {
    page_.repeatField = {u"1", false};
  }
}

bool StepListModel::onStepListRightClick(int32_t line, bool pointerInside) {
  if (page_.recorder.recording) return false;
  StepCursor& cursor = page_.cursor;
  LineList& list = page_.stepList;
  cursor.selectedLine = line;
  list.select(line);
  cursor.lineCount = list.count();
  // An empty list opens the menu at any line, since that is how a first step gets inserted.
  const bool opens = pointerInside && (line < cursor.lineCount || cursor.lineCount == 0);
  // C division: no selection (-1) gives step 0.
  cursor.editStep = list.selection / 2;
  const int32_t macro = page_.macroList.selection;
  // Only the upper end is limited; -1 for no selected macro passes through and makes commandsOff()
  // refuse the commands.
  cursor.editMacro = std::min(macro, kLastEditMacro);
  return opens;
}

StepCommandResult StepListModel::runCommand(int32_t menuItemId) {
  const std::optional<MenuCommand> command = menuCommandOf(menuItemId);
  if (!command) return {};
  for (const InsertCommand& c : kInsertCommands) {
    if (c.command != *command) continue;
    return c.after ? insertAfter(c.value, c.type) : insertBefore(c.value, c.type);
  }
  StepCommandResult result;
  switch (*command) {
    case MenuCommand::ModifyDelay:
      result.edit = beginDelayEdit();
      break;
    case MenuCommand::ModifyMove:
      result.edit = beginMoveEdit();
      break;
    case MenuCommand::Delete:
      return deleteStep();
    default:
      return result;
  }
  // Reached by the two modify commands only, which are known even when the selected line gives
  // nothing to edit.
  result.known = true;
  return result;
}

StepCommandResult StepListModel::insertStep(int32_t macro, int32_t position, uint8_t value,
                                            uint8_t type) {
  StepCommandResult result = knownCommand();
  const bool inserted = store_.edit([&](MacroContents& m) {
    MacroRecord& record = m.user.at(macro);
    const int32_t n = record.stepCount;
    if (n >= kMaxEditedSteps) return false;
    // A stale cursor never leaves a gap of unused steps.
    const int32_t at = std::clamp(position, 0, n);
    record.stepCount = static_cast<uint8_t>(n + 1);
    // Runs from the top down so that each step is copied before it is overwritten: with n = 3 and
    // at = 1, slot 3 takes step 2, slot 2 takes step 1, and slot 1 is free. Delays move along with
    // their steps.
    for (int32_t s = n; s > at; --s) {
      setStep(record, static_cast<std::size_t>(s), stepOf(record, static_cast<std::size_t>(s - 1)));
    }
    setStep(record, static_cast<std::size_t>(at), {value, type, kInsertedStepDelay});
    return true;
  });
  if (!inserted) {
    result.message = kOverflowMessage;
    return result;
  }
  // One step more means two lines more. After insertBefore() the selection thus stays on the same
  // step, now further down; after insertAfter() it moves on to the new step's lines.
  page_.cursor.selectedLine += 2;
  result.changed = true;
  return result;
}

StepCommandResult StepListModel::insertBefore(uint8_t value, uint8_t type) {
  if (commandsOff()) return knownCommand();
  const int32_t macro = page_.cursor.editMacro;
  const int32_t position = page_.stepList.lines.empty() ? 0 : page_.cursor.editStep;
  StepCommandResult result = insertStep(macro, position, value, type);
  refreshStepList(macro);
  return result;
}

StepCommandResult StepListModel::insertAfter(uint8_t value, uint8_t type) {
  if (commandsOff()) return knownCommand();
  const int32_t macro = page_.cursor.editMacro;
  const bool empty = page_.stepList.lines.empty();
  StepCommandResult result = insertStep(macro, empty ? 0 : page_.cursor.editStep + 1, value, type);
  // The list now has a single line, so the cursor goes there instead of two lines further on.
  if (empty && result.changed) page_.cursor.selectedLine = 0;
  refreshStepList(macro);
  return result;
}

StepCommandResult StepListModel::deleteStep() {
  StepCommandResult result = knownCommand();
  if (commandsOff()) return result;
  const int32_t macro = page_.cursor.editMacro;
  const int32_t step = page_.cursor.editStep;
  // A cursor past the last step deletes nothing (it never drops another step).
  result.changed = store_.edit([&](MacroContents& m) {
    MacroRecord& record = m.user.at(macro);
    if (step < 0 || step >= record.stepCount) return false;
    const int32_t n = record.stepCount - 1;
    record.stepCount = static_cast<uint8_t>(n);
    // Runs upwards, the reverse of the insert: deleting step 1 of 4 leaves n = 3, slot 1 takes
    // step 2 and slot 2 takes step 3. Slot 3 keeps its old content but lies beyond stepCount.
    for (int32_t s = step; s < n; ++s) {
      setStep(record, static_cast<std::size_t>(s), stepOf(record, static_cast<std::size_t>(s + 1)));
    }
    return true;
  });
  int32_t& line = page_.cursor.selectedLine;
  line = line > 2 ? line - 2 : 0;
  refreshStepList(macro);
  return result;
}

std::optional<StepEdit> StepListModel::beginDelayEdit() const {
  if (commandsOff()) return std::nullopt;
  const StepCursor& cursor = page_.cursor;
  const LineList& list = page_.stepList;
  // Delay lines are the odd ones. A selectedLine of -1 is refused as well, because -1 % 2 is -1 in
  // C++.
  if (cursor.lineCount == 0 || cursor.selectedLine % 2 != 1) return std::nullopt;
  if (!list.contains(cursor.selectedLine)) return std::nullopt;
  return StepEdit{cursor.selectedLine, list.lines[static_cast<std::size_t>(cursor.selectedLine)]};
}

std::optional<StepEdit> StepListModel::beginMoveEdit() const {
  if (commandsOff()) return std::nullopt;
  const StepCursor& cursor = page_.cursor;
  const LineList& list = page_.stepList;
  if (cursor.lineCount == 0 || cursor.selectedLine % 2 != 0) return std::nullopt;
  if (!list.contains(cursor.selectedLine)) return std::nullopt;
  const uint8_t type = store_.read([&](const MacroContents& m) {
    return stepOf(m.user.at(cursor.editMacro), static_cast<std::size_t>(cursor.selectedLine / 2))
        .type;
  });
  // Press and release steps have no distance to edit; only types above kLastKeyStepType do.
  if (type <= kLastKeyStepType) return std::nullopt;
  return StepEdit{cursor.selectedLine, list.lines[static_cast<std::size_t>(cursor.selectedLine)]};
}

// Remembers which macro the edit belongs to, so that a commit still writes there if another macro
// is selected in the meantime. Without a successful call here commitStepEdit() does nothing.
bool StepListModel::editOpened(int32_t line) {
  page_.openEdit.reset();
  const int32_t macro = page_.macroList.selection;
  if (page_.recorder.recording || !page_.macroList.contains(macro) ||
      macro >= store_.userMacroCount() || !page_.stepList.contains(line))
    return false;
  page_.openEdit = OpenStepEdit{line, macro};
  return true;
}

StepCommandResult StepListModel::commitStepEdit(std::optional<std::u16string_view> confirmedText) {
  StepCommandResult result = knownCommand();
  // Taking the edit out first means that it is committed at most once, even if the commit is
  // called again.
  const std::optional<OpenStepEdit> edit = std::exchange(page_.openEdit, std::nullopt);
  if (!edit || page_.recorder.recording || edit->macro < 0 ||
      edit->macro >= store_.userMacroCount())
    return result;
  const int32_t line = edit->line;
  const int32_t macro = edit->macro;
  const auto step = static_cast<std::size_t>(line / 2);

  if (confirmedText) {
    // The step of the edited line: a delay line holds the delay after step
    // line / 2, a step line the step itself.
    const std::optional<MacroStep> old = store_.read([&](const MacroContents& m) {
      const MacroRecord& record = m.user.at(macro);
      // The macro may have lost steps since the edit was opened; an edit of a step that is gone
      // changes nothing.
      return step < std::size_t{record.stepCount} ? std::optional(stepOf(record, step))
                                                  : std::nullopt;
    });
    std::optional<MacroStep> changedStep;
    if (old && line % 2 == 1) {
      // Delays outside 0..65535 are clamped rather than cut to their low bits.
      const int32_t delay = std::clamp(delayNumber(*confirmedText), 0, 65535);
      changedStep = MacroStep{old->value, old->type, static_cast<uint16_t>(delay)};
    } else if (old && old->type > kLastKeyStepType) {
      int32_t distance = std::max(moveNumber(*confirmedText), 0);
      if (distance > kMaxMoveDistance) {
        result.message = kMoveDistanceTooLargeMessage;
        // The message goes with a commit at the maximum, not a refusal. The limit is applied
        // before the cast to uint8_t below.
        distance = kMaxMoveDistance;
      }
      changedStep = MacroStep{static_cast<uint8_t>(distance), old->type, old->delay};
    }
    // Confirming unchanged text leaves the store alone and `changed` unset.
    if (changedStep && changedStep != old) {
      store_.edit([&](MacroContents& m) { setStep(m.user.at(macro), step, *changedStep); });
      result.changed = true;
    }
  }
  // The edited line stays selected; the list goes on showing the macro the
  // macro list has selected.
  page_.cursor.selectedLine = line;
  const int32_t shown = page_.macroList.selection;
  refreshStepList(page_.macroList.contains(shown) ? shown : macro);
  return result;
}

void StepListModel::selectLastLine(int32_t macro) {
  const int32_t n = macro >= 0 && macro < store_.userMacroCount() ? shownStepCount(macro) : 0;
  page_.cursor.selectedLine = n > 0 ? 2 * n - 2 : 0;
}

void StepListModel::setSelection(int32_t line) {
  // The cursor stays where it was, so the menu commands keep their target and the next refresh
  // selects the cursor's line again.
  page_.stepList.select(line);
}

}  // namespace qk5
