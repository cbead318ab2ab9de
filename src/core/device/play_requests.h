// The four values the input listener hands to the macro player (a play
// request for one button event, a stop request, the requested event code and
// the level the mouse reported), plus the wake-up that lets the player sleep
// until a request arrives instead of polling.
#pragma once

#include <atomic>
#include <cstdint>

namespace qk5 {

struct PlayRequests {
  std::atomic<bool> playing{false};
  std::atomic<bool> stopRequest{false};
  std::atomic<uint8_t> requestedCode{0};
  std::atomic<uint8_t> reportedLevel{0};
  // Bumped (and notified) after `playing` is set and when the player must
  // stop, so a waiting player never misses either.
  std::atomic<uint32_t> wakeCount{0};

  void wakePlayer() {
    wakeCount.fetch_add(1, std::memory_order_release);
    wakeCount.notify_all();
  }
};

// Input report 6 from the read interface.
namespace input {
constexpr uint8_t kReportId = 6;
constexpr size_t kIdByte = 0;
constexpr size_t kCodeByte = 1;
constexpr size_t kStateByte = 2;
constexpr size_t kMinLength = 3;            // id, code, state
constexpr size_t kBufferSize = 256;         // never more than this is read
constexpr uint8_t kButtonEventBase = 0xF0;  // event code = 0xF0 + physical code
constexpr uint8_t kReleaseState = 0x80;
}  // namespace input

}  // namespace qk5
