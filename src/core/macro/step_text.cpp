#include "core/macro/step_text.h"

#include "core/base/text.h"
#include "core/macro/key_codes.h"
#include "core/macro/macro_store.h"

namespace qk5 {

namespace {

constexpr std::string_view kNoName = "NON-AVAILABLE";

std::u16string ascii16(std::string_view text) {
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

std::string_view keyNameAscii(uint8_t value) {
  const std::string_view name = keyTableName(value);
  return name.empty() ? kNoName : name;
}

std::u16string keyName(uint8_t value) {
  return ascii16(keyNameAscii(value));
}

std::u16string stepLineText(const MacroStep& step) {
  std::u16string line(prefixOf(step.type));
  line += step.type <= kLastKeyStepType ? keyName(step.value) : decimalText(step.value);
  return line;
}

std::u16string delayLineText(uint16_t delay) {
  return u"    " + decimalText(delay) + u"ms";
}

StepListText stepListText(const MacroRecord& record) {
  StepListText list;
  const std::size_t n = record.stepCount;
  for (std::size_t s = 0; s < n; ++s) {
    const MacroStep step = stepOf(record, s);
    if (s > 0) list.lines.push_back(delayLineText(stepOf(record, s - 1).delay));
    list.lines.push_back(stepLineText(step));
    if (step.type == kStepPress) ++list.pressLineCount;
    if (step.type == kStepRelease) ++list.releaseLineCount;
  }
  return list;
}

std::vector<std::string> stepListLinesUtf8(const MacroRecord& record) {
  std::vector<std::string> lines;
  for (const std::u16string& line : stepListText(record).lines) lines.push_back(utf16ToUtf8(line));
  return lines;
}

}  // namespace qk5

namespace qk5 {

std::string macroHeaderLine(int index, const MacroRecord& record) {
  // One macro per line: control characters of an odd name become '?'.
  std::u16string name = nameOf(record);
  for (char16_t& c : name) {
    if (c < u' ' || c == 0x7F) c = u'?';
  }
  return "#" + std::to_string(index) + " " + utf16ToUtf8(name) +
         " mode=" + std::to_string(record.repeatMode) +
         " count=" + std::to_string(record.repeatCount) +
         " steps=" + std::to_string(record.stepCount);
}

std::vector<std::string> userMacroListing(const MacroStore& store) {
  return store.read([](const MacroContents& m) {
    std::vector<std::string> lines;
    for (int i = 0; i < m.user.count && i < kMacroSlots; ++i) {
      lines.push_back(macroHeaderLine(i, m.user.at(i)));
      for (std::string& line : stepListLinesUtf8(m.user.at(i))) lines.push_back(std::move(line));
    }
    return lines;
  });
}

}  // namespace qk5
