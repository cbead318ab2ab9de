/*
 * Answers, for a function code, what the mouse is sent, what the computer does and where the menu
 * offers it. buildTable works out one entry per code at compile time, and buttonFunctionInfo and
 * deviceFunctionCode look codes up there. functionCodeForMenuRow goes the other way, from a menu
 * position to a code, and shares subMenuBase and subMenuLength with the table so that both
 * directions agree. Names come from the caller: a list for the fixed functions and a lookup for
 * user macros.
 */
#include "core/config/button_function.h"

namespace qk5 {
namespace {

// The first code (minus one) each submenu assigns.
constexpr int subMenuBase(int row) {
  // Submenu rows count from 1, so the third user macro row gives 40 + 3 = 43. The bases are not in
  // row order: row 9 starts above row 10.
  switch (row) {
    case kMouseFunctionsRow:
      return 10;
    case kMultimediaRow:
      return 20;
    case kUserMacroRow:
      return 40;
    case kConstMacroRow:
      return 30;
    default:
      return -1;
  }
}

// HID consumer page usages of codes 21..30: AC Home, AL Consumer Control
// Configuration, AL Email Reader, Volume Increment, Volume Decrement, Scan
// Previous Track, Scan Next Track, Mute, Play/Pause, AL Calculator.
constexpr ButtonFunction kFirstConsumerFunction = 21;
constexpr std::array<uint16_t, 10> kConsumerUsage = {0x223, 0x183, 0x18A, 0x0E9, 0x0EA,
                                                     0x0B6, 0x0B5, 0x0E2, 0x0CD, 0x192};

constexpr ButtonFunction kDpiCycleFunction = 6;
constexpr ButtonFunction kReportRateFunction = 14;
constexpr ButtonFunction kCalculatorFunction = 39;
constexpr ButtonFunction kCommandPromptFunction = 40;
constexpr int kConstMacroFunctionSlots = 8;

// Device codes of the functions the mouse performs itself; every other code
// sends 0 and is carried out (if at all) by the computer.
constexpr uint8_t mouseDeviceCode(ButtonFunction code) {
  if (code >= 1 && code <= 6) return static_cast<uint8_t>(code);
  if (code >= 11 && code <= 17) return static_cast<uint8_t>(code - 4);  // 11..17 -> 7..13
  return 0;
}

constexpr std::array<ButtonFunctionInfo, kFunctionCodeCount> buildTable() {
  std::array<ButtonFunctionInfo, kFunctionCodeCount> table{};
  for (ButtonFunction code = 0; code < kFunctionCodeCount; ++code) {
    ButtonFunctionInfo& info = table[code];
    info.deviceCode = mouseDeviceCode(code);
    if (code >= 1 && code <= kLastDirectRow) info.menuRow = static_cast<uint8_t>(code);
    // A code lies in at most one submenu range. Code 35 gives r = 5 for base 30, inside its 8
    // rows; for base 20 it gives 15, beyond the 10 rows there. Codes 17, 39 and 40 fit no range
    // and keep menuRow 0, though they still have a device code or a host action.
    for (int row = kMouseFunctionsRow; row <= kLastMainRow; ++row) {
      const int r = code - subMenuBase(row);
      if (r >= 1 && r <= subMenuLength(row)) {
        info.menuRow = static_cast<uint8_t>(row);
        info.subMenuRow = static_cast<uint8_t>(r);
      }
    }
    if (code == kDpiCycleFunction || code == 15 || code == 16) {
      info.hostAction = HostAction::MirrorDpiLevel;
      info.cyclesDpi = true;
    } else if (code == kReportRateFunction) {
      info.hostAction = HostAction::StepUsbSpeed;
      info.cyclesReportRate = true;
    } else if (code >= kFirstConsumerFunction &&
               code < kFirstConsumerFunction + static_cast<int>(kConsumerUsage.size())) {
      info.hostAction = HostAction::ConsumerKey;
      info.consumerUsage = kConsumerUsage[code - kFirstConsumerFunction];
    } else if (code >= kFirstConstMacroFunction &&
               code < kFirstConstMacroFunction + kConstMacroFunctionSlots) {
      info.hostAction = HostAction::ConstMacro;
      info.macroIndex = static_cast<int8_t>(code - kFirstConstMacroFunction);
    } else if (code == kCalculatorFunction) {
      info.hostAction = HostAction::StartCalculator;
    } else if (code == kCommandPromptFunction) {
      info.hostAction = HostAction::StartCommandPrompt;
    } else if (code >= kFirstUserMacroFunction &&
               code < kFirstUserMacroFunction + kUserMacroFunctionSlots) {
      // The last slot is 52 - 41 = 11; codes 53 and 54 match no branch and keep HostAction::None.
      info.hostAction = HostAction::UserMacro;
      info.macroIndex = static_cast<int8_t>(code - kFirstUserMacroFunction);
    }
  }
  return table;
}

// Evaluated by the compiler, so an index outside either array in buildTable fails the build
// instead of the running program.
constexpr std::array<ButtonFunctionInfo, kFunctionCodeCount> kTable = buildTable();

constexpr bool validCode(ButtonFunction code) {
  return code >= 0 && code < kFunctionCodeCount;
}

}  // namespace

ButtonFunctionInfo buttonFunctionInfo(ButtonFunction code) {
  return validCode(code) ? kTable[code] : ButtonFunctionInfo{};
}

uint8_t deviceFunctionCode(ButtonFunction code) {
  return buttonFunctionInfo(code).deviceCode;
}

ButtonFunction functionCodeForMenuRow(int menuRow, int subMenuRow) {
  // A direct row has no submenu, so a nonzero subMenuRow with it is refused: (6, 0) gives 6, (6,
  // 1) gives -1.
  if (menuRow >= 1 && menuRow <= kLastDirectRow) return subMenuRow == 0 ? menuRow : -1;
  if (menuRow > kLastDirectRow && menuRow <= kLastMainRow && subMenuRow >= 1 &&
      subMenuRow <= subMenuLength(menuRow)) {
    return subMenuBase(menuRow) + subMenuRow;
  }
  return -1;
}

std::u16string functionName(ButtonFunction code, std::span<const std::u16string> functionNames,
                            const UserMacroNameLookup& userMacroName) {
  if (!validCode(code)) return {};
  if (code >= kFirstUserMacroFunction) {
    const int slot = code - kFirstUserMacroFunction;
    // Code 53 gives slot 12, one past the last, and an empty std::function would throw when
    // called; both end in an empty name.
    if (slot >= kUserMacroFunctionSlots || !userMacroName) return {};
    return userMacroName(slot);
  }
  if (static_cast<std::size_t>(code) >= functionNames.size()) return {};
  return functionNames[code];
}

}  // namespace qk5
