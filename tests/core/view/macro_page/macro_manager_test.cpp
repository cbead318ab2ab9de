/*
 * Drives the macro page's manager through a shared fixture and compares the page state, the macro
 * store and, for saving, importing and exporting, the files on disk. Tests put macros in the store
 * with the fixture's helpers or a direct edit, then call the manager. Edits made behind the
 * manager's back are followed by entering the page or selecting a line, so that the page reads
 * them. Name and repeat texts are set before add() and save(), which take no arguments and work
 * from those fields. The recorder acts on the same page, and a running recording blocks deleting
 * and importing.
 */
#include "core/view/macro_manager.h"

#include <gtest/gtest.h>

#include "core/macro/macro_file.h"
#include "macro_page_fixture.h"

namespace qk5 {
namespace {

using test::MacroPageTest;
using Names = std::vector<std::u16string>;

constexpr MacroStep kPressA{4, kStepPress, 40};
constexpr MacroStep kReleaseA{4, kStepRelease, 30};

TEST_F(MacroPageTest, EnteringThePageListsTheMacrosAndShowsTheCurrentOne) {
  load({u"a", u"b", u"c"}, 1);
  setSteps(1, {kPressA, kReleaseA});
  page_.manager.enterPage();
  EXPECT_EQ(state().macroList.lines, (Names{u"a", u"b", u"c"}));
  EXPECT_EQ(state().macroList.selection, 1);
  EXPECT_EQ(state().nameField.text, u"b");
  // Two steps give three lines: the 40 of the press gets a line of its own between the steps,
  // while the 30 of the final release gets none. A lone kPressA therefore shows as the single line
  // "[↓]A".
  EXPECT_EQ(state().stepList.lines, (Names{u"[↓]A", u"    40ms", u"[↑]A"}));
  EXPECT_EQ(state().pressLineCount, 1);
  EXPECT_EQ(state().releaseLineCount, 1);
}

TEST_F(MacroPageTest, FillLimitsTheCurrentMacroToTheLastLine) {
  load({u"a", u"b"}, 7);
  EXPECT_EQ(state().macroList.selection, 1);
  EXPECT_EQ(store_.currentMacro(), 1);
}

TEST_F(MacroPageTest, SelectingALineShowsThatMacro) {
  load({u"a", u"b"});
  setSteps(0, {kPressA});
  page_.manager.selectMacro(0);
  EXPECT_EQ(store_.currentMacro(), 0);
  EXPECT_EQ(state().nameField.text, u"a");
  EXPECT_EQ(state().stepList.lines, (Names{u"[↓]A"}));

  page_.manager.selectMacro(5);  // no such line
  EXPECT_EQ(store_.currentMacro(), 0);
  EXPECT_EQ(state().macroList.selection, 0);
}

TEST_F(MacroPageTest, AddWithTwelveMacrosOrAnEmptyNameDoesNothing) {
  // Twelve macros fill the list. The name typed next is valid and new, so only the count can stop
  // add().
  load({u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11"});
  page_.manager.setNameFieldText(u"new");
  page_.manager.add();
  EXPECT_EQ(store_.userMacroCount(), 12);
  EXPECT_EQ(state().macroList.count(), 12);
  EXPECT_EQ(macro(12), MacroRecord{});  // the blank slot stays blank

  // Now there is room for another macro, so only the empty name can stop add().
  load({u"a"});
  page_.manager.setNameFieldText(u"");
  page_.manager.add();
  EXPECT_EQ(names(), Names{u"a"});
}

TEST_F(MacroPageTest, AddWithElevenMacrosAppendsLineElevenAndSelectsIt) {
  load({u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10"}, 3);
  // The macro shown before add() has a step, so step lines or counts left over from it would be
  // noticed below.
  setSteps(3, {kPressA});
  page_.manager.setNameFieldText(u"new");
  page_.manager.add();
  EXPECT_EQ(store_.userMacroCount(), 12);
  EXPECT_EQ(state().macroList.lines.back(), u"new");
  EXPECT_EQ(state().macroList.selection, 11);
  EXPECT_EQ(store_.currentMacro(), 11);
  EXPECT_EQ(macro(11).repeatMode, kRepeatOnce);
  // The braces make a uint16_t temporary, so EXPECT_EQ binds its reference to that copy and not to
  // the record's field.
  EXPECT_EQ(uint16_t{macro(11).repeatCount}, 1);
  EXPECT_EQ(macro(11).stepCount, 0);
  EXPECT_TRUE(state().stepList.lines.empty());
  EXPECT_EQ(state().pressLineCount, 0);  // not the counts of the macro shown before
  EXPECT_EQ(state().repeatField, (TextField{u"1", false}));
  EXPECT_EQ(state().focus, MacroPageFocus::MacroList);
}

TEST_F(MacroPageTest, AddOfAnExistingNameSelectsItAndShowsItsSteps) {
  load({u"macro", u"other"});
  setSteps(0, {kPressA});
  page_.manager.setNameFieldText(u"macro");
  page_.manager.add();
  EXPECT_EQ(names(), (Names{u"macro", u"other"}));
  EXPECT_EQ(state().macroList.selection, 0);
  EXPECT_EQ(store_.currentMacro(), 0);
  EXPECT_EQ(state().stepList.lines, Names{u"[↓]A"});

  page_.manager.setNameFieldText(u"Macro");  // names compare case-sensitively
  page_.manager.add();
  EXPECT_EQ(names(), (Names{u"macro", u"other", u"Macro"}));
  EXPECT_EQ(state().macroList.selection, 2);
}

// A stored name holds at most 19 units, with name[19] kept as the terminator: the 26 letters typed
// here become "a" to "s".
TEST_F(MacroPageTest, AddCutsLongNamesToNineteenUnits) {
  load({});
  const std::u16string typed = u"abcdefghijklmnopqrstuvwxyz";
  page_.manager.setNameFieldText(typed);
  page_.manager.add();
  const std::u16string stored = typed.substr(0, 19);
  EXPECT_EQ(names(), Names{stored});
  EXPECT_EQ(state().macroList.lines, Names{stored});
  EXPECT_EQ(state().nameField.text, stored);
  EXPECT_EQ(macro(0).name[19], u'\0');
  EXPECT_EQ(macro(0).repeatMode, kRepeatOnce);  // nothing spilled over

  // The typed name has to be cut before it is looked up. Comparing all 26 letters with the stored
  // 19 would never match and would add a second macro with the same name.
  page_.manager.setNameFieldText(typed);  // the same long name finds the stored one
  page_.manager.add();
  EXPECT_EQ(store_.userMacroCount(), 1);
}

// One deletion: the names and current macro before it, then the names, selected line and name
// field expected after it. A selection of -1 means that the list is empty.
struct DeleteCase {
  const char* what;
  std::vector<std::u16string> before;
  int32_t selected;
  std::vector<std::u16string> after;
  int32_t selection;
  std::u16string nameField;
};

class DeleteTest : public MacroPageTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTest, RemovesTheSelectedMacro) {
  const DeleteCase& c = GetParam();
  store_.edit([&](MacroContents& m) {
    for (std::size_t i = 0; i < c.before.size(); ++i) setName(m.user.at(int(i)), c.before[i]);
    m.user.count = int16_t(c.before.size());
    m.currentMacro = c.selected;
  });
  // Deleting moves later macros down one slot, so the last used slot is the one set free. It gets
  // a step and a repeat mode first, so that its reset can be seen.
  const int oldLast = int(c.before.size()) - 1;
  setSteps(oldLast, {kPressA});
  store_.edit([&](MacroContents& m) { m.user.at(oldLast).repeatMode = kRepeatUntilStopped; });
  page_.manager.enterPage();

  page_.manager.deleteMacro();
  EXPECT_EQ(names(), c.after);
  EXPECT_EQ(state().macroList.lines, c.after);
  EXPECT_EQ(state().macroList.selection, c.selection);
  // An empty list has selection -1 on the page, but the store's current macro stays a valid index,
  // 0.
  EXPECT_EQ(store_.currentMacro(), c.selection < 0 ? 0 : c.selection);
  EXPECT_EQ(state().nameField.text, c.nameField);
  // The freed slot plays once and has no steps; its name bytes stay.
  const MacroRecord freed = macro(oldLast);
  EXPECT_EQ(freed.repeatMode, kRepeatOnce);
  EXPECT_EQ(uint16_t{freed.repeatCount}, 1);
  EXPECT_EQ(freed.stepCount, 0);
  // Deleting "a" from a, b, c leaves b, c, c in the slots with a count of 2, so the freed slot
  // still carries the last name.
  EXPECT_EQ(nameOf(freed), c.before.back());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteTest,
    ::testing::Values(DeleteCase{"first", {u"a", u"b", u"c"}, 0, {u"b", u"c"}, 0, u"b"},
                      DeleteCase{"last", {u"a", u"b", u"c"}, 2, {u"a", u"b"}, 1, u"b"},
                      DeleteCase{"middle", {u"a", u"b", u"c"}, 1, {u"a", u"c"}, 0, u"a"},
                      DeleteCase{"only", {u"a"}, 0, {}, -1, u""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MacroPageTest, DeletingTheOnlyMacroEmptiesTheFields) {
  load({u"a"});
  setSteps(0, {kPressA});
  // Counted mode turns the repeat field's flag on, so its return to false after the delete is a
  // real change.
  page_.manager.toggleRepeatCounted();
  page_.manager.enterPage();
  page_.manager.deleteMacro();
  EXPECT_TRUE(state().macroList.lines.empty());
  EXPECT_EQ(state().nameField.text, u"");
  EXPECT_EQ(state().repeatField, (TextField{u"1", false}));
  EXPECT_TRUE(state().stepList.lines.empty());
  EXPECT_EQ(state().pressLineCount, 0);

  page_.manager.deleteMacro();  // empty list: nothing
  EXPECT_EQ(store_.userMacroCount(), 0);
}

TEST_F(MacroPageTest, DeleteWhileRecordingDoesNothing) {
  load({u"a", u"b"});
  page_.recorder.onRecordButton();
  page_.manager.deleteMacro();
  EXPECT_EQ(names(), (Names{u"a", u"b"}));
}

// After the delete, "e" sits in slot 3 and slot 4 is free, which is where add() puts "new".
// Without a reset, "new" would inherit two steps and a count of 9.
TEST_F(MacroPageTest, AMacroAddedAfterADeleteHasNoStepsAndPlaysOnce) {
  load({u"a", u"b", u"c", u"d", u"e"}, 0);
  setSteps(4, {kPressA, kReleaseA});
  store_.edit([](MacroContents& m) {
    m.user.at(4).repeatMode = kRepeatCounted;
    m.user.at(4).repeatCount = 9;
  });
  page_.manager.deleteMacro();
  page_.manager.setNameFieldText(u"new");
  page_.manager.add();
  EXPECT_EQ(nameOf(macro(4)), u"new");
  EXPECT_EQ(macro(4).stepCount, 0);
  EXPECT_EQ(macro(4).repeatMode, kRepeatOnce);
  EXPECT_EQ(uint16_t{macro(4).repeatCount}, 1);
}

struct SaveCase {
  std::u16string typed;
  uint16_t stored;
  std::u16string shown;
};

class SaveTest : public MacroPageTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, StoresTheRepeatCountWithinRangeAndWritesTheFile) {
  const SaveCase& c = GetParam();
  load({u"a", u"b"}, 0);
  // The switch must come before the typing, because turning counted mode on overwrites the field
  // with the stored count.
  page_.manager.toggleRepeatCounted();
  page_.manager.setRepeatFieldText(c.typed);
  ASSERT_TRUE(page_.manager.save());
  EXPECT_EQ(uint16_t{macro(0).repeatCount}, c.stored);
  EXPECT_EQ(state().repeatField.text, c.shown);

  // A fresh store can only get these values from the file, which shows that save() wrote both
  // macros and not just the current one.
  MacroStore reread;
  EXPECT_EQ(readUserMacros(userMacroPath(app_), reread).count, 2);
  EXPECT_EQ(uint16_t{reread.snapshotUserMacro(0).repeatCount}, c.stored);
  EXPECT_EQ(reread.snapshotUserMacro(0).repeatMode, kRepeatCounted);
}

// Zero, negative numbers and text that is no number become 1. 70000 does not fit in 16 bits and
// must stop at 65535 instead of wrapping round to 4464.
INSTANTIATE_TEST_SUITE_P(Cases, SaveTest,
                         ::testing::Values(SaveCase{u"0", 1, u"1"}, SaveCase{u"abc", 1, u"1"},
                                           SaveCase{u"-5", 1, u"1"},
                                           SaveCase{u"70000", 65535, u"65535"},
                                           SaveCase{u"12", 12, u"12"},
                                           SaveCase{u"65535", 65535, u"65535"}));

TEST_F(MacroPageTest, SaveWritesTheMacroFileOfTheLanguage) {
  app_.language = Language::English;
  load({u"a"});
  ASSERT_TRUE(page_.manager.save());
  EXPECT_TRUE(std::filesystem::exists(folder_ / "Macro_EN.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Macro_CN.dat"));
}

// The switches write the mode to the store at once, while the field is only a view. Turning
// counted mode on loads the stored 3, and turning it off shows 1 but leaves the 3 stored.
TEST_F(MacroPageTest, RepeatSwitchesSetTheModeAndTheField) {
  load({u"a"});
  store_.edit([](MacroContents& m) { m.user.at(0).repeatCount = 3; });

  page_.manager.toggleRepeatCounted();  // element 6 on
  EXPECT_EQ(macro(0).repeatMode, kRepeatCounted);
  EXPECT_EQ(state().repeatField, (TextField{u"3", true}));

  page_.manager.toggleRepeatUntilStopped();  // element 7 on: 6 goes off
  EXPECT_EQ(macro(0).repeatMode, kRepeatUntilStopped);
  EXPECT_EQ(state().repeatField, (TextField{u"1", false}));

  page_.manager.setRepeatFieldText(u"8");
  page_.manager.toggleRepeatUntilStopped();  // element 7 off: the field stays
  EXPECT_EQ(macro(0).repeatMode, kRepeatOnce);
  EXPECT_EQ(state().repeatField, (TextField{u"8", false}));

  page_.manager.toggleRepeatCounted();
  page_.manager.toggleRepeatCounted();  // element 6 off
  EXPECT_EQ(macro(0).repeatMode, kRepeatOnce);
  EXPECT_EQ(state().repeatField, (TextField{u"1", false}));
  EXPECT_EQ(uint16_t{macro(0).repeatCount}, 3);  // only Save changes the count
}

TEST_F(MacroPageTest, SwitchesWithoutMacrosChangeNoSlot) {
  load({});
  page_.manager.toggleRepeatCounted();
  page_.manager.toggleRepeatUntilStopped();
  page_.manager.setRepeatFieldText(u"5");
  (void)page_.manager.save();
  // Slot 0 is where the current macro points when the list is empty, so a switch or save that
  // skipped the count check would change this record.
  EXPECT_EQ(macro(0), MacroRecord{});
}

TEST_F(MacroPageTest, ImportReplacesTheMacrosAndSelectsTheLastOne) {
  load({u"x", u"y", u"z"});
  setSteps(2, {kPressA});
  const auto file = folder_ / "three.dat";
  ASSERT_TRUE(page_.manager.exportMacros(file));

  load({u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8"}, 7);
  const auto read = page_.manager.importMacros(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->existed);
  EXPECT_EQ(read->count, 3);
  EXPECT_EQ(state().macroList.lines, (Names{u"x", u"y", u"z"}));
  EXPECT_EQ(state().macroList.selection, 2);
  EXPECT_EQ(store_.currentMacro(), 2);
  EXPECT_EQ(state().stepList.lines, Names{u"[↓]A"});
  EXPECT_FALSE(std::filesystem::exists(userMacroPath(app_)));  // import does not save
}

// A missing file is not a refusal: the result has a value with existed false, and the old macros
// are still replaced, here by none.
TEST_F(MacroPageTest, ImportOfAMissingFileLeavesNoMacros) {
  load({u"a"});
  setSteps(0, {kPressA});
  const auto read = page_.manager.importMacros(folder_ / "missing.dat");
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->existed);
  EXPECT_EQ(store_.userMacroCount(), 0);
  EXPECT_TRUE(state().macroList.lines.empty());
  EXPECT_TRUE(state().stepList.lines.empty());
  EXPECT_EQ(state().nameField.text, u"");
}

TEST_F(MacroPageTest, ImportWhileRecordingIsRefused) {
  load({u"a"});
  const auto file = folder_ / "one.dat";
  // Exporting first provides a readable file, so only the recording can be why the import returns
  // no value.
  ASSERT_TRUE(page_.manager.exportMacros(file));
  page_.recorder.onRecordButton();
  EXPECT_FALSE(page_.manager.importMacros(file).has_value());
  EXPECT_EQ(names(), Names{u"a"});
}

}  // namespace
}  // namespace qk5
