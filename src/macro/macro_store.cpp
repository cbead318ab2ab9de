/*
 * Guards slot access by index for both macro sets, and gives other threads copies taken under the
 * lock in place of references.
 */
#include "macro/macro_store.h"

namespace qk5 {

namespace {
bool inSlots(int i) {
  return i >= 0 && i < kMacroSlots;
}
}  // namespace

MacroRecord& MacroStore::userMacro(int i) {
  if (inSlots(i)) return userMacros[i];
  // Blanked on each bad index, so nothing written through an earlier one is read back; both sets
  // share this record.
  scratch_ = MacroRecord{};
  return scratch_;
}

const MacroRecord& MacroStore::userMacro(int i) const {
  static const MacroRecord kBlank{};
  return inSlots(i) ? userMacros[i] : kBlank;
}

MacroRecord& MacroStore::constMacro(int k) {
  if (inSlots(k)) return constMacros[k];
  scratch_ = MacroRecord{};
  return scratch_;
}

const MacroRecord& MacroStore::constMacro(int k) const {
  static const MacroRecord kBlank{};
  return inSlots(k) ? constMacros[k] : kBlank;
}

int MacroStore::findUserMacro(std::u16string_view name) const {
  // The mutex is recursive, so a caller already holding lock() can search too.
  auto guard = lock();
  const std::u16string_view wanted = storableName(name);
  const int count = userMacroCount < kMacroSlots ? userMacroCount : kMacroSlots;
  // With 3 macros, slots 0..2 are compared in order, the first of equal names wins, and 3 means
  // not found.
  for (int i = 0; i < count; ++i) {
    if (nameOf(userMacros[i]) == wanted) return i;
  }
  return userMacroCount;
}

MacroRecord MacroStore::snapshotUserMacro(int i) const {
  auto guard = lock();
  return inSlots(i) ? userMacros[i] : MacroRecord{};
}

MacroRecord MacroStore::snapshotConstMacro(int k) const {
  auto guard = lock();
  return inSlots(k) ? constMacros[k] : MacroRecord{};
}

uint8_t MacroStore::repeatModeOfUserMacro(int i) const {
  auto guard = lock();
  return inSlots(i) ? userMacros[i].repeatMode : uint8_t{0};
}

MacroStore& macroStore() {
  static MacroStore store;
  return store;
}

}  // namespace qk5
