#include "macro/key_codes.h"

namespace qk5 {

namespace {

struct PairList {
  std::array<KeyCodePair, kKeyCodePairCount> pairs{};
  std::size_t added = 0;  // pairs the list tried to add
};

constexpr PairList makePairs() {
  PairList list;
  auto add = [&](int vk, int hid) {
    if (list.added < kKeyCodePairCount)
      list.pairs[list.added] = {static_cast<uint8_t>(vk), static_cast<uint8_t>(hid)};
    ++list.added;
  };
  auto addRun = [&](int firstVk, int firstHid, int count) {
    for (int i = 0; i < count; ++i) add(firstVk + i, firstHid + i);
  };
  addRun(65, 4, 26);     // A .. Z
  addRun(49, 30, 9);     // 1 .. 9
  add(48, 39);           // 0
  add(13, 40);           // Enter
  add(27, 41);           // Escape
  add(8, 42);            // Backspace
  add(9, 43);            // Tab
  add(32, 44);           // Space
  add(189, 45);          // - _
  add(187, 46);          // = +
  add(219, 47);          // [ {
  add(221, 48);          // ] }
  add(220, 49);          // \ |
  add(192, 50);          // ` ~ (paired with 50, not 53)
  add(186, 51);          // ; :
  add(222, 52);          // ' "
  add(188, 54);          // ,
  add(190, 55);          // .
  add(191, 56);          // /
  add(20, 57);           // Caps Lock
  addRun(112, 58, 12);   // F1 .. F12
  add(44, 70);           // Print Screen
  add(145, 71);          // Scroll Lock
  add(19, 72);           // Pause
  add(45, 73);           // Insert
  add(36, 74);           // Home
  add(33, 75);           // Page Up
  add(46, 76);           // Delete
  add(35, 77);           // End
  add(34, 78);           // Page Down
  add(39, 79);           // Right
  add(37, 80);           // Left
  add(40, 81);           // Down
  add(38, 82);           // Up
  add(144, 83);          // Num Lock
  add(111, 84);          // keypad /
  add(106, 85);          // keypad *
  add(109, 86);          // keypad -
  add(107, 87);          // keypad +
  addRun(97, 89, 9);     // keypad 1 .. 9
  add(96, 98);           // keypad 0
  add(110, 99);          // keypad .
  add(93, 101);          // Application
  addRun(124, 104, 12);  // F13 .. F24
  add(43, 116);          // Execute
  add(47, 117);          // Help
  add(41, 119);          // Select
  add(12, 156);          // Clear
  add(108, 159);         // Separator
  add(162, 224);         // left Control
  add(160, 225);         // left Shift
  add(164, 226);         // left Alt
  add(91, 227);          // left Windows
  add(163, 228);         // right Control
  add(161, 229);         // right Shift
  add(165, 230);         // right Alt
  add(92, 231);          // right Windows
  return list;
}

using Lookup = std::array<uint8_t, 256>;

// from[value] = the other column's code for a value of the source column,
// the value itself otherwise.
template <bool kFromHid>
constexpr Lookup makeLookup(const std::array<KeyCodePair, kKeyCodePairCount>& pairs) {
  Lookup map{};
  for (int v = 0; v < 256; ++v) map[v] = static_cast<uint8_t>(v);
  for (const KeyCodePair& p : pairs) {
    map[kFromHid ? p.hidUsage : p.virtualKey] = kFromHid ? p.virtualKey : p.hidUsage;
  }
  return map;
}

// Each code appears at most once per column, so the two lookups are inverse
// to each other on the table.
constexpr bool columnsUnique(const std::array<KeyCodePair, kKeyCodePairCount>& pairs) {
  std::array<bool, 256> seenVk{}, seenHid{};
  for (const KeyCodePair& p : pairs) {
    if (seenVk[p.virtualKey] || seenHid[p.hidUsage]) return false;
    seenVk[p.virtualKey] = seenHid[p.hidUsage] = true;
  }
  return true;
}

constexpr PairList kList = makePairs();
static_assert(kList.added == kKeyCodePairCount, "the key code table holds 120 pairs");
constexpr auto kPairs = kList.pairs;
static_assert(columnsUnique(kPairs));
constexpr Lookup kHidToVk = makeLookup<true>(kPairs);
constexpr Lookup kVkToHid = makeLookup<false>(kPairs);

static_assert(kHidToVk[4] == 65 && kHidToVk[62] == 116 && kHidToVk[10] == 71);
static_assert(kVkToHid[100] == 92 && kVkToHid[240] == 240 && kVkToHid[7] == 7);

}  // namespace

const std::array<KeyCodePair, kKeyCodePairCount> kKeyCodePairs = kPairs;

uint8_t hidToVirtualKey(uint8_t hidUsage) {
  return kHidToVk[hidUsage];
}
uint8_t virtualKeyToHid(uint8_t virtualKey) {
  return kVkToHid[virtualKey];
}

}  // namespace qk5
