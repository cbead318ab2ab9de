// The input listener: a thread that reads the mouse's input reports one at a
// time and turns button events into play and stop requests for the macro
// player. It starts nothing itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "core/device/hid_bus.h"
#include "core/device/play_requests.h"

namespace qk5 {

class DeviceLink;
class MacroStore;
struct MouseSettings;

class InputListener {
 public:
  InputListener(DeviceLink& link, PlayRequests& requests, MouseSettings& settings,
                const MacroStore& macros, Clock& clock = steadyClock(),
                ThreadPriority* priority = nullptr);
  ~InputListener();

  // The rules for one report as read (report id first). Reports shorter than
  // id, code and state, and reports with another id, change nothing.
  void handleReport(const uint8_t* data, size_t length);

  // Called on the listener thread once for every read handle whose device
  // went away (the read failed with "gone"). A host without change
  // notifications posts the removal to its main thread from here.
  void setGoneHandler(std::function<void()> handler);

  void start();
  // Wakes the thread (also out of a blocked read) and joins it.
  void stop();

  uint64_t reportsRead() const { return reportsRead_.load(std::memory_order_relaxed); }

 private:
  void run(std::stop_token stop);
  uint8_t repeatModeOf(uint8_t code) const;

  DeviceLink& link_;
  PlayRequests& requests_;
  MouseSettings& settings_;
  const MacroStore& macros_;
  Clock& clock_;
  ThreadPriority* priority_;
  std::function<void()> goneHandler_;
  std::atomic<uint64_t> reportsRead_{0};
  std::jthread thread_;
};

}  // namespace qk5
