// Button function codes: what each code makes the mouse do, what the computer
// does when the mouse reports the button, which function-menu row offers it and
// how it is named on screen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace qk5 {

// The code of a button's function as stored in MouseSettings::buttonFunction and
// in the profile keys K0..K5. Valid codes are 0..54.
using ButtonFunction = int32_t;

inline constexpr int kButtonCount = 6;
inline constexpr ButtonFunction kFunctionCodeCount = 55;  // codes 0..54
inline constexpr ButtonFunction kLeftButtonFunction = 1;

// The mouse addresses button 0..5 by these codes; its button events carry the
// code plus 0xF0.
inline constexpr std::array<uint8_t, kButtonCount> physicalButtonCode = {1, 2, 3, 5, 4, 6};

// What the macro player does when the mouse reports a button with this function.
enum class HostAction : uint8_t {
  None,
  MirrorDpiLevel,  // copy the level the mouse reports into dpiLevel and save it
  StepUsbSpeed,    // advance usbSpeed 0 -> 1 -> 2 -> 3 -> 0 and save it
  ConsumerKey,     // send a consumer-control key (consumerUsage)
  ConstMacro,      // play constant macro `macroIndex` once
  UserMacro,       // play user macro `macroIndex` with its repeat mode
  StartCalculator,
  StartCommandPrompt,
};

struct ButtonFunctionInfo {
  uint8_t deviceCode = 0;  // written into the mouse's button map
  HostAction hostAction = HostAction::None;
  uint8_t menuRow = 0;            // main function-menu row offering the code, 0 when none
  uint8_t subMenuRow = 0;         // row of that row's submenu, 0 for a main-menu row
  uint16_t consumerUsage = 0;     // HID consumer page usage for ConsumerKey
  int8_t macroIndex = -1;         // macro slot for ConstMacro / UserMacro
  bool cyclesDpi = false;         // the mouse changes its DPI level itself (dpiCycleButton)
  bool cyclesReportRate = false;  // the mouse changes its report rate itself (rateCycleButton)

  bool operator==(const ButtonFunctionInfo&) const = default;
};

// The table entry of a code; a code outside 0..54 has device code 0 and no
// host action.
ButtonFunctionInfo buttonFunctionInfo(ButtonFunction code);

// Device function code sent in the button-map command.
uint8_t deviceFunctionCode(ButtonFunction code);

// The code a function-menu row assigns: main rows 1..6 assign their number;
// rows 7, 8, 9, 10 open a submenu whose row r assigns 10 + r, 20 + r, 40 + r,
// 30 + r. Returns -1 for a row that assigns nothing (a submenu row without a
// subMenuRow, or numbers out of range).
ButtonFunction functionCodeForMenuRow(int menuRow, int subMenuRow);

inline constexpr int kUserMacroFunctionSlots = 12;  // codes 41..52

// The function menu's rows: 1..6 assign their own code, 7..10 open a submenu.
inline constexpr int kLastDirectRow = 6;
inline constexpr int kMouseFunctionsRow = 7;  // codes 11..16
inline constexpr int kMultimediaRow = 8;      // codes 21..30
inline constexpr int kUserMacroRow = 9;       // codes 41..52
inline constexpr int kConstMacroRow = 10;     // codes 31..38
inline constexpr int kLastMainRow = 10;

// The rows of the submenu a function-menu row opens; 0 for a row without one.
constexpr int subMenuLength(int row) {
  switch (row) {
    case kMouseFunctionsRow:
      return 6;
    case kMultimediaRow:
      return 10;
    case kUserMacroRow:
      return kUserMacroFunctionSlots;
    case kConstMacroRow:
      return 8;
    default:
      return 0;
  }
}
inline constexpr ButtonFunction kFirstUserMacroFunction = 41;
inline constexpr ButtonFunction kFirstConstMacroFunction = 31;

// Name of user macro slot 0..11 as the macro store holds it.
using UserMacroNameLookup = std::function<std::u16string(int slot)>;

// The on-screen name of a code: entry `code` of `functionNames` (the 55 names
// of the skin layout), except that codes above 40 show the name of user macro
// code - 41. A code outside 0..54, a missing names entry or a macro slot that
// does not exist gives an empty name.
std::u16string functionName(ButtonFunction code, std::span<const std::u16string> functionNames,
                            const UserMacroNameLookup& userMacroName);

}  // namespace qk5
