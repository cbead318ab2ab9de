#include "core/view/recorder.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/macro/key_codes.h"
#include "core/macro/macro_store.h"
#include "core/view/step_list_model.h"

namespace qk5 {

namespace {

// The Linux kernel's table of keyboard usages (index: HID usage id of page 7)
// to evdev key codes, as drivers/hid/hid-input.c has it (hid_keyboard[]);
// 0 where the kernel maps the usage to no key (KEY_UNKNOWN).
// clang-format off
constexpr uint8_t kHidToEvdev[256] = {
      0,   0,   0,   0,  30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,
     50,  49,  24,  25,  16,  19,  31,  20,  22,  47,  17,  45,  21,  44,   2,   3,
      4,   5,   6,   7,   8,   9,  10,  11,  28,   1,  14,  15,  57,  12,  13,  26,
     27,  43,  43,  39,  40,  41,  51,  52,  53,  58,  59,  60,  61,  62,  63,  64,
     65,  66,  67,  68,  87,  88,  99,  70, 119, 110, 102, 104, 111, 107, 109, 106,
    105, 108, 103,  69,  98,  55,  74,  78,  96,  79,  80,  81,  75,  76,  77,  71,
     72,  73,  82,  83,  86, 127, 116, 117, 183, 184, 185, 186, 187, 188, 189, 190,
    191, 192, 193, 194, 134, 138, 130, 132, 128, 129, 131, 137, 133, 135, 136, 113,
    115, 114,   0,   0,   0, 121,   0,  89,  93, 124,  92,  94,  95,   0,   0,   0,
    122, 123,  90,  91,  85,   0,   0,   0,   0,   0,   0,   0, 111,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0, 179, 180,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0, 111,   0,   0,   0,   0,   0,   0,   0,
     29,  42,  56, 125,  97,  54, 100, 126, 164, 166, 165, 163, 161, 115, 114, 113,
    150, 158, 159, 128, 136, 177, 178, 176, 142, 152, 173, 140,   0,   0,   0,   0,
};
// clang-format on

// Keys the key table names by another usage than the kernel's, so that they
// record as they do on Windows: the grave-accent key (KEY_GRAVE, usage 53)
// sits on usage 50 there, and keypad Enter (KEY_KPENTER, usage 88) records as
// Return (usage 40).
struct UsageAlias {
  uint8_t evdev;
  uint8_t usage;
};
constexpr UsageAlias kUsageAliases[] = {{41, 50}, {96, 40}};

using Lookup = std::array<uint8_t, 256>;

// evdev code -> HID usage: the kernel's table inverted, keeping the lowest
// usage where several map to one key, then the aliases.
constexpr Lookup makeEvdevToHid() {
  Lookup map{};
  for (int usage = 255; usage > 0; --usage) {
    if (kHidToEvdev[usage] != 0) map[kHidToEvdev[usage]] = static_cast<uint8_t>(usage);
  }
  for (const UsageAlias& alias : kUsageAliases) map[alias.evdev] = alias.usage;
  return map;
}
constexpr Lookup kEvdevToHid = makeEvdevToHid();
static_assert(kEvdevToHid[30] == 4 && kEvdevToHid[43] == 49 && kEvdevToHid[111] == 76);

// evdev code -> virtual key, joined through the key table's usages.
const Lookup& evdevToVirtualKeyTable() {
  static const Lookup table = [] {
    Lookup vkOfUsage{};
    for (const KeyCodePair& pair : kKeyCodePairs) vkOfUsage[pair.hidUsage] = pair.virtualKey;
    Lookup map{};
    for (std::size_t code = 0; code < map.size(); ++code) map[code] = vkOfUsage[kEvdevToHid[code]];
    return map;
  }();
  return table;
}

}  // namespace

Recorder::Recorder(MacroStore& store, MacroPageState& page, StepListModel& steps)
    : store_(store), page_(page), steps_(steps) {}

void Recorder::onRecordButton() {
  page_.focus = MacroPageFocus::StepList;
  if (page_.macroList.lines.empty()) return;
  if (recording()) {
    stopRecording();
  } else {
    startRecording(std::max(page_.macroList.selection, 0));
  }
}

void Recorder::startRecording(int32_t macro) {
  RecorderState& rec = page_.recorder;
  rec.recording = true;
  rec.heldKeyCount = 0;
  rec.heldKeys = {};
  // An event of an earlier recording is no repeat of one of this recording.
  rec.lastKeyMessage = RecorderState::KeyMessage::None;
  rec.lastKeyCode = 0;
  rec.recordMacro = macro;
  rec.recordedSteps = 0;
  page_.openEdit.reset();  // the macro's steps are about to go
  page_.pressLineCount = 0;
  page_.releaseLineCount = 0;
  const std::u16string name = page_.macroList.contains(macro)
                                  ? page_.macroList.lines[static_cast<std::size_t>(macro)]
                                  : std::u16string();
  store_.edit([&](MacroContents& m) {
    MacroRecord& record = m.user.at(macro);
    record = MacroRecord{};
    setName(record, name);
    m.currentMacro = macro;
    record.repeatMode = kRepeatOnce;
    record.repeatCount = 1;
    record.stepCount = 0;
  });
  page_.repeatField = {u"1", false};
  page_.stepList.clear();
}

void Recorder::stopRecording() {
  RecorderState& rec = page_.recorder;
  rec.recording = false;
  store_.edit([&](MacroContents& m) {
    m.user.at(rec.recordMacro).stepCount = static_cast<uint8_t>(rec.recordedSteps);
  });
}

uint16_t Recorder::elapsedSinceLastEvent(int32_t msOfDayUtc) {
  RecorderState& rec = page_.recorder;
  int64_t d = int64_t{msOfDayUtc} - rec.lastEventTime;
  rec.lastEventTime = msOfDayUtc;
  if (d < 0) d += kMillisecondsPerDay;  // midnight passed
  return static_cast<uint16_t>(std::clamp<int64_t>(d, 0, 65535));
}

KeyOutcome Recorder::onKey(uint8_t virtualKey, bool down, int32_t msOfDayUtc) {
  RecorderState& rec = page_.recorder;
  if (!rec.recording) return KeyOutcome::NotRecording;
  if (virtualKey == 0) return KeyOutcome::Dropped;
  const auto message = down ? RecorderState::KeyMessage::Down : RecorderState::KeyMessage::Up;
  const auto remember = [&] {
    rec.lastKeyMessage = message;
    rec.lastKeyCode = virtualKey;
  };
  if (message == rec.lastKeyMessage && virtualKey == rec.lastKeyCode) {
    return KeyOutcome::Repeated;
  }
  if (rec.recordedSteps >= kMaxRecordedSteps) {
    remember();
    return KeyOutcome::Dropped;
  }
  uint8_t type = 0;
  if (down) {
    if (page_.pressLineCount >= kMaxRecordedPresses) return KeyOutcome::Dropped;
    // A tenth key held at once is not recorded, so its release is not either
    // and the macro never leaves a key down that it did not press.
    if (rec.heldKeyCount >= RecorderState::kMaxHeldKeys) return KeyOutcome::Dropped;
    rec.heldKeys[static_cast<std::size_t>(rec.heldKeyCount++)] = virtualKey;
    type = kStepPress;
  } else {
    auto* const begin = rec.heldKeys.begin();
    auto* const end = begin + rec.heldKeyCount;
    auto* const held = std::find(begin, end, virtualKey);
    if (held == end) return KeyOutcome::Dropped;  // pressed before the recording began
    std::copy(held + 1, end, held);
    --rec.heldKeyCount;
    rec.heldKeys[static_cast<std::size_t>(rec.heldKeyCount)] = 0;
    type = kStepRelease;
  }
  const uint8_t value = virtualKeyToHid(virtualKey);
  const uint16_t elapsed = elapsedSinceLastEvent(msOfDayUtc);
  const int32_t step = rec.recordedSteps;
  store_.edit([&](MacroContents& m) {
    MacroRecord& record = m.user.at(rec.recordMacro);
    if (step > 0) record.delays[step - 1] = elapsed;
    const uint16_t delay = step > 0 ? kLastRecordedStepDelay : record.delays[step];
    setStep(record, static_cast<std::size_t>(step), {value, type, delay});
  });
  steps_.addStepLines(rec.recordMacro, step);
  rec.recordedSteps = step + 1;
  remember();
  return KeyOutcome::Recorded;
}

int32_t timeOfDayMsUtc() {
  using namespace std::chrono;
  const auto now = time_point_cast<milliseconds>(system_clock::now());
  const auto sinceMidnight = now - floor<days>(now);
  return static_cast<int32_t>(sinceMidnight.count());
}

uint8_t evdevToVirtualKey(uint32_t evdevCode) {
  return evdevCode < 256 ? evdevToVirtualKeyTable()[evdevCode] : uint8_t{0};
}

uint8_t x11KeycodeToVirtualKey(uint32_t keycode) {
  return keycode >= 8 ? evdevToVirtualKey(keycode - 8) : uint8_t{0};
}

}  // namespace qk5
