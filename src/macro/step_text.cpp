/*
 * Turns macro records into text: the lines of a step list and a plain listing of the stored user
 * macros. A table built at compile time names the key values; stepLineText() joins such a name, or
 * a number, to a prefix for the step's type. stepListText() puts the delays between those lines,
 * and userMacroListing() adds a header line per macro and converts to UTF-8. Only the listing
 * takes the store's lock; the other functions work on the record they are given.
 */
#include "macro/step_text.h"

#include <array>

#include "macro/macro_store.h"
#include "settings/text.h"

namespace qk5 {

namespace {

constexpr std::string_view kNoName = "NON-AVAILABLE";

// Names of each key value; runs of letters, digits and function keys are
// generated below.
constexpr std::array<const char*, 256> makeNames() {
  // Entries not set below stay null, which keyNameAscii() turns into kNoName.
  std::array<const char*, 256> n{};
  constexpr const char* kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                      "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                      "S", "T", "U", "V", "W", "X", "Y", "Z"};
  for (int i = 0; i < 26; ++i) n[4 + i] = kLetters[i];
  constexpr const char* kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  // The digit 0 comes last: value 30 is "1", 38 is "9" and 39 is "0".
  for (int i = 0; i < 10; ++i) n[30 + i] = kDigits[i];
  n[40] = "RETURN";
  n[41] = "ESCAPE";
  n[42] = "BACK";
  n[43] = "TAB";
  n[44] = "SPACE";
  n[45] = "-";
  n[46] = "+";
  n[47] = "[{";
  n[48] = "]}";
  n[49] = "\\|";
  n[50] = "`~";
  n[51] = ";:";
  n[52] = " ' ";
  n[54] = ",";
  n[55] = ".";
  n[56] = "/?";
  n[57] = "CAPITAL";
  constexpr const char* kF[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
  for (int i = 0; i < 12; ++i) n[58 + i] = kF[i];
  n[70] = "SNAPSHOT";
  n[71] = "SCROLL";
  n[72] = "PAUSE";
  n[73] = "INSERT";
  n[74] = "HOME";
  n[75] = "PRIOR";
  n[76] = "DELETE";
  n[77] = "END";
  n[78] = "NEXT";
  n[79] = "RIGHT";
  n[80] = "LEFT";
  n[81] = "DOWN";
  n[82] = "UP";
  n[83] = "NUMLOCK";
  n[84] = "DIVIDE";
  n[85] = "MULTIPLY";
  n[86] = "SUBTRACT";
  n[87] = "ADD";
  constexpr const char* kPad[] = {"NUMPAD1", "NUMPAD2", "NUMPAD3", "NUMPAD4", "NUMPAD5",
                                  "NUMPAD6", "NUMPAD7", "NUMPAD8", "NUMPAD9"};
  for (int i = 0; i < 9; ++i) n[89 + i] = kPad[i];
  n[98] = "NUMPAD0";
  n[99] = "DECIMAL";
  n[101] = "APPS";
  // The function keys lie in two separate runs: F1..F12 at 58..69, and F13..F24 at 104..115, taken
  // from kF[12] on.
  for (int i = 0; i < 12; ++i) n[104 + i] = kF[12 + i];
  n[116] = "EXECUTE";
  n[117] = "HELP";
  n[118] = "MENU";
  n[119] = "SELECT";
  n[156] = "CLEAR";
  n[159] = "SEPARATOR";
  n[224] = "LCONTROL";
  n[225] = "LSHIFT";
  n[226] = "LMENU";
  n[227] = "LWIN";
  n[228] = "RCONTROL";
  n[229] = "RSHIFT";
  n[230] = "RMENU";
  n[231] = "RWIN";
  n[240] = "L-KEY";
  n[241] = "R-KEY";
  n[242] = "M-KEY";
  return n;
}

constexpr std::array<const char*, 256> kKeyNames = makeNames();

std::u16string ascii16(std::string_view text) {
  // Widens char by char, which is right for ASCII only; the key names hold nothing else.
  return std::u16string(text.begin(), text.end());
}

std::u16string_view prefixOf(uint8_t type) {
  switch (type) {
    case kStepPress:
      return u"[\u2193]";
    case kStepRelease:
      return u"[\u2191]";
    case kStepMoveRight:
      return u"[X+]";
    case kStepMoveLeft:
      return u"[X-]";
    case kStepMoveDown:
      return u"[Y+]";
    case kStepMoveUp:
      return u"[Y-]";
    default:
      return u"";
  }
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run of the program.
std::string_view keyNameAscii(uint8_t value) {
  const char* name = kKeyNames[value];
  return name ? std::string_view(name) : kNoName;
}

std::u16string keyName(uint8_t value) {
  return ascii16(keyNameAscii(value));
}

std::u16string stepLineText(const MacroStep& step) {
  std::u16string line(prefixOf(step.type));
  // Types up to kLastKeyStepType carry a key value and show its name, the others show the number:
  // a press of value 4 gives the down arrow prefix and "A", a move right by 10 gives "[X+]10". A
  // type prefixOf() does not know gets no prefix.
  line += step.type <= kLastKeyStepType ? keyName(step.value) : decimalText(step.value);
  return line;
}

std::u16string delayLineText(uint16_t delay) {
  return u"    " + decimalText(delay) + u"ms";
}

// A delay is shown between its step and the next one, so n steps give 2n - 1 lines and the last
// step's delay does not appear. Press A with delay 50, then release A, gives three lines with "
// 50ms" in the middle. An empty record gives no lines.
StepListText stepListText(const MacroRecord& record) {
  StepListText list;
  const std::size_t n = record.stepCount;
  for (std::size_t s = 0; s < n; ++s) {
    const MacroStep step = stepOf(record, s);
    // The test also keeps s - 1 from wrapping round at the first step, as s is unsigned.
    if (s > 0) list.lines.push_back(delayLineText(stepOf(record, s - 1).delay));
    list.lines.push_back(stepLineText(step));
    if (step.type == kStepPress) ++list.pressLineCount;
    if (step.type == kStepRelease) ++list.releaseLineCount;
  }
  return list;
}

std::vector<std::string> stepListLinesUtf8(const MacroRecord& record) {
  std::vector<std::string> lines;
  // Looping over a member of the returned temporary is fine: binding it to the loop's reference
  // keeps the whole StepListText alive until the loop ends.
  for (const std::u16string& line : stepListText(record).lines) lines.push_back(utf16ToUtf8(line));
  return lines;
}

}  // namespace qk5

namespace qk5 {

std::string macroHeaderLine(int index, const MacroRecord& record) {
  // One macro per line: control characters of an odd name become '?'.
  std::u16string name = nameOf(record);
  // A line break in a name would otherwise split the header; characters from the space up, except
  // 0x7F, are kept.
  for (char16_t& c : name) {
    if (c < u' ' || c == 0x7F) c = u'?';
  }
  return "#" + std::to_string(index) + " " + utf16ToUtf8(name) +
         " mode=" + std::to_string(record.repeatMode) +
         " count=" + std::to_string(record.repeatCount) +
         " steps=" + std::to_string(record.stepCount);
}

std::vector<std::string> userMacroListing(const MacroStore& store) {
  std::vector<std::string> lines;
  // Held over the whole loop, so the count and the records listed belong to the same state of the
  // store.
  auto guard = store.lock();
  for (int i = 0; i < store.userMacroCount && i < kMacroSlots; ++i) {
    lines.push_back(macroHeaderLine(i, store.userMacros[i]));
    // The strings belong to a temporary list that lives as long as the loop, so they can be moved
    // out of it.
    for (std::string& line : stepListLinesUtf8(store.userMacros[i]))
      lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace qk5
