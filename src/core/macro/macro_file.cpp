#include "core/macro/macro_file.h"

#include <algorithm>
#include <array>

#include "core/base/text.h"
#include "core/base/trace.h"
#include "core/config/ini_file.h"
#include "core/macro/key_codes.h"

namespace qk5 {

namespace {

// Group numbers of the record value.
constexpr std::size_t kGroupName = 0;  // 40 groups: the name's bytes, low byte first
constexpr std::size_t kGroupRepeatMode = 40;
constexpr std::size_t kGroupRepeatCountLow = 41;
constexpr std::size_t kGroupRepeatCountHigh = 42;
constexpr std::size_t kGroupStepCount = 43;
constexpr std::size_t kGroupFirstStep = 44;
constexpr std::size_t kGroupsPerStep = 4;
// Place of each part within a step's four groups.
constexpr std::size_t kStepValue = 0;
constexpr std::size_t kStepType = 1;
constexpr std::size_t kStepDelayLow = 2;
constexpr std::size_t kStepDelayHigh = 3;

constexpr std::size_t kGroupCount = kMacroRecordBytes;
static_assert(kGroupFirstStep + kGroupsPerStep * kMacroStepSlots == kGroupCount);
static_assert(kGroupName + 2 * kMacroNameUnits == kGroupRepeatMode);

uint8_t lowByte(unsigned v) {
  return static_cast<uint8_t>(v & 0xFF);
}
uint8_t highByte(unsigned v) {
  return static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The record's bytes in file order, key values in virtual-key form.
std::array<uint8_t, kGroupCount> fileBytes(const MacroRecord& r) {
  std::array<uint8_t, kGroupCount> b{};
  for (std::size_t k = 0; k < kMacroNameUnits; ++k) {
    b[kGroupName + 2 * k] = lowByte(r.name[k]);
    b[kGroupName + 2 * k + 1] = highByte(r.name[k]);
  }
  b[kGroupRepeatMode] = r.repeatMode;
  b[kGroupRepeatCountLow] = lowByte(r.repeatCount);
  b[kGroupRepeatCountHigh] = highByte(r.repeatCount);
  b[kGroupStepCount] = r.stepCount;
  for (std::size_t s = 0; s < kMacroStepSlots; ++s) {
    const std::size_t g = kGroupFirstStep + kGroupsPerStep * s;
    b[g + kStepValue] = hidToVirtualKey(r.steps[s].value);
    b[g + kStepType] = r.steps[s].type;
    b[g + kStepDelayLow] = lowByte(r.delays[s]);
    b[g + kStepDelayHigh] = highByte(r.delays[s]);
  }
  return b;
}

MacroRecord recordFromFileBytes(const std::array<uint8_t, kGroupCount>& b) {
  MacroRecord r;
  for (std::size_t k = 0; k < kMacroNameUnits; ++k)
    r.name[k] = static_cast<char16_t>(b[kGroupName + 2 * k] | (b[kGroupName + 2 * k + 1] << 8));
  r.repeatMode = b[kGroupRepeatMode];
  r.repeatCount = static_cast<uint16_t>(b[kGroupRepeatCountLow] | (b[kGroupRepeatCountHigh] << 8));
  r.stepCount = b[kGroupStepCount];
  for (std::size_t s = 0; s < kMacroStepSlots; ++s) {
    const std::size_t g = kGroupFirstStep + kGroupsPerStep * s;
    r.steps[s].value = virtualKeyToHid(b[g + kStepValue]);
    r.steps[s].type = b[g + kStepType];
    r.delays[s] = static_cast<uint16_t>(b[g + kStepDelayLow] | (b[g + kStepDelayHigh] << 8));
  }
  return r;
}

std::vector<MacroRecord> readMacroFile(const std::filesystem::path& path, MacroFileRead& result) {
  auto iniGuard = ini::lock();
  const IniDocument document = IniDocument::load(path);
  iniGuard.unlock();
  if (document.failed()) {
    result.existed = true;
    result.read = Result::failure(document.problem(), path);
    trace("macro file %s: unreadable", path.string().c_str());
    return {};
  }
  result.existed = document.exists();
  if (!result.existed) {
    trace("macro file %s: missing", path.string().c_str());
    return {};
  }
  std::vector<MacroRecord> set = readMacroSet(document);
  trace("macro file %s: read %zu macros", path.string().c_str(), set.size());
  return set;
}

// Puts what a file held into the first slots of `set`; the slots above keep
// what they held.
MacroFileRead fillSet(const std::filesystem::path& path, MacroStore& store,
                      MacroSet MacroContents::*which, bool selectLast) {
  MacroFileRead result;
  const std::vector<MacroRecord> records = readMacroFile(path, result);
  result.count = static_cast<int>(records.size());
  store.edit([&](MacroContents& m) {
    MacroSet& set = m.*which;
    for (int i = 0; i < result.count; ++i) set.at(i) = records[static_cast<std::size_t>(i)];
    set.count = static_cast<int16_t>(result.count);
    if (selectLast) m.currentMacro = result.count > 0 ? result.count - 1 : 0;
  });
  return result;
}

}  // namespace

std::u16string encodeRecordText(const MacroRecord& record) {
  std::u16string text;
  text.reserve(kRecordTextChars);
  for (uint8_t byte : fileBytes(record)) {
    text.push_back(static_cast<char16_t>(u'0' + byte / 100));
    text.push_back(static_cast<char16_t>(u'0' + byte / 10 % 10));
    text.push_back(static_cast<char16_t>(u'0' + byte % 10));
  }
  return text;
}

MacroRecord decodeRecordText(std::u16string_view text) {
  std::array<uint8_t, kGroupCount> bytes{};
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    const std::size_t at = g * kRecordGroupChars;
    if (at >= text.size()) break;  // the remaining groups stay 0
    const int32_t number = parseDecimal(text.substr(at, kRecordGroupChars));
    bytes[g] = static_cast<uint8_t>(static_cast<uint32_t>(number) & 0xFF);
  }
  return recordFromFileBytes(bytes);
}

std::vector<MacroRecord> readMacroSet(const IniDocument& document) {
  const int32_t declared =
      parseDecimal(document.get(kMacroSection, kMacroCountKey, kMacroCountBufferChars));
  // Only 12 macros fit the store; a negative count holds none.
  const int count = std::clamp<int32_t>(declared, 0, kMaxUserMacros);
  if (count != declared) trace("macroNum %d limited to %d", declared, count);
  std::vector<MacroRecord> set;
  set.reserve(count);
  for (int i = 0; i < count; ++i) {
    set.push_back(
        decodeRecordText(document.get(kMacroSection, decimalText(i), kRecordBufferChars)));
  }
  return set;
}

MacroFileRead readUserMacros(const std::filesystem::path& path, MacroStore& store) {
  return fillSet(path, store, &MacroContents::user, true);
}

MacroFileRead readConstMacros(const std::filesystem::path& path, MacroStore& store) {
  return fillSet(path, store, &MacroContents::constant, false);
}

Result writeUserMacros(const std::filesystem::path& path, const MacroStore& store) {
  return writeMacroSet(path, store.read([](const MacroContents& m) { return m.user; }));
}

int putMacroSet(IniDocument& document, const MacroSet& set) {
  const int count = std::clamp<int>(set.count, 0, kMaxUserMacros);
  document.set(kMacroSection, kMacroCountKey, decimalText(count));
  for (int i = 0; i < count; ++i)
    document.set(kMacroSection, decimalText(i), encodeRecordText(set.at(i)));
  return count;
}

Result writeMacroSet(const std::filesystem::path& path, const MacroSet& set) {
  const auto iniGuard = ini::lockFile(path);
  IniDocument document = IniDocument::load(path);
  const int count = putMacroSet(document, set);
  Result saved = document.save(path);
  trace("macro file %s: wrote %d macros%s", path.string().c_str(), count, saved ? "" : " (failed)");
  return saved;
}

}  // namespace qk5
