/*
 * Pins the table that says, for each button function code, what the mouse is sent, what the host
 * does itself and where the menu shows the function. One test compares chosen table rows, mostly
 * at the edges of code ranges. The next walks between menu positions and codes in both directions,
 * and the last resolves display names, which come from a name list or, for user macros, from a
 * lookup by slot.
 */
#include "core/config/button_function.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qk5 {
namespace {

using HA = HostAction;

struct InfoCase {
  ButtonFunction code;
  ButtonFunctionInfo expected;
};

// A macro index counts from the start of its range: constant macros begin at code 31, so 38 has
// index 7, and user macros begin at 41, so 52 has index 11. Submenu rows count from 1, one more
// than the index.
TEST(ButtonFunctionTest, TableEntries) {
  // {deviceCode, hostAction, menuRow, subMenuRow, consumerUsage, macroIndex, cyclesDpi, cyclesRate}
  const InfoCase cases[] = {
      {0, {0, HA::None, 0, 0, 0, -1, false, false}},
      {1, {1, HA::None, 1, 0, 0, -1, false, false}},
      {5, {5, HA::None, 5, 0, 0, -1, false, false}},
      {6, {6, HA::MirrorDpiLevel, 6, 0, 0, -1, true, false}},
      {7, {0, HA::None, 0, 0, 0, -1, false, false}},
      {10, {0, HA::None, 0, 0, 0, -1, false, false}},
      {11, {7, HA::None, 7, 1, 0, -1, false, false}},
      {13, {9, HA::None, 7, 3, 0, -1, false, false}},
      {14, {10, HA::StepUsbSpeed, 7, 4, 0, -1, false, true}},
      {15, {11, HA::MirrorDpiLevel, 7, 5, 0, -1, true, false}},
      {16, {12, HA::MirrorDpiLevel, 7, 6, 0, -1, true, false}},
      {17, {13, HA::None, 0, 0, 0, -1, false, false}},
      {18, {0, HA::None, 0, 0, 0, -1, false, false}},
      {21, {0, HA::ConsumerKey, 8, 1, 0x223, -1, false, false}},
      {25, {0, HA::ConsumerKey, 8, 5, 0x0EA, -1, false, false}},
      {29, {0, HA::ConsumerKey, 8, 9, 0x0CD, -1, false, false}},
      {30, {0, HA::ConsumerKey, 8, 10, 0x192, -1, false, false}},
      {31, {0, HA::ConstMacro, 10, 1, 0, 0, false, false}},
      {38, {0, HA::ConstMacro, 10, 8, 0, 7, false, false}},
      {39, {0, HA::StartCalculator, 0, 0, 0, -1, false, false}},
      {40, {0, HA::StartCommandPrompt, 0, 0, 0, -1, false, false}},
      {41, {0, HA::UserMacro, 9, 1, 0, 0, false, false}},
      {44, {0, HA::UserMacro, 9, 4, 0, 3, false, false}},
      {52, {0, HA::UserMacro, 9, 12, 0, 11, false, false}},
      {53, {0, HA::None, 0, 0, 0, -1, false, false}},
      {54, {0, HA::None, 0, 0, 0, -1, false, false}},
      {55, {}},
      {-1, {}},
      {1000000, {}},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(buttonFunctionInfo(c.code), c.expected);
    // The shortcut must agree with the full entry, also for codes outside the table.
    EXPECT_EQ(deviceFunctionCode(c.code), c.expected.deviceCode);
  }
}

TEST(ButtonFunctionTest, MenuRowsAndCodesAgree) {
  int offered = 0;
  for (int row = 1; row <= 10; ++row) {
    // Submenu 0 stands for a main row without a submenu; 12 is the length of the longest submenu,
    // row 9.
    for (int sub = 0; sub <= 12; ++sub) {
      const ButtonFunction code = functionCodeForMenuRow(row, sub);
      if (code < 0) continue;
      ++offered;
      const ButtonFunctionInfo info = buttonFunctionInfo(code);
      EXPECT_EQ(info.menuRow, row) << code;
      EXPECT_EQ(info.subMenuRow, sub) << code;
    }
  }
  // 6 main rows, then 6 + 10 + 12 + 8 submenu rows.
  EXPECT_EQ(offered, 42);
  // The other direction finds what the first loop cannot: if two codes claimed one menu position,
  // only one would come back from it. Menu row 0 marks a code the menu does not offer, such as 39.
  for (ButtonFunction code = 0; code < kFunctionCodeCount; ++code) {
    const ButtonFunctionInfo info = buttonFunctionInfo(code);
    if (info.menuRow != 0) {
      EXPECT_EQ(functionCodeForMenuRow(info.menuRow, info.subMenuRow), code);
    }
  }
  // Positions just outside the menu: row 6 has no submenu, row 7 cannot be chosen by itself, and
  // the others lie one past the end of a submenu or outside the rows.
  const struct {
    int row, sub;
  } nothing[] = {{0, 0}, {6, 1}, {7, 0}, {7, 7}, {8, 11}, {9, 13}, {10, 9}, {11, 1}, {-1, 1}};
  for (const auto& c : nothing)
    EXPECT_EQ(functionCodeForMenuRow(c.row, c.sub), -1) << c.row << "/" << c.sub;
}

TEST(ButtonFunctionTest, FunctionNames) {
  std::vector<std::u16string> names;
  for (int i = 0; i < kFunctionCodeCount; ++i)
    names.push_back(u"name" + std::u16string(1, u'A' + i % 26));
  // The letters repeat after 26, so entry 14 would otherwise equal entry 40: both end in 'O'.
  names[14] = u"Report Rate Switch";
  int lookups = 0;
  const UserMacroNameLookup macroName = [&](int slot) {
    ++lookups;
    return u"macro" + std::u16string(1, u'a' + slot);
  };
  const struct {
    ButtonFunction code;
    std::u16string expected;
  } cases[] = {
      {0, names[0]},   {14, u"Report Rate Switch"},
      {40, names[40]}, {41, u"macroa"},
      {52, u"macrol"}, {53, u""},
      {54, u""},       {55, u""},
      {-1, u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(functionName(c.code, names, macroName), c.expected) << c.code;
  // Only codes 41 and 52 may ask for a macro name, with slots 0 and 11; the other codes must not
  // call the lookup.
  EXPECT_EQ(lookups, 2);

  // A list shorter than the code and a missing lookup both give an empty name, with no read past
  // the end and no call.
  const std::vector<std::u16string> shortList(10, u"x");
  EXPECT_EQ(functionName(20, shortList, macroName), u"");
  EXPECT_EQ(functionName(41, names, nullptr), u"");
}

}  // namespace
}  // namespace qk5
