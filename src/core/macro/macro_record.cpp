#include "core/macro/macro_record.h"

#include <cstring>

namespace qk5 {

bool operator==(const MacroRecord& a, const MacroRecord& b) {
  return std::memcmp(&a, &b, sizeof(MacroRecord)) == 0;
}

MacroStep stepOf(const MacroRecord& record, std::size_t i) {
  if (i >= kMacroStepSlots) return {};
  return {record.steps[i].value, record.steps[i].type, record.delays[i]};
}

void setStep(MacroRecord& record, std::size_t i, const MacroStep& step) {
  if (i >= kMacroStepSlots) return;
  record.steps[i].value = step.value;
  record.steps[i].type = step.type;
  record.delays[i] = step.delay;
}

std::u16string nameOf(const MacroRecord& record) {
  std::u16string name;
  for (std::size_t i = 0; i < kMacroNameUnits && record.name[i] != 0; ++i)
    name.push_back(record.name[i]);
  return name;
}

std::u16string_view storableName(std::u16string_view text) {
  text = text.substr(0, text.find(u'\0'));
  if (text.size() <= kMacroNameMaxChars) return text;
  std::size_t keep = kMacroNameMaxChars;
  // Never keep the high half of a pair whose low half is cut off.
  if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  return text.substr(0, keep);
}

void setName(MacroRecord& record, std::u16string_view text) {
  const std::u16string_view kept = storableName(text);
  for (std::size_t i = 0; i < kMacroNameUnits; ++i)
    record.name[i] = i < kept.size() ? kept[i] : char16_t{0};
}

}  // namespace qk5
