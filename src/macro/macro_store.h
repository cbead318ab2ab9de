// The macro store: the user macros (played by button functions 41..52 and
// edited on the macro page) and the constant macros (functions 31..38).
//
// Threads: the main thread owns the store and is its only writer. The macro
// player and the input listener read records while the main thread may edit
// them, so every change to a record or count happens under lock(), and the
// other threads read through the snapshot/repeatMode accessors, which take it.
// The main thread may read its own store without the lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "macro/macro_record.h"

namespace qk5 {

inline constexpr int kMacroSlots = 13;     // per set; user slot 12 stays blank
inline constexpr int kMaxUserMacros = 12;  // the most macros a file loads or the editor holds

class MacroStore {
 public:
  int16_t userMacroCount = 0;
  MacroRecord userMacros[kMacroSlots];
  int32_t currentMacro = 0;
  int16_t constMacroCount = 0;
  MacroRecord constMacros[kMacroSlots];

  // Slot i / k of a set. An index outside 0..12 gives a blank scratch record
  // that belongs to no slot (so a bad index never writes over a macro).
  MacroRecord& userMacro(int i);
  const MacroRecord& userMacro(int i) const;
  MacroRecord& constMacro(int k);
  const MacroRecord& constMacro(int k) const;

  // The first user macro below userMacroCount whose name equals `name` as the
  // name field would store it (see storableName), or userMacroCount.
  int findUserMacro(std::u16string_view name) const;

  // Copies for the player thread; a blank record for an index outside 0..12.
  MacroRecord snapshotUserMacro(int i) const;
  MacroRecord snapshotConstMacro(int k) const;
  // For the listener: repeatMode of user slot i, 0 outside 0..12.
  uint8_t repeatModeOfUserMacro(int i) const;

  // Held by the main thread around every change of the store.
  std::unique_lock<std::recursive_mutex> lock() const {
    return std::unique_lock<std::recursive_mutex>(mutex_);
  }

 private:
  mutable std::recursive_mutex mutex_;
  MacroRecord scratch_;
};

// The process-wide store, zero at start.
MacroStore& macroStore();

}  // namespace qk5
