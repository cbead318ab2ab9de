#include "core/view/step_list_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "core/base/text.h"
#include "macro_page_fixture.h"

namespace qk5 {
namespace {

using Names = std::vector<std::u16string>;
using Steps = std::vector<MacroStep>;
namespace cmd = step_command;

// A step is a value, a type and a delay. The value is a HID usage for keys (4 is A) and a distance
// for moves. The differing delays show which step an operation really touched.
constexpr MacroStep kA{4, kStepPress, 40};
constexpr MacroStep kB{5, kStepPress, 50};
constexpr MacroStep kC{6, kStepRelease, 60};
constexpr MacroStep kMove{10, kStepMoveRight, 70};

// The page with macros "m0" and "m1"; macro 1 is shown with steps a, b, c.
class StepListTest : public test::MacroPageTest {
 protected:
  // setSteps() changes only the store; selecting macro 1 again brings its steps into the list.
  StepListTest() {
    load({u"m0", u"m1"});
    setSteps(1, {kA, kB, kC});
    page_.manager.selectMacro(1);
  }
  // A right-click on line `line` of the step list.
  bool rightClick(int32_t line, bool inside = true) {
    return page_.steps.onStepListRightClick(line, inside);
  }
  StepListModel& steps() { return page_.steps; }
  // A step menu command that opens an in-place edit, and the list opening it.
  void openEditByCommand(int32_t command) {
    // Opening takes two calls: the command returns the line and text to edit, and editOpened()
    // then tells the model that the edit began on that line. Without the second call a commit has
    // no target.
    const std::optional<StepEdit> edit = steps().runCommand(command).edit;
    ASSERT_TRUE(edit);
    ASSERT_TRUE(steps().editOpened(edit->line));
  }
};

// The move's delay of 70 has no line because it is the last step, and a move counts neither as a
// press nor as a release.
TEST_F(StepListTest, LinesAndCountersOfTheShownMacro) {
  setSteps(1, {kA, {4, kStepRelease, 30}, kMove});
  steps().refreshStepList(1);
  EXPECT_EQ(state().stepList.lines, (Names{u"[↓]A", u"    40ms", u"[↑]A", u"    30ms", u"[X+]10"}));
  EXPECT_EQ(state().pressLineCount, 1);
  EXPECT_EQ(state().releaseLineCount, 1);
}

TEST_F(StepListTest, RefreshSelectsTheCursorLineAndSetsTheRepeatField) {
  rightClick(2);
  // Written directly to the store, so the repeat field can only change through the refresh. A
  // counted repeat also enables the field.
  store_.edit([](MacroContents& m) {
    m.user.at(1).repeatMode = kRepeatCounted;
    m.user.at(1).repeatCount = 7;
  });
  steps().refreshStepList(1);
  EXPECT_EQ(state().stepList.selection, 2);
  EXPECT_EQ(state().repeatField, (TextField{u"7", true}));

  rightClick(40);  // below the list: no selection after a refresh
  steps().refreshStepList(1);
  EXPECT_EQ(state().stepList.selection, LineList::kNoSelection);
}

TEST(StepListLine, LineUnderThePointer) {
  struct Case {
    int32_t top, height, y, listTop, line;
  } cases[] = {
      {0, 16, 100, 100, 0}, {0, 16, 115, 100, 0}, {0, 16, 116, 100, 1},
      {3, 16, 100, 100, 3}, {2, 16, 140, 100, 4}, {0, 0, 500, 100, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StepListModel::lineAtPointer(c.top, c.height, c.y, c.listTop), c.line)
        << c.top << " " << c.y;
  }
}

TEST_F(StepListTest, RightClickFillsTheCursorAndDecidesTheMenu) {
  EXPECT_TRUE(rightClick(3));
  // The cursor holds the clicked line and the number of lines, here 3 * 2 - 1 = 5, along with the
  // macro shown.
  EXPECT_EQ(state().cursor, (StepCursor{3, 5, 1, 1}));
  EXPECT_EQ(state().stepList.selection, 3);

  EXPECT_FALSE(rightClick(5));  // below the last line
  EXPECT_EQ(state().cursor, (StepCursor{5, 5, 1, 0}));
  EXPECT_FALSE(rightClick(1, false));  // outside the list

  // With no steps there is no line to hit, but the menu must still open, or a first step could
  // never be inserted from it.
  setSteps(1, {});
  steps().refreshStepList(1);
  EXPECT_TRUE(rightClick(9));  // an empty list opens anywhere inside it
}

TEST_F(StepListTest, FirstInsertIntoAnEmptyMacro) {
  setSteps(1, {});
  steps().refreshStepList(1);
  ASSERT_TRUE(rightClick(4));
  const StepCommandResult r = steps().runCommand(cmd::kAfterLeftDownEnglish);
  EXPECT_TRUE(r.known && r.changed);
  EXPECT_EQ(state().stepList.lines, Names{u"[↓]L-KEY"});
  EXPECT_EQ(stepsOf(1), (Steps{{kLeftButtonValue, kStepPress, 30}}));
  EXPECT_EQ(state().cursor.selectedLine, 0);
  EXPECT_EQ(state().stepList.selection, 0);
}

// One insertion into a, b, c. `after` is the whole macro expected, and `selectedLine` is checked
// against both the cursor and the list selection.
struct InsertCase {
  const char* what;
  int32_t line;  // right-clicked
  int32_t command;
  Steps after;
  int32_t selectedLine;
};

constexpr MacroStep kNewLeftDown{kLeftButtonValue, kStepPress, 30};
constexpr MacroStep kNewRightUp{kRightButtonValue, kStepRelease, 30};
constexpr MacroStep kNewMiddleDown{kMiddleButtonValue, kStepPress, 30};

// Joins the page fixture with gtest's parameter interface, so every case starts with a new page
// and the steps a, b, c.
class InsertTest : public StepListTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertTest, PutsTheStepAtTheCursor) {
  const InsertCase& c = GetParam();
  ASSERT_TRUE(rightClick(c.line));
  const StepCommandResult r = steps().runCommand(c.command);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(stepsOf(1), c.after);
  EXPECT_EQ(state().cursor.selectedLine, c.selectedLine);
  EXPECT_EQ(state().stepList.selection, c.selectedLine);
  // n steps take 2n - 1 lines, so four steps must show seven.
  EXPECT_EQ(state().stepList.count(), int32_t(c.after.size() * 2 - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertTest,
    ::testing::Values(
        // The selection moves down two lines and so stays on b.
        InsertCase{"BeforeStep1", 2, cmd::kBeforeLeftDownEnglish, {kA, kNewLeftDown, kB, kC}, 4},
        InsertCase{"AfterStep1", 2, cmd::kAfterLeftDownEnglish, {kA, kB, kNewLeftDown, kC}, 4},
        InsertCase{"BeforeFirst", 0, 32805, {kNewRightUp, kA, kB, kC}, 2},
        InsertCase{"AfterLast", 4, 32833, {kA, kB, kC, kNewMiddleDown}, 6},
        // A delay line belongs to the step before it.
        InsertCase{
            "BeforeOnDelayLine", 3, cmd::kBeforeLeftDownChinese, {kA, kNewLeftDown, kB, kC}, 5},
        InsertCase{"AfterOnDelayLine", 1, 32829, {kA, kNewLeftDown, kB, kC}, 3},
        InsertCase{"MoveUp", 0, cmd::kInsertMoveUpChinese, {kA, {10, kStepMoveUp, 30}, kB, kC}, 2},
        InsertCase{
            "MoveDown", 0, cmd::kInsertMoveDownChinese, {kA, {10, kStepMoveDown, 30}, kB, kC}, 2},
        InsertCase{
            "MoveLeft", 4, cmd::kInsertMoveLeftChinese, {kA, kB, kC, {10, kStepMoveLeft, 30}}, 6},
        InsertCase{"MoveRight",
                   4,
                   cmd::kInsertMoveRightChinese,
                   {kA, kB, kC, {10, kStepMoveRight, 30}},
                   6}),
    [](const auto& info) { return std::string(info.param.what); });

// Checks the plain numbers because they are what the menus send. Values 240, 241 and 242 are the
// left, right and middle button; type 1 is a press and 2 a release. An id mapped to the wrong
// button or direction fails with its number.
TEST_F(StepListTest, EveryInsertIdOfBothMenusInsertsItsButtonStep) {
  struct Case {
    int32_t id;
    uint8_t value, type;
  } cases[] = {
      {32802, 240, 1}, {32803, 240, 2}, {32804, 241, 1}, {32805, 241, 2}, {32806, 242, 1},
      {32807, 242, 2}, {32809, 240, 1}, {32810, 240, 2}, {32811, 241, 1}, {32812, 241, 2},
      {32813, 242, 1}, {32814, 242, 2}, {32817, 240, 1}, {32818, 240, 2}, {32820, 241, 1},
      {32821, 241, 2}, {32823, 242, 1}, {32824, 242, 2}, {32829, 240, 1}, {32830, 240, 2},
      {32831, 241, 1}, {32832, 241, 2}, {32833, 242, 1}, {32834, 242, 2},
  };
  for (const Case& c : cases) {
    // Emptying the macro in each round leaves only the inserted step to compare.
    setSteps(1, {});
    steps().refreshStepList(1);
    rightClick(0);
    steps().runCommand(c.id);
    EXPECT_EQ(stepsOf(1), (Steps{{c.value, c.type, 30}})) << c.id;
  }
}

// A macro takes up to 254 steps by insertion. A refused insert must leave the record, byte for
// byte, and the cursor as they were. The start value 255 proves that the check is not for 254
// alone; one more step would wrap the 8-bit count to 0.
TEST_F(StepListTest, InsertIntoAFullMacroOverflows) {
  for (int full : {254, 255}) {  // 255 only from a file
    // Raising the count alone is enough, since the limit depends on the count and not on the
    // steps' content.
    store_.edit([full](MacroContents& m) { m.user.at(1).stepCount = uint8_t(full); });
    steps().refreshStepList(1);
    rightClick(2);
    const MacroRecord before = macro(1);
    const StepCommandResult r = steps().runCommand(cmd::kBeforeLeftDownEnglish);
    EXPECT_EQ(r.message, u"Overflow!!!");
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(macro(1), before);
    EXPECT_EQ(state().cursor.selectedLine, 2);
  }
  // One below the limit is the last count that still accepts a step.
  store_.edit([](MacroContents& m) { m.user.at(1).stepCount = 253; });
  rightClick(2);
  EXPECT_TRUE(steps().runCommand(cmd::kBeforeLeftDownEnglish).changed);
  EXPECT_EQ(macro(1).stepCount, 254);
}

TEST_F(StepListTest, DeleteRemovesTheCursorStep) {
  rightClick(2);
  EXPECT_TRUE(steps().runCommand(cmd::kDeleteEnglish).changed);
  EXPECT_EQ(stepsOf(1), (Steps{kA, kC}));  // a keeps its delay
  EXPECT_EQ(state().cursor.selectedLine, 0);
  EXPECT_EQ(state().stepList.lines, (Names{u"[↓]A", u"    40ms", u"[↑]C"}));
  EXPECT_EQ(state().pressLineCount, 1);
  EXPECT_EQ(state().releaseLineCount, 1);

  rightClick(2);  // the last step
  EXPECT_TRUE(steps().runCommand(cmd::kDeleteChinese).changed);
  EXPECT_EQ(stepsOf(1), (Steps{kA}));
  rightClick(0);
  steps().runCommand(cmd::kDeleteChinese);
  EXPECT_EQ(macro(1).stepCount, 0);
  // Without a check for zero steps the unsigned count would wrap to 255.
  rightClick(0);  // an empty macro stays empty
  EXPECT_FALSE(steps().runCommand(cmd::kDeleteChinese).changed);
  EXPECT_EQ(macro(1).stepCount, 0);
}

// Runs two situations in which no command may change a macro: first no selected macro, then a
// running recording. Commands are still reported as known, so the caller can tell a refused
// command from a foreign id such as 12345.
TEST_F(StepListTest, CommandsDoNothingWhileRecordingOrWithoutASelectedMacro) {
  const int32_t commands[] = {32802,
                              32809,
                              32841,
                              32844,
                              cmd::kDeleteEnglish,
                              cmd::kModifyDelayEnglish,
                              cmd::kModifyMoveChinese};
  rightClick(1);
  // Opened while a macro is still selected, so that the commit further down meets an edit that had
  // a valid start.
  ASSERT_TRUE(steps().editOpened(1));
  state().cursor.editMacro = -1;  // an empty macro list
  state().macroList.selection = LineList::kNoSelection;
  // Returns a copy of all user macros, which makes a write to any of them visible and not just one
  // to macro 1.
  const auto userMacros = [this] {
    return store_.read([](const MacroContents& m) { return m.user; });
  };
  const MacroSet before = userMacros();
  for (int32_t id : commands) {
    const StepCommandResult r = steps().runCommand(id);
    EXPECT_TRUE(r.known);
    EXPECT_FALSE(r.changed || r.edit) << id;
  }
  EXPECT_FALSE(steps().editOpened(1));
  EXPECT_FALSE(steps().commitStepEdit(u"5").changed);
  EXPECT_TRUE(userMacros() == before);

  page_.manager.selectMacro(1);
  rightClick(1);
  ASSERT_TRUE(steps().editOpened(1));
  // The recording runs on macro 0, yet macro 1 must refuse changes too: the lock holds for the
  // whole list.
  page_.recorder.startRecording(0);
  EXPECT_FALSE(rightClick(1));  // no menu while recording
  for (int32_t id : commands) EXPECT_FALSE(steps().runCommand(id).changed) << id;
  EXPECT_FALSE(steps().editOpened(1));
  EXPECT_FALSE(steps().commitStepEdit(u"5").changed);
  EXPECT_EQ(stepsOf(1), (Steps{kA, kB, kC}));
  EXPECT_FALSE(steps().runCommand(12345).known);
}

// The delay command needs an odd line and the move command the line of a move step. Anywhere else
// the command returns no edit, so no editor opens. The returned text is the line as shown, which
// the user then changes.
TEST_F(StepListTest, EditsOpenOnlyOnTheirKindOfLine) {
  setSteps(1, {kA, kMove, kC});
  steps().refreshStepList(1);
  rightClick(1);
  EXPECT_EQ(steps().runCommand(cmd::kModifyDelayEnglish).edit, (StepEdit{1, u"    40ms"}));
  EXPECT_FALSE(steps().runCommand(cmd::kModifyMoveChinese).edit);  // a delay line
  rightClick(0);
  EXPECT_FALSE(steps().runCommand(cmd::kModifyDelayChinese).edit);  // a step line
  EXPECT_FALSE(steps().runCommand(cmd::kModifyMoveChinese).edit);   // a press
  rightClick(2);
  EXPECT_EQ(steps().runCommand(cmd::kModifyMoveChinese).edit, (StepEdit{2, u"[X+]10"}));
}

// Text typed into an edit and the number it must store. `stored` has 16 bits to hold delays; the
// move tests narrow it to the 8-bit step value.
struct EditCase {
  std::u16string typed;
  uint16_t stored;
  std::u16string message;
};

class DelayEditTest : public StepListTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(DelayEditTest, StoresTheNumberBeforeMs) {
  const EditCase& c = GetParam();
  rightClick(3);
  openEditByCommand(cmd::kModifyDelayEnglish);
  const StepCommandResult first = steps().commitStepEdit(c.typed);
  EXPECT_EQ(first.message, u"");
  EXPECT_EQ(stepsOf(1), (Steps{kA, {kB.value, kB.type, c.stored}, kC}));
  EXPECT_EQ(state().stepList.lines[3], u"    " + decimalText(c.stored) + u"ms");
  // Kept to prove that the repeated end of the edit neither writes nor alters the display.
  const Names linesAfterFirst = state().stepList.lines;
  // The list reports the end of one edit twice: nothing changes the second time.
  const StepCommandResult second = steps().commitStepEdit();
  EXPECT_FALSE(second.changed);
  EXPECT_EQ(stepsOf(1)[1].delay, c.stored);
  EXPECT_EQ(state().stepList.lines, linesAfterFirst);
  EXPECT_EQ(state().stepList.selection, 3);
}

// The number ends at the first "ms", and leading spaces are skipped, so both a bare number and the
// untouched line format work. Text without a number and negative numbers give 0. Large values are
// held at 65535: 70000 must not wrap to 4464, and 99999999999 does not even fit 32 bits.
INSTANTIATE_TEST_SUITE_P(Cases, DelayEditTest,
                         ::testing::Values(EditCase{u"100", 100, u""}, EditCase{u"100ms", 100, u""},
                                           EditCase{u"    100ms", 100, u""}, EditCase{u"", 0, u""},
                                           EditCase{u"abc", 0, u""}, EditCase{u"-1", 0, u""},
                                           EditCase{u"65535", 65535, u""},
                                           EditCase{u"70000", 65535, u""},
                                           EditCase{u"99999999999", 65535, u""},
                                           EditCase{u"12ms34ms", 12, u""}));

class MoveEditTest : public StepListTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(MoveEditTest, StoresTheNumberAfterTheBracket) {
  const EditCase& c = GetParam();
  setSteps(1, {kA, kMove, kC});
  steps().refreshStepList(1);
  rightClick(2);
  openEditByCommand(cmd::kModifyMoveChinese);
  EXPECT_EQ(steps().commitStepEdit(c.typed).message, c.message);
  EXPECT_EQ(stepsOf(1), (Steps{kA, {uint8_t(c.stored), kStepMoveRight, kMove.delay}, kC}));
  EXPECT_EQ(state().stepList.lines[2], u"[X+]" + decimalText(c.stored));
  // Again for the same edit: same value, and no second message.
  const StepCommandResult second = steps().commitStepEdit();
  EXPECT_EQ(second.message, u"");
  EXPECT_FALSE(second.changed);
  EXPECT_EQ(stepsOf(1)[1].value, c.stored);
}

// The "[X+]" prefix is optional. A distance above 255 is stored as 255 with a message, where a
// plain cast would turn 300 into 44. 255 itself is still valid and gives no message.
INSTANTIATE_TEST_SUITE_P(Cases, MoveEditTest,
                         ::testing::Values(EditCase{u"[X+]25", 25, u""}, EditCase{u"25", 25, u""},
                                           EditCase{u"255", 255, u""},
                                           EditCase{u"300", 255, u"数值超出255!"},
                                           EditCase{u"99999999999", 255, u"数值超出255!"},
                                           EditCase{u"-1", 0, u""}, EditCase{u"", 0, u""},
                                           EditCase{u"abc", 0, u""}));

// An edit can be opened on a press line, but neither its value nor its delay can be typed there,
// so the commit drops the 77.
TEST_F(StepListTest, EditingAPressLineStoresNothing) {
  ASSERT_TRUE(steps().editOpened(0));
  const StepCommandResult r = steps().commitStepEdit(u"[↓]77");
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(stepsOf(1), (Steps{kA, kB, kC}));
  EXPECT_EQ(state().stepList.lines[0], u"[↓]A");  // the refresh restores the line
}

// A commit without text stands for a cancelled edit: it closes the edit and writes nothing.
TEST_F(StepListTest, ACancelledEditKeepsTheValue) {
  ASSERT_TRUE(steps().editOpened(1));
  EXPECT_FALSE(steps().commitStepEdit().changed);
  EXPECT_EQ(stepsOf(1), (Steps{kA, kB, kC}));
}

// An in-place edit stores into the line it was opened on, in the macro shown
// then, whatever was right-clicked before and whatever opened it (Ctrl+A on a
// line selected by hand, or a step menu command).
struct LandingCase {
  const char* what;
  std::optional<std::pair<int32_t, int32_t>> rightClick;  // macro shown, line clicked
  int32_t macro;                                          // selected when the edit opens
  int32_t line;                                           // the edited line
  std::u16string typed;
  Steps m0, m1;  // the macros afterwards
};

// Macro 0: a move, then a and b; macro 1: a, b, c.
constexpr MacroStep kMoveFirst{10, kStepMoveRight, 70};

class EditLandingTest : public StepListTest, public ::testing::WithParamInterface<LandingCase> {
 protected:
  // Macro 0 gets steps that differ from macro 1 line by line, so a value stored in the wrong macro
  // or line cannot go unnoticed.
  EditLandingTest() { setSteps(0, {kMoveFirst, kA, kB}); }
};

TEST_P(EditLandingTest, StoresIntoTheLineAndMacroTheEditWasOpenedOn) {
  const LandingCase& c = GetParam();
  // Leaves an old cursor behind, in another macro or on another line, which the edit below must
  // not use as its target.
  if (c.rightClick) {
    page_.manager.selectMacro(c.rightClick->first);
    rightClick(c.rightClick->second);  // the step menu then closes unused
  }
  page_.manager.selectMacro(c.macro);
  // Moves only the list selection, as the keyboard would; no right-click updates the cursor.
  steps().setSelection(c.line);
  ASSERT_TRUE(steps().editOpened(c.line));  // Ctrl+A
  const StepCommandResult r = steps().commitStepEdit(c.typed);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(stepsOf(0), c.m0);
  EXPECT_EQ(stepsOf(1), c.m1);
  // The list goes on showing the selected macro, the edited line selected.
  EXPECT_EQ(state().macroList.selection, c.macro);
  EXPECT_EQ(state().stepList.selection, c.line);
  // The lines after the commit must equal those of a fresh refresh, so the display cannot lag
  // behind the store.
  const Names shown = state().stepList.lines;
  steps().refreshStepList(c.macro);
  EXPECT_EQ(shown, state().stepList.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditLandingTest,
    ::testing::Values(LandingCase{"RightClickInAnotherMacro",
                                  std::pair{1, 1},
                                  0,
                                  3,
                                  u"999",
                                  {kMoveFirst, {kA.value, kA.type, 999}, kB},
                                  {kA, kB, kC}},
                      LandingCase{"RightClickOnAnotherLine",
                                  std::pair{1, 1},
                                  1,
                                  3,
                                  u"999",
                                  {kMoveFirst, kA, kB},
                                  {kA, {kB.value, kB.type, 999}, kC}},
                      LandingCase{"NoRightClick",
                                  std::nullopt,
                                  1,
                                  3,
                                  u"999",
                                  {kMoveFirst, kA, kB},
                                  {kA, {kB.value, kB.type, 999}, kC}},
                      // The delay after a move is a delay, not a distance above 255.
                      LandingCase{"NoRightClickDelayAfterAMove",
                                  std::nullopt,
                                  0,
                                  1,
                                  u"999",
                                  {{kMoveFirst.value, kMoveFirst.type, 999}, kA, kB},
                                  {kA, kB, kC}},
                      LandingCase{"MoveDistanceAfterARightClickInAnotherMacro",
                                  std::pair{1, 4},
                                  0,
                                  0,
                                  u"25",
                                  {{25, kMoveFirst.type, kMoveFirst.delay}, kA, kB},
                                  {kA, kB, kC}}),
    [](const auto& info) { return std::string(info.param.what); });

// The macros changed under an open edit (a reload, a delete, a recording):
// its end stores nothing anywhere.
TEST_F(StepListTest, AnEditWhoseMacrosChangedStoresNothing) {
  setSteps(0, {kA, kB});
  // The deletion comes last, because it leaves only one macro while the recording needs macro 1 to
  // exist.
  const std::function<void()> changes[] = {
      [this] { page_.manager.fillMacroList(); },
      [this] {
        page_.recorder.startRecording(1);
        page_.recorder.stopRecording();
      },
      [this] {
        page_.manager.selectMacro(0);
        page_.manager.deleteMacro();
      },
  };
  for (const auto& change : changes) {
    // The recording empties macro 1, so its steps are set again before each round, and selecting
    // the macro shows them.
    setSteps(1, {kA, kB, kC});
    page_.manager.selectMacro(page_.state.macroList.count() - 1);
    ASSERT_TRUE(steps().editOpened(1));
    change();
    // Taken after the change and before the commit, so only a write by the commit can make a
    // difference.
    const auto before = store_.read([](const MacroContents& m) { return m.user; });
    EXPECT_FALSE(steps().commitStepEdit(u"999").changed);
    EXPECT_TRUE(store_.read([](const MacroContents& m) { return m.user; }) == before);
  }
}

// Start-up puts the cursor on the last line of the current macro's steps:
// the page first opens with that line selected.
TEST_F(StepListTest, StartUpSelectsTheLastLineOfTheCurrentMacro) {
  const struct {
    Steps steps;
    int32_t line;
  } cases[] = {{{kA, kB, kC}, 4}, {{kA}, 0}, {{}, LineList::kNoSelection}};
  for (const auto& c : cases) {
    // A new page in each round, since the behaviour concerns the first entry only.
    // selectLastLine() must come before enterPage(), whose refresh takes the selection from the
    // cursor.
    MacroPage page(store_, app_);
    setSteps(1, c.steps);
    page.steps.selectLastLine(store_.currentMacro());
    page.manager.enterPage();
    EXPECT_EQ(page.state.macroList.selection, 1);
    EXPECT_EQ(page.state.stepList.selection, c.line) << c.steps.size() << " steps";
  }
}

}  // namespace
}  // namespace qk5
