// Key values of macro steps: HID keyboard usage ids in memory (240..242 are
// the mouse's left, right and middle buttons), Windows virtual-key codes in
// the macro files, and the names the step list shows. One table of keys in
// key_codes.cpp holds all three; every lookup here is derived from it. A value
// without a row, or a row without a virtual key, converts unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qk5 {

// The 120 rows that have a virtual key, as (virtual key, HID usage) pairs.
struct KeyCodePair {
  uint8_t virtualKey;
  uint8_t hidUsage;
};

inline constexpr std::size_t kKeyCodePairCount = 120;
extern const std::array<KeyCodePair, kKeyCodePairCount> kKeyCodePairs;

uint8_t hidToVirtualKey(uint8_t hidUsage);
uint8_t virtualKeyToHid(uint8_t virtualKey);
// The table's name of a value; empty when the value has no row.
std::string_view keyTableName(uint8_t value);

}  // namespace qk5
