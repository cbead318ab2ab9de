#include "core/macro/key_codes.h"

#include "core/macro/macro_record.h"

namespace qk5 {

namespace {

// One row of the key table; another code of a key (for example the X server's
// keysym) is another column.
struct KeyRow {
  uint8_t hidUsage;
  uint8_t virtualKey;  // kNoVirtualKey: the macro files carry the HID value unchanged
  std::string_view name;
};
constexpr uint8_t kNoVirtualKey = 0;

// Every key value a macro step can name, in HID order. The names are those of
// the Windows virtual keys, except for the mouse buttons. MENU (HID 118) and
// the mouse buttons have no virtual key. HID 53 (grave accent) has no row:
// "`~" and its virtual key 192 sit on HID 50.
constexpr KeyRow kKeyTable[] = {
    // Letters and digits: the virtual key is the character's ASCII code.
    {4, 'A', "A"},
    {5, 'B', "B"},
    {6, 'C', "C"},
    {7, 'D', "D"},
    {8, 'E', "E"},
    {9, 'F', "F"},
    {10, 'G', "G"},
    {11, 'H', "H"},
    {12, 'I', "I"},
    {13, 'J', "J"},
    {14, 'K', "K"},
    {15, 'L', "L"},
    {16, 'M', "M"},
    {17, 'N', "N"},
    {18, 'O', "O"},
    {19, 'P', "P"},
    {20, 'Q', "Q"},
    {21, 'R', "R"},
    {22, 'S', "S"},
    {23, 'T', "T"},
    {24, 'U', "U"},
    {25, 'V', "V"},
    {26, 'W', "W"},
    {27, 'X', "X"},
    {28, 'Y', "Y"},
    {29, 'Z', "Z"},
    {30, '1', "1"},
    {31, '2', "2"},
    {32, '3', "3"},
    {33, '4', "4"},
    {34, '5', "5"},
    {35, '6', "6"},
    {36, '7', "7"},
    {37, '8', "8"},
    {38, '9', "9"},
    {39, '0', "0"},
    // Editing keys and punctuation.
    {40, 13, "RETURN"},
    {41, 27, "ESCAPE"},
    {42, 8, "BACK"},
    {43, 9, "TAB"},
    {44, 32, "SPACE"},
    {45, 189, "-"},
    {46, 187, "+"},
    {47, 219, "[{"},
    {48, 221, "]}"},
    {49, 220, "\\|"},
    {50, 192, "`~"},
    {51, 186, ";:"},
    {52, 222, " ' "},
    {54, 188, ","},
    {55, 190, "."},
    {56, 191, "/?"},
    {57, 20, "CAPITAL"},
    // F1 .. F12.
    {58, 112, "F1"},
    {59, 113, "F2"},
    {60, 114, "F3"},
    {61, 115, "F4"},
    {62, 116, "F5"},
    {63, 117, "F6"},
    {64, 118, "F7"},
    {65, 119, "F8"},
    {66, 120, "F9"},
    {67, 121, "F10"},
    {68, 122, "F11"},
    {69, 123, "F12"},
    // Navigation.
    {70, 44, "SNAPSHOT"},
    {71, 145, "SCROLL"},
    {72, 19, "PAUSE"},
    {73, 45, "INSERT"},
    {74, 36, "HOME"},
    {75, 33, "PRIOR"},
    {76, 46, "DELETE"},
    {77, 35, "END"},
    {78, 34, "NEXT"},
    {79, 39, "RIGHT"},
    {80, 37, "LEFT"},
    {81, 40, "DOWN"},
    {82, 38, "UP"},
    // Keypad (keypad Enter, HID 88, has no row).
    {83, 144, "NUMLOCK"},
    {84, 111, "DIVIDE"},
    {85, 106, "MULTIPLY"},
    {86, 109, "SUBTRACT"},
    {87, 107, "ADD"},
    {89, 97, "NUMPAD1"},
    {90, 98, "NUMPAD2"},
    {91, 99, "NUMPAD3"},
    {92, 100, "NUMPAD4"},
    {93, 101, "NUMPAD5"},
    {94, 102, "NUMPAD6"},
    {95, 103, "NUMPAD7"},
    {96, 104, "NUMPAD8"},
    {97, 105, "NUMPAD9"},
    {98, 96, "NUMPAD0"},
    {99, 110, "DECIMAL"},
    {101, 93, "APPS"},
    // F13 .. F24.
    {104, 124, "F13"},
    {105, 125, "F14"},
    {106, 126, "F15"},
    {107, 127, "F16"},
    {108, 128, "F17"},
    {109, 129, "F18"},
    {110, 130, "F19"},
    {111, 131, "F20"},
    {112, 132, "F21"},
    {113, 133, "F22"},
    {114, 134, "F23"},
    {115, 135, "F24"},
    // Rarer keys.
    {116, 43, "EXECUTE"},
    {117, 47, "HELP"},
    {118, kNoVirtualKey, "MENU"},
    {119, 41, "SELECT"},
    {156, 12, "CLEAR"},
    {159, 108, "SEPARATOR"},
    // Modifiers.
    {224, 162, "LCONTROL"},
    {225, 160, "LSHIFT"},
    {226, 164, "LMENU"},
    {227, 91, "LWIN"},
    {228, 163, "RCONTROL"},
    {229, 161, "RSHIFT"},
    {230, 165, "RMENU"},
    {231, 92, "RWIN"},
    // Mouse buttons.
    {kLeftButtonValue, kNoVirtualKey, "L-KEY"},
    {kRightButtonValue, kNoVirtualKey, "R-KEY"},
    {kMiddleButtonValue, kNoVirtualKey, "M-KEY"},
};

// Rows come in rising HID order, so no value has two rows; no virtual key
// stands in two rows, so the two conversions are inverse to each other.
constexpr bool wellFormed() {
  std::array<bool, 256> seenVk{};
  int previousHid = -1;
  for (const KeyRow& row : kKeyTable) {
    if (row.hidUsage <= previousHid || row.name.empty()) return false;
    previousHid = row.hidUsage;
    if (row.virtualKey == kNoVirtualKey) continue;
    if (seenVk[row.virtualKey]) return false;
    seenVk[row.virtualKey] = true;
  }
  return true;
}
static_assert(wellFormed());

constexpr std::size_t rowsWithVirtualKey() {
  std::size_t n = 0;
  for (const KeyRow& row : kKeyTable) n += row.virtualKey != kNoVirtualKey;
  return n;
}
static_assert(rowsWithVirtualKey() == kKeyCodePairCount);

constexpr std::array<KeyCodePair, kKeyCodePairCount> makePairs() {
  std::array<KeyCodePair, kKeyCodePairCount> pairs{};
  std::size_t n = 0;
  for (const KeyRow& row : kKeyTable) {
    if (row.virtualKey != kNoVirtualKey) pairs[n++] = {row.virtualKey, row.hidUsage};
  }
  return pairs;
}

using Lookup = std::array<uint8_t, 256>;

// from[value] = the other column's code for a value of the source column,
// the value itself otherwise.
template <bool kFromHid>
constexpr Lookup makeLookup() {
  Lookup map{};
  for (int v = 0; v < 256; ++v) map[v] = static_cast<uint8_t>(v);
  for (const KeyRow& row : kKeyTable) {
    if (row.virtualKey == kNoVirtualKey) continue;
    map[kFromHid ? row.hidUsage : row.virtualKey] = kFromHid ? row.virtualKey : row.hidUsage;
  }
  return map;
}

constexpr std::array<std::string_view, 256> makeNames() {
  std::array<std::string_view, 256> names{};
  for (const KeyRow& row : kKeyTable) names[row.hidUsage] = row.name;
  return names;
}

constexpr auto kPairs = makePairs();
constexpr Lookup kHidToVk = makeLookup<true>();
constexpr Lookup kVkToHid = makeLookup<false>();
constexpr auto kNames = makeNames();

static_assert(kHidToVk[4] == 65 && kHidToVk[62] == 116 && kHidToVk[10] == 71);
static_assert(kVkToHid[100] == 92 && kVkToHid[240] == 240 && kVkToHid[7] == 7);
static_assert(kHidToVk[118] == 118 && kNames[118] == "MENU" && kNames[53].empty());

}  // namespace

const std::array<KeyCodePair, kKeyCodePairCount> kKeyCodePairs = kPairs;

uint8_t hidToVirtualKey(uint8_t hidUsage) {
  return kHidToVk[hidUsage];
}
uint8_t virtualKeyToHid(uint8_t virtualKey) {
  return kVkToHid[virtualKey];
}
std::string_view keyTableName(uint8_t value) {
  return kNames[value];
}

}  // namespace qk5
