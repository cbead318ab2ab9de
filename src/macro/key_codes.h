// Key codes of macro steps: HID keyboard usage ids in memory, Windows
// virtual-key codes in the macro files. One table of 120 pairs serves both
// directions; a value that is not in the source column passes unchanged.
#pragma once

#include <array>
#include <cstdint>

namespace qk5 {

struct KeyCodePair {
  uint8_t virtualKey;
  uint8_t hidUsage;
};

inline constexpr std::size_t kKeyCodePairCount = 120;
extern const std::array<KeyCodePair, kKeyCodePairCount> kKeyCodePairs;

uint8_t hidToVirtualKey(uint8_t hidUsage);
uint8_t virtualKeyToHid(uint8_t virtualKey);

}  // namespace qk5
