// Test doubles for the device ports: a HID bus with scripted nodes, handles
// that record feature reports and serve queued input reports, a clock that
// jumps to each deadline, and recorders for the host effects.
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/device/change_sink.h"
#include "core/device/hid_bus.h"
#include "support/temp_folder.h"

namespace qk5::test {

using Bytes = std::vector<uint8_t>;

// Descriptors of the mouse's vendor interfaces and of ordinary devices.
// Vendor input: page 0xFF00 usage 1, report 6 of 7 data bytes (8 with the id).
inline const Bytes kVendorInputDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85,
                                             0x06, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                             0x75, 0x08, 0x95, 0x07, 0x81, 0x02, 0xC0};
// Vendor feature: page 0xFF01 usage 1, feature report 7 of 7 data bytes.
inline const Bytes kVendorFeatureDescriptor = {0x06, 0x01, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85,
                                               0x07, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                               0x75, 0x08, 0x95, 0x07, 0xB1, 0x02, 0xC0};
// Boot mouse: 3 buttons + 5 padding bits, X, Y: 3 bytes, no report ids.
inline const Bytes kBootMouseDescriptor = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
    0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x03, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
    0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};

class FakeClock : public Clock {
 public:
  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool sleepUntil(TimePoint deadline, std::stop_token stop) override {
    std::lock_guard lock(mutex_);
    if (deadline > now_) now_ = deadline;
    ++sleeps_;
    return !stop.stop_requested();
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  // Milliseconds since the clock started.
  double elapsedMs() {
    std::lock_guard lock(mutex_);
    return std::chrono::duration<double, std::milli>(now_ - TimePoint{}).count();
  }
  size_t sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  TimePoint now_{};
  size_t sleeps_ = 0;
};

struct SentReport {
  Bytes bytes;
  double atMs = 0;  // clock time of the send
};

class FakeHandle : public HidHandle {
 public:
  explicit FakeHandle(Clock* clock = nullptr) : clock_(clock) {}

  int sendFeature(const uint8_t* data, size_t length) override {
    std::function<void(size_t)> hook;
    {
      std::lock_guard lock(mutex_);
      if (gone_) return ENODEV;
      double at = 0;
      if (clock_) {
        at = std::chrono::duration<double, std::milli>(clock_->now() - Clock::TimePoint{}).count();
      }
      sent_.push_back({Bytes(data, data + length), at});
      hook = onSend;
    }
    if (hook) hook(sentCount());
    return 0;
  }

  HidReadResult readInput(uint8_t* buffer, size_t capacity) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return cancelled_ || gone_ || !queue_.empty(); });
    if (cancelled_) return {HidReadStatus::kCancelled, 0, 0};
    if (queue_.empty()) return {HidReadStatus::kGone, 0, EIO};
    Bytes report = std::move(queue_.front());
    queue_.pop_front();
    const size_t n = std::min(capacity, report.size());
    std::copy_n(report.begin(), n, buffer);
    ++served_;
    changed_.notify_all();
    return {HidReadStatus::kOk, n, 0};
  }

  void cancelRead() override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }

  void queueInput(Bytes report) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(report));
    changed_.notify_all();
  }
  // Unplug: sends fail, and a read fails with "gone" once the queue is empty.
  void unplug() {
    std::lock_guard lock(mutex_);
    gone_ = true;
    changed_.notify_all();
  }
  // Waits until every queued report was taken.
  void waitDrained() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.empty(); });
  }
  std::vector<SentReport> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  size_t sentCount() {
    std::lock_guard lock(mutex_);
    return sent_.size();
  }
  bool cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  std::function<void(size_t sentSoFar)> onSend;  // set before use; runs outside the lock

 private:
  Clock* clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Bytes> queue_;
  std::vector<SentReport> sent_;
  size_t served_ = 0;
  bool cancelled_ = false;
  bool gone_ = false;
};

class FakeBus : public HidBus {
 public:
  explicit FakeBus(Clock* clock = nullptr) : clock_(clock) {}

  void addNode(std::string path, uint16_t vendor, uint16_t product, Bytes descriptor) {
    nodes.push_back({std::move(path), vendor, product, std::move(descriptor)});
  }
  // The mouse's two vendor interfaces, each on a node of its own.
  void addMouse(const std::string& prefix = "/dev/hidraw") {
    addNode(prefix + "1", 0x18F8, 0x1486, kBootMouseDescriptor);
    addNode(prefix + "2", 0x18F8, 0x1486, kVendorInputDescriptor);
    addNode(prefix + "3", 0x18F8, 0x1486, kVendorFeatureDescriptor);
  }

  std::vector<HidNodeInfo> list() override { return nodes; }

  HidOpenResult open(const std::string& path, HidAccess access) override {
    opens.push_back({path, access});
    if (auto e = openErrors.find(path); e != openErrors.end()) return {nullptr, e->second};
    auto handle = std::make_shared<FakeHandle>(clock_);
    (access == HidAccess::kRead ? lastRead : lastWrite) = handle;
    return {handle, 0};
  }

  bool watchChanges(std::function<void(const HidChange&)> callback) override {
    ++watchCalls;
    this->callback = std::move(callback);
    return true;
  }

  std::vector<HidNodeInfo> nodes;
  std::map<std::string, int> openErrors;
  std::vector<std::pair<std::string, HidAccess>> opens;
  std::shared_ptr<FakeHandle> lastRead, lastWrite;
  std::function<void(const HidChange&)> callback;
  int watchCalls = 0;

 private:
  Clock* clock_;
};

class FakeSystemSettings : public SystemSettings {
 public:
  std::optional<int> pointerSpeed() override {
    if (!readable) return std::nullopt;
    return speed;
  }
  bool setPointerSpeed(int value) override {
    speed = value;
    log.push_back("speed " + std::to_string(value));
    return true;
  }
  std::optional<int> wheelScrollLines() override {
    if (!readable) return std::nullopt;
    return lines;
  }
  bool setWheelScrollLines(int value) override {
    lines = value;
    log.push_back("lines " + std::to_string(value));
    return true;
  }
  bool readable = true;
  int speed = 7;
  int lines = 5;
  std::vector<std::string> log;
};

// Counts the "settings changed" notices of the player and the push.
class CountingSink final : public ChangeSink {
 public:
  void settingsChanged() override { ++count; }
  std::atomic<int> count{0};
};

class FakePointer : public PointerMover {
 public:
  void moveBy(int dx, int dy) override {
    std::lock_guard lock(mutex);
    moves.emplace_back(dx, dy);
  }
  std::mutex mutex;
  std::vector<std::pair<int, int>> moves;
};

class FakeLauncher : public ProgramLauncher {
 public:
  bool launch(HostProgram program) override {
    std::lock_guard lock(mutex);
    launched.push_back(program);
    return true;
  }
  std::mutex mutex;
  std::vector<HostProgram> launched;
};

}  // namespace qk5::test
