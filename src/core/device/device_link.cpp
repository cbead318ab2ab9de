/*
 * Finds the mouse among the bus's HID collections, opens its read and write interfaces and shares
 * the handles with other threads. A discovery run gathers its results in locals, then stores them
 * under one mutex, with the report lengths and the connected flag as atomics. Replacing the read
 * handle wakes threads waiting for a new one and cancels a read blocked on the old one. Bus
 * notifications lead back into discovery when the known path arrives, or to the removal handler
 * when it goes.
 */
#include "core/device/device_link.h"

#include <cerrno>
#include <utility>

#include "core/base/text.h"
#include "core/base/trace.h"

namespace qk5 {
namespace {

struct ErrorText {
  int error;
  const char* english;
  const char* chinese;
};

constexpr ErrorText kErrorTexts[] = {
    {EACCES, "permission denied", "权限不足"},
    {EPERM, "operation not permitted", "操作不允许"},
    {ENOENT, "no such file or directory", "文件或目录不存在"},
    {ENODEV, "no such device", "设备不存在"},
    {ENXIO, "no such device or address", "设备或地址不存在"},
    {EBUSY, "device or resource busy", "设备忙"},
    {EIO, "input/output error", "输入/输出错误"},
    {EMFILE, "too many open files", "打开的文件过多"},
};

// Searches the table in order; an errno without an entry still gives a text, so 22 becomes "error
// 22".
std::string reasonText(int error, bool english) {
  for (const ErrorText& t : kErrorTexts) {
    if (t.error == error) return english ? t.english : t.chinese;
  }
  return (english ? "error " : "错误 ") + std::to_string(error);
}

const char* roleName(DeviceRole role) {
  return role == DeviceRole::kRead ? "read" : "write";
}

}  // namespace

std::vector<HidInterface> listInterfaces(HidBus& bus) {
  std::vector<HidInterface> result;
  for (HidNodeInfo& node : bus.list()) {
    std::vector<HidCollectionCaps> collections = parseReportDescriptor(node.reportDescriptor);
    if (collections.empty()) collections.emplace_back();
    for (size_t i = 0; i < collections.size(); ++i) {
      // The path is copied because one node can yield several entries: three collections give
      // indices 0, 1 and 2 under the same path. Each collection is used once, so its capabilities
      // can be moved.
      result.push_back(
          HidInterface{node.path, node.vendorId, node.productId, i, std::move(collections[i])});
    }
  }
  return result;
}

std::string accessProblemMessage(const OpenFailure& failure, Language language) {
  const bool english = language == Language::English;
  // Both errno values mean that access was denied, which a udev rule can change; other errors get
  // the advice to plug the mouse in again.
  const bool permission = failure.error == EACCES || failure.error == EPERM;
  const std::string reason = reasonText(failure.error, english);
  std::string text;
  if (english) {
    text = "Cannot open the mouse's device node " + failure.path + ": " + reason + ".\n";
    if (permission) {
      text +=
          "To give your user access, put this line into a udev rule file (for example "
          "/etc/udev/rules.d/" +
          std::string(kUdevRuleFile) + "):\n";
      text += kUdevRule;
      text +=
          "\nthen run \"sudo udevadm control --reload && sudo udevadm trigger\" and plug the "
          "mouse in again.";
    } else {
      text += "Plug the mouse in again and restart the program.";
    }
  } else {
    text = "无法打开鼠标的设备节点 " + failure.path + "：" + reason + "。\n";
    if (permission) {
      text += "请把下面这一行写入 udev 规则文件（例如 /etc/udev/rules.d/" +
              std::string(kUdevRuleFile) + "）：\n";
      text += kUdevRule;
      text +=
          "\n然后运行 \"sudo udevadm control --reload && sudo udevadm trigger\"，"
          "并重新插入鼠标。";
    } else {
      text += "请重新插入鼠标，然后重新启动程序。";
    }
  }
  return text;
}

DeviceLink::DeviceLink(HidBus& bus) : bus_(bus) {}

DeviceLink::~DeviceLink() {
  close();
}

// Swaps both handles under one lock, then notifies and cancels after releasing it. oldRead keeps
// the previous handle alive until cancelRead has returned, even if no other thread holds it.
void DeviceLink::publish(std::shared_ptr<HidHandle> read, std::shared_ptr<HidHandle> write) {
  std::shared_ptr<HidHandle> oldRead;
  {
    std::lock_guard lock(mutex_);
    oldRead = std::exchange(readHandle_, std::move(read));
    writeHandle_ = std::move(write);
  }
  handleChanged_.notify_all();
  // A listener blocked on the old node must not keep reading it.
  if (oldRead && oldRead != readHandle()) oldRead->cancelRead();
}

// The handles go before the flag, so a thread that has just seen connected() true can still get a
// null handle and must check for it.
void DeviceLink::close() {
  publish(nullptr, nullptr);
  connected_.store(false, std::memory_order_release);
}

bool DeviceLink::enumerate() {
  close();
  HidCollectionCaps readCaps, writeCaps;
  std::shared_ptr<HidHandle> read, write;
  bool readTried = false, writeTried = false;
  bool seen = false;
  std::string path;
  std::vector<OpenFailure> failures;

  const std::vector<HidInterface> interfaces = listInterfaces(bus_);
  const size_t count = std::min(interfaces.size(), kMaxExaminedInterfaces);
  for (size_t index = 0; index < count; ++index) {
    const HidInterface& in = interfaces[index];
    if (traceEnabled()) {
      trace("device: interface %zu %s #%zu %04x:%04x page %04x usage %04x in %u feature %u", index,
            in.path.c_str(), in.collectionIndex, in.vendorId, in.productId, in.caps.usagePage,
            in.caps.usage, in.caps.inputReportByteLength, in.caps.featureReportByteLength);
    }
    if (in.vendorId == kMouseVendorId && in.productId == kMouseProductId) {
      seen = true;
      // The last matching interface examined decides the path that later arrivals and removals are
      // compared with.
      path = in.path;
      if (!watchRegistered_) {
        watchRegistered_ = true;  // once, whatever the answer
        const bool ok =
            bus_.watchChanges([this](const HidChange& change) { onDeviceChange(change); });
        trace("device: change notifications %s", ok ? "registered" : "unavailable");
      }
      // A failed open is recorded and yields null without ending the loop, so one run can report
      // failures for both roles.
      auto tryOpen = [&](DeviceRole role, HidAccess access) -> std::shared_ptr<HidHandle> {
        HidOpenResult opened = bus_.open(in.path, access);
        if (!opened.handle) {
          failures.push_back(OpenFailure{role, in.path, opened.error});
          trace("device: open %s for %s failed: errno %d", in.path.c_str(), roleName(role),
                opened.error);
        } else {
          trace("device: opened %s for %s", in.path.c_str(), roleName(role));
        }
        return std::move(opened.handle);
      };
      if (in.caps.usagePage == kReadUsagePage && in.caps.usage == kVendorUsage) {
        // The capabilities are kept even when the open below fails, so the report length is known
        // without a handle.
        readCaps = in.caps;
        read = tryOpen(DeviceRole::kRead, HidAccess::kRead);
        readTried = true;
      }
      if (in.caps.usagePage == kWriteUsagePage && in.caps.usage == kVendorUsage) {
        writeCaps = in.caps;
        write = tryOpen(DeviceRole::kWrite, HidAccess::kWrite);
        writeTried = true;
      }
    }
    // Counts attempts, not successes: after a failed open, the search does not go on for another
    // interface once both roles were tried.
    if (readTried && writeTried) break;
  }

  // Must be computed before the handles are moved into publish(), which leaves both locals null.
  const bool ok = read && write;
  {
    std::lock_guard lock(mutex_);
    readCaps_ = readCaps;
    writeCaps_ = writeCaps;
    devicePath_ = path;
    failures_ = std::move(failures);
    mouseSeen_ = seen;
  }
  // The lengths are stored before publish(), so a listener woken by the new handle already sees
  // its report length. connected_ follows last, once handles and lengths are in place.
  inputLength_.store(readCaps.inputReportByteLength, std::memory_order_release);
  featureLength_.store(writeCaps.featureReportByteLength, std::memory_order_release);
  publish(std::move(read), std::move(write));
  connected_.store(ok, std::memory_order_release);
  trace("device: enumerate -> %s", ok ? "connected" : "not connected");
  return ok;
}

bool DeviceLink::isOurDevice(const std::string& path) const {
  std::lock_guard lock(mutex_);
  // Without the empty check, a change with an empty path would match before any mouse was found.
  return !devicePath_.empty() && equalsIgnoreAsciiCase(path, devicePath_);
}

bool DeviceLink::onDeviceChange(const HidChange& change) {
  const bool ours = isOurDevice(change.path);
  trace("device: %s %s%s", change.kind == HidChangeKind::kArrival ? "arrival" : "removal",
        change.path.c_str(), ours ? " (the mouse)" : "");
  if (!ours) return true;
  if (change.kind == HidChangeKind::kArrival) {
    // Enumerating starts with close(), so an arrival while connected must not trigger it: that
    // would drop working handles.
    if (!connected()) enumerate();
  } else {
    // Only the flag is cleared here. devicePath_ stays, so when the same node arrives again it is
    // recognised and enumerated.
    connected_.store(false, std::memory_order_release);
    if (removalHandler_) removalHandler_();
  }
  return true;
}

void DeviceLink::setRemovalHandler(std::function<void()> handler) {
  // Not guarded by mutex_, so it must be set on the thread that delivers the changes.
  removalHandler_ = std::move(handler);
}

bool DeviceLink::mouseSeen() const {
  std::lock_guard lock(mutex_);
  return mouseSeen_;
}

std::string DeviceLink::devicePath() const {
  std::lock_guard lock(mutex_);
  return devicePath_;
}

std::vector<OpenFailure> DeviceLink::openFailures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

HidCollectionCaps DeviceLink::readCaps() const {
  std::lock_guard lock(mutex_);
  return readCaps_;
}

HidCollectionCaps DeviceLink::writeCaps() const {
  std::lock_guard lock(mutex_);
  return writeCaps_;
}

std::shared_ptr<HidHandle> DeviceLink::readHandle() const {
  std::lock_guard lock(mutex_);
  // The returned copy shares ownership, so a worker can finish with the handle after close() has
  // dropped it here.
  return readHandle_;
}

std::shared_ptr<HidHandle> DeviceLink::writeHandle() const {
  std::lock_guard lock(mutex_);
  return writeHandle_;
}

std::shared_ptr<HidHandle> DeviceLink::waitForReadHandle(const std::shared_ptr<HidHandle>& notThis,
                                                         std::stop_token stop) const {
  std::unique_lock lock(mutex_);
  // Passing the handle that just stopped working keeps the caller from getting it straight back;
  // null accepts whichever handle is open. The condition is checked again after each wake-up, so a
  // publish of null keeps waiting.
  handleChanged_.wait(lock, stop, [&] { return readHandle_ && readHandle_ != notThis; });
  // A stop request wins even when a new handle is ready.
  if (stop.stop_requested()) return nullptr;
  return readHandle_;
}

}  // namespace qk5
