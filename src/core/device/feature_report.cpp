/*
 * Builds each command in one persistent buffer and sends it as a HID feature report. The public
 * operations differ only in the lambda they hand to send(), which takes the lock, stamps id and
 * command, runs the lambda and transmits through the link's current write handle.
 */
#include "core/device/feature_report.h"

#include <algorithm>
#include <string>

#include "core/base/trace.h"
#include "core/config/mouse_settings.h"
#include "core/device/device_link.h"

namespace qk5 {

using namespace report;

FeatureReport::FeatureReport(DeviceLink& link) : link_(link) {}

template <typename Fill>
bool FeatureReport::send(uint8_t command, Fill fill) {
  std::lock_guard lock(mutex_);
  buffer_[kIdByte] = kFeatureReportId;
  buffer_[kCommandByte] = command;
  fill(buffer_);
  // The local shared_ptr keeps the handle alive until sendFeature() returns, even if the link
  // drops its own copy meanwhile.
  const std::shared_ptr<HidHandle> handle = link_.writeHandle();
  const size_t length = std::min(link_.featureReportLength(), kBufferSize);
  // Stays -1 when nothing is sent, so a present handle with length 0 is traced as failed.
  int error = -1;
  if (handle && length > 0) error = handle->sendFeature(buffer_.data(), length);
  if (traceEnabled()) {
    // At least the command and its parameter bytes, even when less was sent.
    const size_t shown = std::min(std::max<size_t>(length, kParam5 + 1), kBufferSize);
    trace("device: feature %s (%zu bytes) -> %s", hexBytes(buffer_.data(), shown).c_str(), length,
          !handle      ? "no write handle"
          : error == 0 ? "sent"
                       : "failed");
  }
  return handle && length > 0 && error == 0;
}

bool FeatureReport::sendDpiLevel(uint8_t currentLevel, uint8_t level, uint8_t dpiCode,
                                 uint8_t enabledMask) {
  return send(kCmdDpiLevel, [&](ReportBuffer& b) {
    b[kParam0] = static_cast<uint8_t>(kCurrentLevelBase + currentLevel);
    // Code in the high nibble, 8 + level in the low one: dpiCode 3 with level 2 gives 48 + 8 + 2 =
    // 58 (0x3A). A level above 7 would carry into the code.
    b[kParam1] = static_cast<uint8_t>(dpiCode * 16 + kDpiLevelIndexBase + level);
    b[kParam2] = enabledMask;
  });
}

bool FeatureReport::sendReportRate(uint8_t rateCode) {
  return send(kCmdReportRate, [&](ReportBuffer& b) {
    b[kParam0] = rateCode;
    b[kParam1] = 0;
  });
}

bool FeatureReport::sendButtonMap(uint8_t physicalCode, uint8_t deviceFunction) {
  return send(kCmdButtonMap, [&](ReportBuffer& b) {
    b[kParam0] = physicalCode;
    b[kParam1] = deviceFunction;
  });
}

bool FeatureReport::sendWheelStatus(uint8_t wheelStatus) {
  return send(kCmdWheelStatus, [&](ReportBuffer& b) {
    b[kParam0] = wheelStatus;
    b[kParam1] = 0;
  });
}

bool FeatureReport::sendFireTime(int32_t fireTime) {
  const FireTimeBytes bytes = fireTimeBytes(fireTime);
  return send(kCmdFireTime, [&](ReportBuffer& b) {
    b[kParam0] = bytes.high;
    b[kParam1] = bytes.low;
    b[kParam2] = b[kParam3] = b[kParam4] = b[kParam5] = 0;
  });
}

bool FeatureReport::sendLed(uint8_t ledCode) {
  return send(kCmdLed, [&](ReportBuffer& b) {
    b[kParam0] = kLedPrefix;
    b[kParam1] = static_cast<uint8_t>(kLedCodeBase + ledCode);
  });
}

bool FeatureReport::sendKeys(const KeySlots& slots) {
  return send(kCmdKeys,
              [&](ReportBuffer& b) { std::copy(slots.begin(), slots.end(), b.begin() + kParam0); });
}

bool FeatureReport::sendMouseButtons(uint8_t buttons) {
  // Byte 2 is not written, so right after sendLed() it still carries kLedPrefix.
  return send(kCmdMouseButtons, [&](ReportBuffer& b) { b[kParam1] = buttons; });
}

bool FeatureReport::sendConsumerKey(uint16_t usage) {
  return send(kCmdConsumerKey, [&](ReportBuffer& b) {
    // High byte first: usage 0x1234 goes out as 0x12, 0x34.
    b[kParam0] = static_cast<uint8_t>(usage >> 8);
    b[kParam1] = static_cast<uint8_t>(usage & 0xFF);
  });
}

bool FeatureReport::sendHostExit() {
  return send(kCmdHostExit, [&](ReportBuffer& b) { b[kParam0] = b[kParam1] = 0; });
}

// Shows the last command even if it never reached the device, because send() fills the buffer
// before it asks for a handle.
ReportBuffer FeatureReport::bytes() const {
  std::lock_guard lock(mutex_);
  return buffer_;
}

}  // namespace qk5
