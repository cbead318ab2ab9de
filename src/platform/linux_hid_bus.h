// HID bus over the kernel's hidraw nodes. Nodes are found in sysfs
// (<sysfsRoot>/hidrawN/device/{uevent,report_descriptor}) and opened as
// <devDir>/hidrawN; both folders are parameters so tests can stand in for them.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/host_hid_bus.h"

struct udev;
struct udev_monitor;

namespace qk5 {

// Fields of a hidraw node's sysfs uevent file that discovery uses.
struct HidUevent {
  uint16_t bus = 0;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string name;
};
// Parses the HID_ID=BBBB:VVVVVVVV:PPPPPPPP and HID_NAME lines; nothing when
// HID_ID is missing or malformed.
std::optional<HidUevent> parseHidUevent(const std::string& text);

class LinuxHidBus : public HostHidBus {
 public:
  explicit LinuxHidBus(std::string sysfsRoot = "/sys/class/hidraw", std::string devDir = "/dev");
  ~LinuxHidBus() override;

  std::vector<HidNodeInfo> list() override;
  HidOpenResult open(const std::string& path, HidAccess access) override;
  bool watchChanges(std::function<void(const HidChange&)> callback) override;

  int changeFd() const override;
  void dispatchChanges() override;
  std::string description() const override { return "hidraw bus"; }

  // Which netlink source the monitor listens to: "udev" when a udev daemon
  // runs (its control socket exists), "kernel" otherwise.
  static const char* monitorSource(const std::string& udevControl = "/run/udev/control");

 private:
  std::string sysfsRoot_;
  std::string devDir_;
  std::function<void(const HidChange&)> callback_;
  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
};

// Opens one hidraw-like node (a character device, or a FUSE file in tests).
// Reads block in poll() on the node and on an eventfd that cancelRead()
// signals, so a shutdown never waits for the mouse.
HidOpenResult openHidrawNode(const std::string& path, HidAccess access);

}  // namespace qk5
