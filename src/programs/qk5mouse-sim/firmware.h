// The simulated mouse's firmware: applies each command that arrives as
// feature report 7 and keeps the resulting state, including the keys and
// buttons the host made it hold.
//
// Its command codes, byte positions and counts are written here again on
// purpose, not taken from src/core/device: an independent model of the mouse
// catches a wrong constant on the program's side instead of agreeing with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qk5::sim {

// Command codes of byte 1 of feature report 7.
enum Command : uint8_t {
  kCmdDpiLevel = 0x09,
  kCmdReportRate = 0x0A,
  kCmdButtonMap = 0x10,
  kCmdWheelStatus = 0x11,
  kCmdFireTime = 0x12,
  kCmdLed = 0x13,
  kCmdKeys = 0x15,
  kCmdMouseButtons = 0x16,
  kCmdConsumerKey = 0x17,
  kCmdHostExit = 0x20,
};

// Byte positions inside a feature report.
enum ReportByte : std::size_t {
  kByteId = 0,
  kByteCommand = 1,
  kByteParam0 = 2,
  kByteParam1 = 3,
  kByteParam2 = 4,
};

inline constexpr std::size_t kPhysicalButtons = 6;
inline constexpr std::size_t kDpiLevels = 4;
inline constexpr std::size_t kKeySlots = 6;
inline constexpr uint8_t kDpiCurrentLevelBase = 0x40;  // byte 2 of 0x09: 0x40 + current level
inline constexpr uint8_t kDpiLevelIndexBase = 8;       // low nibble of byte 3: 8 + level index
inline constexpr uint8_t kLedCodeBase = 0x10;          // byte 3 of 0x13: 0x10 + LED code
inline constexpr uint8_t kMouseButtonsReleased = 0xFF;

struct FirmwareState {
  std::array<uint8_t, kPhysicalButtons> buttonFunction{};  // device function per physical code 1..6
  uint8_t wheelStatus = 0;
  uint8_t dpiLevel = 0;
  std::array<uint8_t, kDpiLevels> dpiCode{};
  uint8_t dpiEnabledMask = 0;
  uint8_t ledCode = 0;
  uint16_t fireTime = 0;
  uint8_t reportRateCode = 0;
  std::array<uint8_t, kKeySlots> keys{};
  uint8_t mouseButtons = kMouseButtonsReleased;
  uint16_t consumerUsage = 0;
  unsigned hostExits = 0;
  unsigned commands = 0;  // commands applied
  unsigned ignored = 0;   // reports with another id, an unknown command or too short
};

class Firmware {
 public:
  // Applies one feature report (report id first). False when it was not a
  // command the firmware knows.
  bool apply(const std::vector<uint8_t>& report);
  // Power loss: held keys and buttons are let go; the configuration stays.
  void powerCycle();
  const FirmwareState& state() const { return state_; }
  // key=value lines, one per setting.
  std::string describe() const;

 private:
  FirmwareState state_;
};

}  // namespace qk5::sim
