/*
 * Models the mouse's side of the feature reports: apply() decodes one report into state_, and
 * describe() prints that state as text. Reports that are too short, carry another id or hold an
 * unknown command only raise the ignored count. powerCycle() lets go of held input and leaves the
 * rest of the state alone.
 */
#include "programs/qk5mouse-sim/firmware.h"

#include <cstdio>

#include "programs/qk5mouse-sim/descriptors.h"

namespace qk5::sim {

namespace {
constexpr std::size_t kCommandLength = 4;  // id, command and two parameter bytes at least
}

bool Firmware::apply(const std::vector<uint8_t>& r) {
  if (r.size() < kCommandLength || r[kByteId] != kFeatureReportId) {
    ++state_.ignored;
    return false;
  }
  // Reads bytes past the end as 0, so a short report is still applied: a four-byte kCmdDpiLevel
  // report clears the enabled mask.
  auto at = [&](std::size_t i) -> uint8_t { return i < r.size() ? r[i] : 0; };
  const uint8_t p0 = at(kByteParam0);
  const uint8_t p1 = at(kByteParam1);
  switch (r[kByteCommand]) {
    case kCmdDpiLevel: {
      // With p0 = 0x42 and p1 = 0x39 the current level becomes 2, the index is 9 - 8 = 1, and
      // dpiCode[1] becomes 3.
      if ((p0 & 0xF0) == kDpiCurrentLevelBase) state_.dpiLevel = p0 & 0x0F;
      // Unsigned on purpose: a nibble below 8 wraps to a huge index, which the bound below
      // rejects.
      const unsigned index = (p1 & 0x0F) - kDpiLevelIndexBase;
      if (index < kDpiLevels) state_.dpiCode[index] = p1 >> 4;
      state_.dpiEnabledMask = at(kByteParam2) & 0x0F;
      break;
    }
    case kCmdReportRate:
      state_.reportRateCode = p0;
      break;
    case kCmdButtonMap:
      // Button codes count from 1, the array from 0; codes outside 1..6 change nothing but still
      // count as a command.
      if (p0 >= 1 && p0 <= kPhysicalButtons) state_.buttonFunction[p0 - 1] = p1;
      break;
    case kCmdWheelStatus:
      state_.wheelStatus = p0;
      break;
    case kCmdFireTime:
      // High byte first: 0x01 and 0x2C give 300.
      state_.fireTime = static_cast<uint16_t>(p0 << 8 | p1);
      break;
    case kCmdLed:
      state_.ledCode = static_cast<uint8_t>(p1 - kLedCodeBase);
      break;
    case kCmdKeys:
      for (std::size_t i = 0; i < kKeySlots; ++i) state_.keys[i] = at(kByteParam0 + i);
      break;
    case kCmdMouseButtons:
      state_.mouseButtons = p1;
      break;
    case kCmdConsumerKey:
      state_.consumerUsage = static_cast<uint16_t>(p0 << 8 | p1);
      break;
    case kCmdHostExit:
      ++state_.hostExits;
      break;
    default:
      ++state_.ignored;
      return false;
  }
  ++state_.commands;
  return true;
}

void Firmware::powerCycle() {
  // Zero means an empty key slot, whereas released mouse buttons are 0xFF.
  state_.keys = {};
  state_.mouseButtons = kMouseButtonsReleased;
}

std::string Firmware::describe() const {
  std::string out;
  char line[96];
  auto add = [&](const char* key, unsigned value) {
    std::snprintf(line, sizeof line, "%s=%u\n", key, value);
    out += line;
  };
  for (std::size_t i = 0; i < kPhysicalButtons; ++i) {
    std::snprintf(line, sizeof line, "button%zu=%u\n", i + 1, state_.buttonFunction[i]);
    out += line;
  }
  add("wheel_status", state_.wheelStatus);
  add("dpi_level", state_.dpiLevel);
  for (std::size_t i = 0; i < kDpiLevels; ++i) {
    std::snprintf(line, sizeof line, "dpi_code%zu=%u\n", i, state_.dpiCode[i]);
    out += line;
  }
  add("dpi_enabled_mask", state_.dpiEnabledMask);
  add("led_code", state_.ledCode);
  add("fire_time", state_.fireTime);
  add("report_rate_code", state_.reportRateCode);
  std::snprintf(line, sizeof line, "keys=%02x %02x %02x %02x %02x %02x\n", state_.keys[0],
                state_.keys[1], state_.keys[2], state_.keys[3], state_.keys[4], state_.keys[5]);
  out += line;
  std::snprintf(line, sizeof line, "mouse_buttons=%02x\n", state_.mouseButtons);
  out += line;
  std::snprintf(line, sizeof line, "consumer_usage=%04x\n", state_.consumerUsage);
  out += line;
  add("host_exits", state_.hostExits);
  add("commands", state_.commands);
  add("ignored", state_.ignored);
  return out;
}

}  // namespace qk5::sim
