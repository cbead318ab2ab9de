// The macro store: the user macros (played by button functions 41..52 and
// edited on the macro page) and the constant macros (functions 31..38).
//
// Threads: the main thread owns the store and is its only writer. The macro
// player and the input listener read it while the main thread may edit it, so
// the storage is private: every change goes through edit(), every read through
// read() or one of the snapshot accessors, all under one lock. Each edit bumps
// a revision number that views can compare to notice a change.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/macro/macro_record.h"

namespace qk5 {

inline constexpr int kMacroSlots = 13;     // per set; user slot 12 stays blank
inline constexpr int kMaxUserMacros = 12;  // the most macros a file loads or the editor holds

// One set of macros: the slots and how many of them are in use.
struct MacroSet {
  int16_t count = 0;
  std::array<MacroRecord, kMacroSlots> records{};

  // Slot i. An index outside 0..12 gives a blank scratch record that belongs
  // to no slot, so a bad index never writes over a macro.
  MacroRecord& at(int i);
  const MacroRecord& at(int i) const;
  static bool inSlots(int i) { return i >= 0 && i < kMacroSlots; }

  bool operator==(const MacroSet& other) const {
    return count == other.count && records == other.records;
  }

 private:
  MacroRecord scratch_{};
};

// Everything the store holds.
struct MacroContents {
  MacroSet user;
  MacroSet constant;
  int32_t currentMacro = 0;  // the user macro shown on the macro page
};

class MacroStore {
 public:
  // Runs fn(MacroContents&) under the lock and counts a new revision.
  template <typename Fn>
  decltype(auto) edit(Fn&& fn) {
    std::lock_guard guard(mutex_);
    revision_.fetch_add(1, std::memory_order_release);
    return std::forward<Fn>(fn)(contents_);
  }
  // Runs fn(const MacroContents&) under the lock.
  template <typename Fn>
  decltype(auto) read(Fn&& fn) const {
    std::lock_guard guard(mutex_);
    return std::forward<Fn>(fn)(std::as_const(contents_));
  }

  // Changes since construction; a view that kept the number it drew from
  // knows whether it must draw again.
  uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

  // Copies for the player thread; a blank record for an index outside 0..12.
  MacroRecord snapshotUserMacro(int i) const;
  MacroRecord snapshotConstMacro(int k) const;
  // For the listener: repeatMode of user slot i, 0 outside 0..12.
  uint8_t repeatModeOfUserMacro(int i) const;

  int16_t userMacroCount() const;
  int16_t constMacroCount() const;
  int32_t currentMacro() const;

  // The first user macro below the user count whose name equals `name` as the
  // name field would store it (see storableName), or the user count.
  int findUserMacro(std::u16string_view name) const;

 private:
  mutable std::recursive_mutex mutex_;
  MacroContents contents_;
  std::atomic<uint64_t> revision_{0};
};

}  // namespace qk5
