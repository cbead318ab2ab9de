// The feature reports that carry every command to the mouse: one 256-byte
// buffer, report id 7, a command code and its parameters. Each command writes
// only the bytes of its layout; the others keep what the previous report left
// (the firmware has always seen them that way). Filling and sending are one
// step under one lock, because the main thread and the macro player share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qk5 {

class DeviceLink;

namespace report {
constexpr size_t kBufferSize = 256;
constexpr uint8_t kFeatureReportId = 7;
// Byte positions.
constexpr size_t kIdByte = 0;
constexpr size_t kCommandByte = 1;
constexpr size_t kParam0 = 2;  // first parameter byte
constexpr size_t kParam1 = 3;
constexpr size_t kParam2 = 4;
constexpr size_t kParam3 = 5;
constexpr size_t kParam4 = 6;
constexpr size_t kParam5 = 7;
constexpr size_t kKeySlotCount = 6;  // bytes 2..7 of the keys command

// Command codes.
constexpr uint8_t kCmdDpiLevel = 0x09;
constexpr uint8_t kCmdReportRate = 0x0A;
constexpr uint8_t kCmdButtonMap = 0x10;
constexpr uint8_t kCmdWheelStatus = 0x11;
constexpr uint8_t kCmdFireTime = 0x12;
constexpr uint8_t kCmdLed = 0x13;
constexpr uint8_t kCmdKeys = 0x15;
constexpr uint8_t kCmdMouseButtons = 0x16;
constexpr uint8_t kCmdConsumerKey = 0x17;
constexpr uint8_t kCmdHostExit = 0x20;

// Parameter encodings.
constexpr uint8_t kCurrentLevelBase = 0x40;  // DPI: byte 2 = 0x40 + current level
constexpr uint8_t kDpiLevelIndexBase = 8;    // DPI: low nibble = 8 + level index
constexpr uint8_t kLedPrefix = 0x7F;         // LED: byte 2
constexpr uint8_t kLedCodeBase = 0x10;       // LED: byte 3 = 0x10 + LED code
constexpr uint8_t kMouseButtonsUp = 0xFF;    // mouse-button byte with every button up
}  // namespace report

using KeySlots = std::array<uint8_t, report::kKeySlotCount>;
using ReportBuffer = std::array<uint8_t, report::kBufferSize>;

class FeatureReport {
 public:
  explicit FeatureReport(DeviceLink& link);

  // One operation per command. Each fills its bytes and sends the first N
  // bytes of the buffer, N being the write interface's feature report length
  // (at most 256). Without a write handle nothing is sent; a failed send is
  // lost silently (the result is for diagnostics and tests only).
  bool sendDpiLevel(uint8_t currentLevel, uint8_t level, uint8_t dpiCode, uint8_t enabledMask);
  bool sendReportRate(uint8_t rateCode);
  bool sendButtonMap(uint8_t physicalCode, uint8_t deviceFunction);
  bool sendWheelStatus(uint8_t wheelStatus);
  bool sendFireTime(int32_t fireTime);
  bool sendLed(uint8_t ledCode);
  bool sendKeys(const KeySlots& slots);
  bool sendMouseButtons(uint8_t buttons);
  bool sendConsumerKey(uint16_t usage);
  bool sendHostExit();

  ReportBuffer bytes() const;  // a copy of the buffer (tests)

 private:
  template <typename Fill>
  bool send(uint8_t command, Fill fill);

  DeviceLink& link_;
  mutable std::mutex mutex_;
  ReportBuffer buffer_{};
};

}  // namespace qk5
