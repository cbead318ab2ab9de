// How macro steps are shown: key names, the text of a step line and of a
// delay line, and the lines of a whole macro as the step list shows them
// (line 2s is step s, line 2s + 1 the delay that follows it; the last step's
// delay is not shown, so n steps give 2n - 1 lines).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/macro/macro_record.h"

namespace qk5 {

// Name of a key or mouse-button value ("A", "F5", "L-KEY", ... and
// "NON-AVAILABLE" for values without a name). ASCII.
std::string_view keyNameAscii(uint8_t value);
std::u16string keyName(uint8_t value);

// "[↓]A", "[↑]L-KEY", "[X+]10", ...; a step of another type shows the name or
// number alone.
std::u16string stepLineText(const MacroStep& step);
// "    40ms".
std::u16string delayLineText(uint16_t delay);

struct StepListText {
  std::vector<std::u16string> lines;
  int32_t pressLineCount = 0;
  int32_t releaseLineCount = 0;
};

// The step list of a record's stepCount steps.
StepListText stepListText(const MacroRecord& record);
std::vector<std::string> stepListLinesUtf8(const MacroRecord& record);

class MacroStore;

// "#INDEX NAME mode=M count=C steps=S" (UTF-8).
std::string macroHeaderLine(int index, const MacroRecord& record);
// For each user macro its header line, then its step-list lines (UTF-8).
std::vector<std::string> userMacroListing(const MacroStore& store);

}  // namespace qk5
