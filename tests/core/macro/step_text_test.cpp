/*
 * Checks the text made from macro data at three levels: the name of one key value, the line for
 * one step or delay, and the full line list of a record or of a store's user macros. The higher
 * levels reuse the lower ones, so a changed key name also shows up in the step and listing tests.
 * Records are built from literal steps by a small helper, and the store is filled through its edit
 * callback.
 */
#include "core/macro/step_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/macro/macro_store.h"

namespace qk5 {
namespace {

TEST(KeyName, NamesOfSelectedValues) {
  // The samples sit mostly at the ends of runs, where an offset slip shows: 4 and 29 for the
  // letters, 58 and 69 for F1 to F12. Zero comes after nine in both digit runs, so 39 is "0" and
  // 98 is "NUMPAD0".
  struct Case {
    int value;
    const char* name;
  } cases[] = {
      {4, "A"},          {29, "Z"},       {30, "1"},        {38, "9"},       {39, "0"},
      {40, "RETURN"},    {42, "BACK"},    {44, "SPACE"},    {45, "-"},       {46, "+"},
      {47, "[{"},        {48, "]}"},      {49, "\\|"},      {50, "`~"},      {51, ";:"},
      {52, " ' "},       {54, ","},       {55, "."},        {56, "/?"},      {57, "CAPITAL"},
      {58, "F1"},        {69, "F12"},     {70, "SNAPSHOT"}, {75, "PRIOR"},   {78, "NEXT"},
      {82, "UP"},        {83, "NUMLOCK"}, {87, "ADD"},      {89, "NUMPAD1"}, {97, "NUMPAD9"},
      {98, "NUMPAD0"},   {99, "DECIMAL"}, {101, "APPS"},    {104, "F13"},    {115, "F24"},
      {116, "EXECUTE"},  {118, "MENU"},   {119, "SELECT"},  {156, "CLEAR"},  {159, "SEPARATOR"},
      {224, "LCONTROL"}, {226, "LMENU"},  {227, "LWIN"},    {231, "RWIN"},   {240, "L-KEY"},
      {241, "R-KEY"},    {242, "M-KEY"},
  };
  for (const Case& c : cases) EXPECT_EQ(keyNameAscii(uint8_t(c.value)), c.name) << c.value;
  EXPECT_EQ(keyName(46), u"+");
}

TEST(KeyName, ExactlyTheValuesWithoutANameAreNonAvailable) {
  // Eleven single values plus runs of 36, 64, 8 and 13 make 132 unnamed values, which leaves 124
  // with a name.
  std::set<int> unnamed = {0, 1, 2, 3, 53, 88, 100, 102, 103, 157, 158};
  for (int v = 120; v <= 155; ++v) unnamed.insert(v);
  for (int v = 160; v <= 223; ++v) unnamed.insert(v);
  for (int v = 232; v <= 239; ++v) unnamed.insert(v);
  for (int v = 243; v <= 255; ++v) unnamed.insert(v);
  for (int v = 0; v < 256; ++v) {
    // Comparing two booleans catches both directions: a name that went missing and a name given to
    // a value that should have none.
    EXPECT_EQ(keyNameAscii(uint8_t(v)) == "NON-AVAILABLE", unnamed.count(v) == 1) << v;
  }
}

TEST(StepLine, PrefixAndNameOrNumberByType) {
  struct Case {
    MacroStep step;
    std::u16string line;
  } cases[] = {
      {{53, kStepPress, 0}, u"[↓]NON-AVAILABLE"},
      {{46, kStepPress, 0}, u"[↓]+"},
      {{241, kStepPress, 0}, u"[↓]R-KEY"},
      {{4, kStepRelease, 0}, u"[↑]A"},
      {{10, kStepMoveRight, 0}, u"[X+]10"},
      {{255, kStepMoveLeft, 0}, u"[X-]255"},
      {{0, kStepMoveDown, 0}, u"[Y+]0"},
      {{10, kStepMoveUp, 0}, u"[Y-]10"},
      {{4, 0, 0}, u"A"},    // other types: no prefix
      {{4, 128, 0}, u"A"},  // up to 128 a key name
      {{4, 200, 0}, u"4"},  // from 129 a number
      {{240, 3, 0}, u"L-KEY"},
  };
  for (const Case& c : cases) EXPECT_EQ(stepLineText(c.step), c.line) << int(c.step.type);
  EXPECT_EQ(delayLineText(40), u"    40ms");
  EXPECT_EQ(delayLineText(65535), u"    65535ms");
}

// Each step is value, type and delay. The count is narrowed to uint8_t, so a list must stay within
// 255 steps; 256 would store 0.
MacroRecord recordOf(const std::vector<MacroStep>& steps) {
  MacroRecord r;
  setName(r, u"A");
  r.stepCount = uint8_t(steps.size());
  for (std::size_t s = 0; s < steps.size(); ++s) setStep(r, s, steps[s]);
  return r;
}

TEST(StepList, LinesAlternateStepsAndDelaysWithoutTheLastDelay) {
  const MacroRecord r =
      recordOf({{4, kStepPress, 40}, {4, kStepRelease, 30}, {10, kStepMoveRight, 30}});
  // Three steps give 2 * 3 - 1 = 5 lines, as the delay of the final step is dropped. The move line
  // counts as neither press nor release.
  const StepListText list = stepListText(r);
  EXPECT_EQ(list.lines,
            (std::vector<std::u16string>{u"[↓]A", u"    40ms", u"[↑]A", u"    30ms", u"[X+]10"}));
  EXPECT_EQ(list.pressLineCount, 1);
  EXPECT_EQ(list.releaseLineCount, 1);
  EXPECT_EQ(stepListLinesUtf8(r)[0], "[\xE2\x86\x93]A");

  EXPECT_TRUE(stepListText(recordOf({})).lines.empty());
  EXPECT_EQ(stepListText(recordOf({{240, kStepPress, 30}})).lines,
            std::vector<std::u16string>{u"[↓]L-KEY"});

  MacroRecord full = recordOf({});
  full.stepCount = 255;  // a file may hold 255 steps
  // Each delay equals its slot index, so a delay line tells which step it came from.
  for (std::size_t s = 0; s < kMacroStepSlots; ++s) setStep(full, s, {4, kStepPress, uint16_t(s)});
  const StepListText fullList = stepListText(full);
  // 255 steps give 2 * 255 - 1 = 509 lines. The delay of step s is at index 2s + 1, so index 507
  // belongs to step 253.
  ASSERT_EQ(fullList.lines.size(), 509u);
  EXPECT_EQ(fullList.lines[507], u"    253ms");
  EXPECT_EQ(fullList.pressLineCount, 255);
}

TEST(MacroListing, HeaderThenStepLinesForEachUserMacro) {
  auto store = std::make_unique<MacroStore>();
  store->edit([](MacroContents& m) {
    m.user.at(0) = recordOf({{4, kStepPress, 40}, {4, kStepRelease, 30}});
    m.user.at(0).repeatMode = kRepeatCounted;
    m.user.at(0).repeatCount = 5;
    // The line feed must come out as "?", or one macro's header would spread over two lines of the
    // listing.
    setName(m.user.at(1), u"宏\nB");
    m.user.at(2) = recordOf({{4, kStepPress, 40}});  // beyond the count
    m.user.count = 2;
  });
  EXPECT_EQ(
      userMacroListing(*store),
      (std::vector<std::string>{"#0 A mode=1 count=5 steps=2", "[\xE2\x86\x93]A", "    40ms",
                                "[\xE2\x86\x91]A", "#1 \xE5\xAE\x8F?B mode=0 count=0 steps=0"}));
}

}  // namespace
}  // namespace qk5
