// The connection to the mouse: finding it among the HID interfaces, opening
// its two vendor interfaces (input reports come from one, feature reports go
// to the other), and reacting to arrival and removal of its nodes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/language.h"
#include "core/base/product.h"
#include "core/device/hid_bus.h"
#include "core/device/report_descriptor.h"

namespace qk5 {

constexpr uint16_t kReadUsagePage = 0xFF00;   // input reports with id 6
constexpr uint16_t kWriteUsagePage = 0xFF01;  // feature reports with id 7
constexpr uint16_t kVendorUsage = 1;
constexpr size_t kMaxExaminedInterfaces = 100;

// One HID interface as the discovery sees it: a top-level collection of a node.
struct HidInterface {
  std::string path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  size_t collectionIndex = 0;  // which collection of the node
  HidCollectionCaps caps;
};

// Every (node, collection) pair of the bus in the bus's order. A node whose
// descriptor holds no collection still counts as one interface with empty
// capabilities, so it takes its place in the order.
std::vector<HidInterface> listInterfaces(HidBus& bus);

enum class DeviceRole { kRead, kWrite };

// A vendor interface of the mouse that could not be opened.
struct OpenFailure {
  DeviceRole role = DeviceRole::kRead;
  std::string path;
  int error = 0;  // errno value
};

// The text that tells the user which node could not be opened, why, and the
// udev rule that fixes it. language 0 is Chinese, anything else English (the
// VER_SEL convention). UTF-8.
std::string accessProblemMessage(const OpenFailure& failure, Language language);

class DeviceLink {
 public:
  explicit DeviceLink(HidBus& bus);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Discovery on the calling (main) thread: drops handles of an earlier run,
  // examines at most 100 interfaces in the bus's order, opens the read and
  // write interfaces of the mouse and stops once both were tried. Registers
  // for change notifications the first time a mouse interface is seen. True
  // only when both vendor interfaces were opened.
  bool enumerate();

  // Handler of the bus's change notifications (main thread). An arrival of
  // the stored path while not connected enumerates again; a removal of it
  // clears `connected` and calls the removal handler. Always true.
  bool onDeviceChange(const HidChange& change);

  // Whether a change concerns the mouse: its path equals devicePath, ignoring
  // ASCII letter case.
  bool isOurDevice(const std::string& path) const;

  // Called on the main thread when the mouse is removed; the host runs the
  // shutdown sequence there.
  void setRemovalHandler(std::function<void()> handler);

  bool connected() const { return connected_.load(std::memory_order_acquire); }
  // True when an interface of the mouse was found by the last enumeration.
  bool mouseSeen() const;
  std::string devicePath() const;
  std::vector<OpenFailure> openFailures() const;  // of the last enumeration
  HidCollectionCaps readCaps() const;
  HidCollectionCaps writeCaps() const;
  // Whether the notification registration was made (once per process life of
  // this object).
  bool watching() const { return watchRegistered_; }

  // Handles as published to the worker threads. Null when not (yet) open.
  std::shared_ptr<HidHandle> readHandle() const;
  std::shared_ptr<HidHandle> writeHandle() const;
  size_t inputReportLength() const { return inputLength_.load(std::memory_order_acquire); }
  size_t featureReportLength() const { return featureLength_.load(std::memory_order_acquire); }

  // Blocks until a read handle other than `notThis` is published, or `stop`
  // is requested (then null). Lets the listener wait without polling while
  // there is no mouse or its node has gone.
  std::shared_ptr<HidHandle> waitForReadHandle(const std::shared_ptr<HidHandle>& notThis,
                                               std::stop_token stop) const;

  // Drops both handles and wakes a reader blocked in the read handle.
  void close();

 private:
  void publish(std::shared_ptr<HidHandle> read, std::shared_ptr<HidHandle> write);

  HidBus& bus_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any handleChanged_;
  std::shared_ptr<HidHandle> readHandle_;
  std::shared_ptr<HidHandle> writeHandle_;
  HidCollectionCaps readCaps_;
  HidCollectionCaps writeCaps_;
  std::string devicePath_;
  std::vector<OpenFailure> failures_;
  bool mouseSeen_ = false;
  std::atomic<bool> connected_{false};
  std::atomic<size_t> inputLength_{0};
  std::atomic<size_t> featureLength_{0};
  bool watchRegistered_ = false;
  std::function<void()> removalHandler_;
};

}  // namespace qk5
