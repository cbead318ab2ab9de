// One macro as the program keeps it in memory: a fixed 1064-byte record whose
// bytes are, on a little-endian machine, exactly the bytes the macro files
// spell out (name, repeat mode and count, step count, then the value/type pairs
// of all 255 step slots, then their 255 delays).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qk5 {

static_assert(std::endian::native == std::endian::little,
              "MacroRecord is the little-endian image of a macro file record");

// Step types.
inline constexpr uint8_t kStepPress = 1;
inline constexpr uint8_t kStepRelease = 2;
inline constexpr uint8_t kStepMoveRight = 129;
inline constexpr uint8_t kStepMoveLeft = 130;
inline constexpr uint8_t kStepMoveDown = 241;
inline constexpr uint8_t kStepMoveUp = 242;
// Types up to this one carry a key or button in `value`; above it a distance.
inline constexpr uint8_t kLastKeyStepType = 128;

// Mouse-button values of press and release steps.
inline constexpr uint8_t kLeftButtonValue = 240;
inline constexpr uint8_t kRightButtonValue = 241;
inline constexpr uint8_t kMiddleButtonValue = 242;

// Repeat modes; the player tests kRepeatUntilStopped as a bit.
inline constexpr uint8_t kRepeatOnce = 0;
inline constexpr uint8_t kRepeatCounted = 1;
inline constexpr uint8_t kRepeatUntilStopped = 2;

inline constexpr std::size_t kMacroNameUnits = 20;  // including the terminating zero
inline constexpr std::size_t kMacroNameMaxChars = kMacroNameUnits - 1;
inline constexpr std::size_t kMacroStepSlots = 255;
inline constexpr std::size_t kMacroRecordBytes = 1064;

struct MacroStep {
  uint8_t value = 0;  // HID usage id, mouse button 240..242, or a move distance
  uint8_t type = 0;
  uint16_t delay = 0;  // milliseconds after the step

  friend bool operator==(const MacroStep&, const MacroStep&) = default;
};

#pragma pack(push, 1)
struct MacroStepSlot {
  uint8_t value = 0;
  uint8_t type = 0;
};

// Plain data, all zero when constructed. The record is packed, so
// read and assign its fields directly; do not take pointers or references to
// `repeatCount`, `name` or `delays` (use nameOf/stepOf and friends instead).
struct MacroRecord {
  char16_t name[kMacroNameUnits] = {};
  uint8_t repeatMode = 0;
  uint16_t repeatCount = 0;
  uint8_t stepCount = 0;
  MacroStepSlot steps[kMacroStepSlots] = {};
  uint16_t delays[kMacroStepSlots] = {};
};
#pragma pack(pop)

static_assert(sizeof(MacroStepSlot) == 2);
static_assert(sizeof(MacroRecord) == kMacroRecordBytes);
static_assert(offsetof(MacroRecord, name) == 0);
static_assert(offsetof(MacroRecord, repeatMode) == 40);
static_assert(offsetof(MacroRecord, repeatCount) == 41);
static_assert(offsetof(MacroRecord, stepCount) == 43);
static_assert(offsetof(MacroRecord, steps) == 44);
static_assert(offsetof(MacroRecord, delays) == 554);

bool operator==(const MacroRecord& a, const MacroRecord& b);

// Step i (0..254) of a record; an index outside the slots gives an empty step
// and setStep then changes nothing.
MacroStep stepOf(const MacroRecord& record, std::size_t i);
void setStep(MacroRecord& record, std::size_t i, const MacroStep& step);

// The name up to its terminating zero.
std::u16string nameOf(const MacroRecord& record);
// `text` as the name field keeps it: up to its first zero, at most 19 code
// units, never ending in the first half of a surrogate pair.
std::u16string_view storableName(std::u16string_view text);
// Stores storableName(text) and zeroes the rest of the field.
void setName(MacroRecord& record, std::u16string_view text);

}  // namespace qk5
