/*
 * Finds, opens and watches hidraw nodes. list() takes the ids and report descriptor of each node
 * from sysfs without opening the device, and open() turns a node's path into a non-blocking handle
 * for one direction. The handle pairs the device with an eventfd, so cancelRead() on another
 * thread can end a readInput() that waits. watchChanges() starts a udev monitor; the host then
 * watches changeFd() and calls dispatchChanges(), which runs the callback on the calling thread.
 */
#include "platform/linux_hid_bus.h"

#include <errno.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/base/trace.h"

namespace qk5 {

namespace {

constexpr const char* kNodePrefix = "hidraw";
constexpr std::size_t kMaxDescriptor = HID_MAX_DESCRIPTOR_SIZE;  // 4096, the kernel's limit
constexpr std::size_t kMaxFeature = 16383;                       // the ioctl size field's limit

// Nothing only when the file cannot be opened; an empty file gives an empty string, and content
// beyond `limit` is cut off without notice. The size is taken from the bytes read, as the size
// sysfs reports for a file need not be that of its content.
std::optional<std::string> readSmallFile(const std::filesystem::path& p, std::size_t limit) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// "hidraw12" -> 12; nothing for other names.
std::optional<unsigned long> nodeNumber(const std::string& name) {
  if (name.rfind(kNodePrefix, 0) != 0) return std::nullopt;
  const std::string digits = name.substr(std::strlen(kNodePrefix));
  // Nine digits at most keep std::stoul from overflowing, and the digit check keeps it from
  // throwing.
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoul(digits);
}

std::optional<uint32_t> parseHex(const std::string& s) {
  // Eight hex digits fill 32 bits exactly, so the shift below never loses one. "1A" gives 1, then
  // 1 << 4 | 10 = 26.
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

// Owns both descriptors and closes them when destroyed, so a reader must keep its reference until
// readInput() has returned.
class HidrawHandle : public HidHandle {
 public:
  HidrawHandle(int fd, int cancelFd) : fd_(fd), cancelFd_(cancelFd) {}
  ~HidrawHandle() override {
    ::close(fd_);
    ::close(cancelFd_);
  }

  int sendFeature(const uint8_t* data, size_t length) override {
    // The kernel takes the first byte as the report number, hence at least one byte. A length
    // above 16383 would not fit the 14 bits the ioctl request has for it. The result is an errno
    // value, 0 for success.
    if (length < 1 || length > kMaxFeature) return EINVAL;
    // The ioctl may write the buffer back: hand it a copy.
    std::vector<uint8_t> buffer(data, data + length);
    if (::ioctl(fd_, HIDIOCSFEATURE(length), buffer.data()) < 0) return errno;
    return 0;
  }

  HidReadResult readInput(uint8_t* buffer, size_t capacity) override {
    for (;;) {
      // Waits without a time limit; only input, loss of the device, cancelRead() or an error ends
      // it.
      pollfd fds[2] = {{fd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) return {HidReadStatus::kError, 0, EINTR};
        return {HidReadStatus::kError, 0, errno};
      }
      // Looked at before the device, so a cancelled read ends even while input keeps coming.
      if (fds[1].revents & POLLIN) return {HidReadStatus::kCancelled, 0, 0};
      if (fds[0].revents & POLLIN) {
        ssize_t n = ::read(fd_, buffer, capacity);
        if (n > 0) return {HidReadStatus::kOk, static_cast<size_t>(n), 0};
        if (n < 0 && errno == EAGAIN) continue;  // another reader took it
        if (n < 0 && errno == EINTR) return {HidReadStatus::kError, 0, EINTR};
        // A read of 0 bytes sets no errno, so it is reported as EIO.
        return {HidReadStatus::kGone, 0, n < 0 ? errno : EIO};
      }
      // Tested after POLLIN, so input that can still be read is handed over before the loss is
      // reported.
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return {HidReadStatus::kGone, 0, EIO};
    }
  }

  void cancelRead() override {
    // The counter is never read back, so every later read is cancelled too.
    const uint64_t one = 1;
    // The result can be ignored: a full counter refuses the write, but then the descriptor is
    // readable already and the read is cancelled all the same.
    [[maybe_unused]] ssize_t n = ::write(cancelFd_, &one, sizeof one);
  }

 private:
  const int fd_;
  const int cancelFd_;
};

}  // namespace

// The first valid HID_ID wins and malformed ones are passed over, while the last HID_NAME wins,
// wherever it stands. "HID_ID=0003:00001234:0000ABCD" gives bus 3, vendor 0x1234 and product
// 0xABCD; without a valid HID_ID the result is empty even when a name was found.
std::optional<HidUevent> parseHidUevent(const std::string& text) {
  std::optional<HidUevent> result;
  std::string name;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("HID_NAME=", 0) == 0) name = line.substr(9);
    if (line.rfind("HID_ID=", 0) != 0 || result) continue;
    const std::string id = line.substr(7);
    const auto c1 = id.find(':');
    const auto c2 = c1 == std::string::npos ? c1 : id.find(':', c1 + 1);
    if (c2 == std::string::npos) continue;
    auto bus = parseHex(id.substr(0, c1));
    auto vendor = parseHex(id.substr(c1 + 1, c2 - c1 - 1));
    auto product = parseHex(id.substr(c2 + 1));
    // The fields may be eight digits wide but are stored in 16 bits, so larger values are refused
    // rather than cut down by the casts.
    if (!bus || !vendor || !product || *bus > 0xFFFF || *vendor > 0xFFFF || *product > 0xFFFF)
      continue;
    result = HidUevent{static_cast<uint16_t>(*bus),
                       static_cast<uint16_t>(*vendor),
                       static_cast<uint16_t>(*product),
                       {}};
  }
  if (result) result->name = name;
  return result;
}

HidOpenResult openHidrawNode(const std::string& path, HidAccess access) {
  const int mode = access == HidAccess::kRead ? O_RDONLY : O_WRONLY;
  int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {nullptr, errno};
  int cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (cancelFd < 0) {
    // Saved first, because close() may overwrite errno.
    int e = errno;
    ::close(fd);
    return {nullptr, e};
  }
  return {std::make_shared<HidrawHandle>(fd, cancelFd), 0};
}

LinuxHidBus::LinuxHidBus(std::string sysfsRoot, std::string devDir)
    : sysfsRoot_(std::move(sysfsRoot)), devDir_(std::move(devDir)) {}

LinuxHidBus::~LinuxHidBus() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

std::vector<HidNodeInfo> LinuxHidBus::list() {
  namespace fs = std::filesystem;
  std::vector<std::pair<unsigned long, std::string>> names;
  std::error_code ec;
  // The error_code forms do not throw: a missing sysfs folder gives an empty list, and an error on
  // the way keeps the names found so far.
  for (fs::directory_iterator it(sysfsRoot_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (auto n = nodeNumber(name)) names.emplace_back(*n, name);
  }
  // Sorted by number, so hidraw2 comes before hidraw10, which a sort by name would reverse.
  std::sort(names.begin(), names.end());

  std::vector<HidNodeInfo> nodes;
  for (const auto& [number, name] : names) {
    const fs::path device = fs::path(sysfsRoot_) / name / "device";
    auto uevent = readSmallFile(device / "uevent", 64 * 1024);
    auto parsed = uevent ? parseHidUevent(*uevent) : std::nullopt;
    if (!parsed) {
      trace("hidraw: %s has no usable HID_ID, skipped", name.c_str());
      continue;
    }
    auto descriptor = readSmallFile(device / "report_descriptor", kMaxDescriptor);
    HidNodeInfo info;
    info.path = devDir_ + "/" + name;
    info.vendorId = parsed->vendorId;
    info.productId = parsed->productId;
    // A node whose descriptor cannot be read is still listed, with an empty one.
    if (descriptor) info.reportDescriptor.assign(descriptor->begin(), descriptor->end());
    trace("hidraw: %s %04x:%04x \"%s\" descriptor %zu bytes", info.path.c_str(), info.vendorId,
          info.productId, parsed->name.c_str(), info.reportDescriptor.size());
    nodes.push_back(std::move(info));
  }
  return nodes;
}

HidOpenResult LinuxHidBus::open(const std::string& path, HidAccess access) {
  return openHidrawNode(path, access);
}

const char* LinuxHidBus::monitorSource(const std::string& udevControl) {
  // With udevd running, its events come after its rules have been applied, so the node's
  // permissions are set by then. Without it nobody sends "udev" events, and the kernel's own are
  // the ones to listen to.
  return ::access(udevControl.c_str(), F_OK) == 0 ? "udev" : "kernel";
}

bool LinuxHidBus::watchChanges(std::function<void(const HidChange&)> callback) {
  // Replaced even when the monitor already runs, so a second call only swaps the callback.
  callback_ = std::move(callback);
  if (monitor_) return true;
  udev_ = udev_new();
  if (!udev_) return false;
  const char* source = monitorSource();
  monitor_ = udev_monitor_new_from_netlink(udev_, source);
  if (!monitor_ ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    trace("hidraw: no %s monitor", source);
    if (monitor_) udev_monitor_unref(monitor_);
    // The other methods take a non-null monitor_ as one that is receiving, so it must not outlive
    // a failed setup.
    monitor_ = nullptr;
    return false;
  }
  trace("hidraw: watching changes through the %s source", source);
  return true;
}

int LinuxHidBus::changeFd() const {
  return monitor_ ? udev_monitor_get_fd(monitor_) : -1;
}

void LinuxHidBus::dispatchChanges() {
  if (!monitor_) return;
  // Takes events until none is left, so one wake-up of the host serves a whole burst.
  while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
    const char* action = udev_device_get_action(dev);
    const char* sysname = udev_device_get_sysname(dev);
    HidChange change;
    bool known = action && sysname;
    if (known && std::strcmp(action, "add") == 0)
      change.kind = HidChangeKind::kArrival;
    else if (known && std::strcmp(action, "remove") == 0)
      change.kind = HidChangeKind::kRemoval;
    else
      known = false;
    // The same path list() gives: the device folder plus the node's name.
    if (known) change.path = devDir_ + "/" + sysname;
    // action and sysname belong to dev, so they must not be used after this; change.path holds its
    // own copy. Actions other than add and remove do not reach the callback.
    udev_device_unref(dev);
    if (known && callback_) callback_(change);
  }
}

}  // namespace qk5
