#include "core/macro/macro_store.h"

namespace qk5 {

MacroRecord& MacroSet::at(int i) {
  if (inSlots(i)) return records[static_cast<std::size_t>(i)];
  scratch_ = MacroRecord{};
  return scratch_;
}

const MacroRecord& MacroSet::at(int i) const {
  static const MacroRecord kBlank{};
  return inSlots(i) ? records[static_cast<std::size_t>(i)] : kBlank;
}

MacroRecord MacroStore::snapshotUserMacro(int i) const {
  return read([i](const MacroContents& m) { return m.user.at(i); });
}

MacroRecord MacroStore::snapshotConstMacro(int k) const {
  return read([k](const MacroContents& m) { return m.constant.at(k); });
}

uint8_t MacroStore::repeatModeOfUserMacro(int i) const {
  return read([i](const MacroContents& m) { return m.user.at(i).repeatMode; });
}

int16_t MacroStore::userMacroCount() const {
  return read([](const MacroContents& m) { return m.user.count; });
}

int16_t MacroStore::constMacroCount() const {
  return read([](const MacroContents& m) { return m.constant.count; });
}

int32_t MacroStore::currentMacro() const {
  return read([](const MacroContents& m) { return m.currentMacro; });
}

int MacroStore::findUserMacro(std::u16string_view name) const {
  const std::u16string_view wanted = storableName(name);
  return read([wanted](const MacroContents& m) -> int {
    const int count = m.user.count < kMacroSlots ? m.user.count : kMacroSlots;
    for (int i = 0; i < count; ++i) {
      if (nameOf(m.user.at(i)) == wanted) return i;
    }
    return m.user.count;
  });
}

}  // namespace qk5
