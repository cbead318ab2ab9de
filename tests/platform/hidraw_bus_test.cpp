// The hidraw bus against a fake sysfs tree and FUSE files standing in for the
// device nodes: the real open, ioctl, blocking read, poll and unplug paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/device/device_link.h"
#include "fake_hidraw_fs.h"
#include "platform/linux_hid_bus.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Vendor input (page 0xFF00, report 6) and vendor feature (page 0xFF01,
// report 7) collections, each 7 data bytes.
const std::vector<uint8_t> kVendorInput = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85,
                                           0x06, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                           0x75, 0x08, 0x95, 0x07, 0x81, 0x02, 0xC0};
const std::vector<uint8_t> kVendorFeature = {0x06, 0x01, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85,
                                             0x07, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                             0x75, 0x08, 0x95, 0x07, 0xB1, 0x02, 0xC0};
const std::vector<uint8_t> kBootMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25,
    0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01,
    0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0};

// `a` is taken by value, so the shared descriptor constants stay as they are.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before
  // anything reads it.
  std::ofstream(p, std::ios::binary) << bytes;
}

// A sysfs hidraw class folder: hidrawN/device/{uevent,report_descriptor}.
void addSysfsNode(const fs::path& root, const std::string& name, const std::string& uevent,
                  const std::vector<uint8_t>& descriptor) {
  writeFile(root / name / "device" / "uevent", uevent);
  writeFile(root / name / "device" / "report_descriptor",
            std::string(descriptor.begin(), descriptor.end()));
}

// Ids are padded to eight hex digits: 0x18F8 and 0x1486 give "HID_ID=0003:000018F8:00001486". The
// text is cut at 127 characters, which the default name stays well below.
std::string ueventFor(uint16_t vendor, uint16_t product, const char* name = "Test Device") {
  char line[128];
  std::snprintf(line, sizeof line, "DRIVER=hid-generic\nHID_ID=0003:%08X:%08X\nHID_NAME=%s\n",
                vendor, product, name);
  return line;
}

// The second accepted row differs in bus number, lower-case digits and a CRLF ending. An id of
// 0001FFFF has to be refused, not shortened to FFFF.
TEST(HidUevent, ParsesIdsAndRejectsMalformedLines) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t vendor, product;
  } cases[] = {
      {"HID_ID=0003:000018F8:00001486\nHID_NAME=QK5\n", true, 0x18F8, 0x1486},
      {"HID_ID=0005:0000046d:0000b01a\r\n", true, 0x046D, 0xB01A},
      {"DRIVER=x\nHID_NAME=n\n", false, 0, 0},
      {"HID_ID=0003:000018F8\n", false, 0, 0},
      {"HID_ID=0003:0001FFFF:00001486\n", false, 0, 0},  // beyond 16 bits
      {"HID_ID=0003:zz:00001486\n", false, 0, 0},
      {"HID_ID=\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = parseHidUevent(c.text);
    // A fatal check, because the lines below dereference the result; rows that expect a failure
    // stop right after it.
    ASSERT_EQ(u.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(u->vendorId, c.vendor);
    EXPECT_EQ(u->productId, c.product);
  }
  // Ids need not be padded, and a name containing a space comes back whole.
  EXPECT_EQ(parseHidUevent("HID_ID=0003:1:2\nHID_NAME=Some Mouse\n")->name, "Some Mouse");
}

TEST(HidrawMonitor, SourceFollowsTheUdevControlSocket) {
  test::TempFolder temp;
  const fs::path& dir = temp.path();
  EXPECT_STREQ(LinuxHidBus::monitorSource((dir / "control").string()), "kernel");
  // An empty regular file is enough to switch the answer, so the choice rests on the path existing
  // and not on a connection to the socket.
  writeFile(dir / "control", "");
  EXPECT_STREQ(LinuxHidBus::monitorSource((dir / "control").string()), "udev");
}

TEST(HidrawMonitor, WatchingGivesADescriptorAndDispatchNeverBlocks) {
  LinuxHidBus bus("/nonexistent", "/dev");
  // There is no descriptor to poll until watchChanges() has succeeded.
  EXPECT_EQ(bus.changeFd(), -1);
  int calls = 0;
  if (!bus.watchChanges([&](const HidChange&) { ++calls; }))
    GTEST_SKIP() << "no netlink monitor here (" << LinuxHidBus::monitorSource() << " source)";
  EXPECT_GE(bus.changeFd(), 0);
  bus.dispatchChanges();  // nothing waiting: returns at once
  EXPECT_EQ(calls, 0);
}

// Six entries go in and three come out. Sorting by number gives 2, 3, 10, where sorting by text
// would put hidraw10 first.
TEST(HidrawList, OrdersByNodeNumberAndSkipsUnusableEntries) {
  test::TempFolder temp;
  const fs::path& dir = temp.path();
  fs::path sys = dir / "sys";
  addSysfsNode(sys, "hidraw10", ueventFor(0x18F8, 0x1486), kVendorFeature);
  addSysfsNode(sys, "hidraw2", ueventFor(0x1234, 0x5678), kBootMouse);
  addSysfsNode(sys, "hidraw0", "DRIVER=broken\n", kBootMouse);  // no HID_ID
  addSysfsNode(sys, "hidrawX", ueventFor(1, 2), kBootMouse);    // not a node name
  writeFile(sys / "notes", "x");
  addSysfsNode(sys, "hidraw3", ueventFor(0x18F8, 0x1486), {});  // empty descriptor still listed

  // The test creates no /nodes folder, so list() has to get its data from the sysfs tree and
  // merely form the node paths.
  LinuxHidBus bus(sys.string(), "/nodes");
  auto nodes = bus.list();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].path, "/nodes/hidraw2");
  EXPECT_EQ(nodes[0].vendorId, 0x1234);
  EXPECT_EQ(nodes[0].reportDescriptor, kBootMouse);
  EXPECT_EQ(nodes[1].path, "/nodes/hidraw3");
  EXPECT_TRUE(nodes[1].reportDescriptor.empty());
  EXPECT_EQ(nodes[2].path, "/nodes/hidraw10");
  EXPECT_EQ(nodes[2].productId, 0x1486);
  EXPECT_EQ(nodes[2].reportDescriptor, kVendorFeature);

  // A class folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(LinuxHidBus((dir / "absent").string(), "/dev").list().empty());
}

// A fake sysfs tree whose device folder is a FUSE mount of hidraw-like files.
class HidrawFuse : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    fuse_ = std::make_unique<test::FakeHidrawFs>();
    if (!fuse_->mount(dir_)) {
      // Copied before the reset, because why() returns a reference into the object that the reset
      // destroys.
      std::string why = fuse_->why();
      fuse_.reset();
      GTEST_SKIP() << "hidraw node tests need FUSE: " << why;
    }
  }
  void TearDown() override {
    // Unmounts while the temporary folder still exists, since that folder cannot be cleared with a
    // file system mounted inside it. Handles opened in the test body are already out of scope by
    // now.
    fuse_.reset();
  }

  // Enters the node on both sides: in the sysfs tree that list() reads and in the FUSE folder that
  // open() uses. With openError set, the node is still listed and just its open fails.
  void addNode(const std::string& name, uint16_t vendor, uint16_t product,
               const std::vector<uint8_t>& descriptor, int openError = 0) {
    addSysfsNode(dir_ / "sys", name, ueventFor(vendor, product), descriptor);
    test::FakeNode node;
    node.descriptor = descriptor;
    node.vendor = vendor;
    node.product = product;
    node.openError = openError;
    fuse_->addNode(name, std::move(node));
  }

  LinuxHidBus bus() { return LinuxHidBus((dir_ / "sys").string(), fuse_->mountPoint().string()); }
  std::string node(const std::string& name) { return (fuse_->mountPoint() / name).string(); }

  test::TempFolder temp_;
  fs::path dir_;
  std::unique_ptr<test::FakeHidrawFs> fuse_;
};

// Makes the system calls directly, without LinuxHidBus in between, so a failure here points to the
// FUSE side and not to the bus.
TEST_F(HidrawFuse, RawIoctlsReachTheNode) {
  addNode("hidraw0", 0x18F8, 0x1486, kVendorInput);
  int fd = ::open(node("hidraw0").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  hidraw_devinfo info{};
  ASSERT_EQ(::ioctl(fd, HIDIOCGRAWINFO, &info), 0);
  // The kernel structure holds signed 16-bit ids; the cast restores those above 0x7FFF, which
  // would otherwise compare as negative.
  EXPECT_EQ(static_cast<uint16_t>(info.vendor), 0x18F8);
  EXPECT_EQ(static_cast<uint16_t>(info.product), 0x1486);
  int size = 0;
  ASSERT_EQ(::ioctl(fd, HIDIOCGRDESCSIZE, &size), 0);
  EXPECT_EQ(size, static_cast<int>(kVendorInput.size()));
  ::close(fd);
}

TEST_F(HidrawFuse, SendsFeatureReportsWithTheirExactLength) {
  addNode("hidraw1", 0x18F8, 0x1486, kVendorFeature);
  auto b = bus();
  auto opened = b.open(node("hidraw1"), HidAccess::kWrite);
  ASSERT_TRUE(opened.handle) << opened.error;
  const uint8_t report[8] = {0x07, 0x10, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(opened.handle->sendFeature(report, sizeof report), 0);
  // The last four bytes are not zero, so a payload that was cut short or padded with zeros would
  // show up in the comparison below.
  const uint8_t exitReport[8] = {0x07, 0x20, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(opened.handle->sendFeature(exitReport, sizeof exitReport), 0);
  auto sent = fuse_->features("hidraw1");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::vector<uint8_t>(report, report + 8));
  EXPECT_EQ(sent[1], std::vector<uint8_t>(exitReport, exitReport + 8));
  // The size here comes from the request number itself, so this checks the length the bus asked
  // for as well as the bytes that arrived.
  EXPECT_EQ(fuse_->featureIoctlSizes("hidraw1"), (std::vector<unsigned>{8, 8}));
  // A report of the id alone is refused, as by the kernel.
  EXPECT_NE(opened.handle->sendFeature(report, 1), 0);
}

TEST_F(HidrawFuse, BlockingReadReturnsOneReportAtATime) {
  addNode("hidraw0", 0x18F8, 0x1486, kVendorInput);
  auto b = bus();
  auto opened = b.open(node("hidraw0"), HidAccess::kRead);
  ASSERT_TRUE(opened.handle);
  auto handle = opened.handle;
  // The launch policy forces a separate thread; a deferred call would not start reading until
  // get().
  auto pending = std::async(std::launch::async, [&] {
    uint8_t buf[256];
    auto r = handle->readInput(buf, sizeof buf);
    return std::make_pair(r, std::vector<uint8_t>(buf, buf + r.length));
  });
  // With no report queued, running into the timeout is the expected result and shows that the read
  // is waiting.
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout) << "read did not block";
  // The two reports differ in their third byte, 0x00 against 0x80, which tells below which of them
  // a read returned.
  fuse_->pushInput("hidraw0", {0x06, 0xF1, 0x00, 0, 0, 0, 0, 0});
  fuse_->pushInput("hidraw0", {0x06, 0xF1, 0x80, 0, 0, 0, 0, 0});
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  auto [result, bytes] = pending.get();
  EXPECT_EQ(result.status, HidReadStatus::kOk);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x06, 0xF1, 0x00, 0, 0, 0, 0, 0}));
  // The second report is still queued; a small buffer cuts it.
  uint8_t small[3];
  // Three of the eight bytes fit; the last of them being 0x80 proves that this is the second
  // report and not the rest of the first.
  auto second = handle->readInput(small, sizeof small);
  EXPECT_EQ(second.status, HidReadStatus::kOk);
  EXPECT_EQ(second.length, 3u);
  EXPECT_EQ(small[2], 0x80);
}

TEST_F(HidrawFuse, CancelReleasesABlockedReaderForGood) {
  addNode("hidraw0", 0x18F8, 0x1486, kVendorInput);
  auto b = bus();
  auto handle = b.open(node("hidraw0"), HidAccess::kRead).handle;
  ASSERT_TRUE(handle);
  auto pending = std::async(std::launch::async, [&] {
    uint8_t buf[16];
    return handle->readInput(buf, sizeof buf).status;
  });
  // Gives the other thread time to enter the read, so that the cancellation meets a blocked
  // reader.
  std::this_thread::sleep_for(50ms);
  handle->cancelRead();
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pending.get(), HidReadStatus::kCancelled);
  // A report is available now, yet the next read must still say cancelled: the cancellation
  // belongs to the handle and is not used up by the read it ended.
  fuse_->pushInput("hidraw0", {0x06, 0xF2, 0x00});
  uint8_t buf[16];
  EXPECT_EQ(handle->readInput(buf, sizeof buf).status, HidReadStatus::kCancelled);
}

TEST_F(HidrawFuse, UnplugEndsABlockedReadAndLaterSends) {
  addNode("hidraw0", 0x18F8, 0x1486, concat(kVendorInput, kVendorFeature));
  auto b = bus();
  // One handle blocks in a read while the other is kept for sending, so the unplug is seen from
  // both sides of the same node.
  auto reader = b.open(node("hidraw0"), HidAccess::kRead).handle;
  auto writer = b.open(node("hidraw0"), HidAccess::kWrite).handle;
  ASSERT_TRUE(reader && writer);
  auto pending = std::async(std::launch::async, [&] {
    uint8_t buf[16];
    return reader->readInput(buf, sizeof buf);
  });
  std::this_thread::sleep_for(50ms);
  fuse_->unplug("hidraw0");
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  auto r = pending.get();
  // A node that has vanished is reported differently from a cancelled read, so a caller can tell
  // the two endings apart.
  EXPECT_EQ(r.status, HidReadStatus::kGone);
  const uint8_t report[8] = {0x07, 0x20};
  // Failures come back as a positive errno; the unplugged node answers the ioctl with ENODEV.
  EXPECT_EQ(writer->sendFeature(report, sizeof report), ENODEV);
}

// hidraw0 exists but its open is set to fail with EACCES, while hidraw9 was never added, so
// looking it up gives ENOENT. Both leave the handle empty, and the error alone tells them apart.
TEST_F(HidrawFuse, OpenFailuresCarryTheirReason) {
  addNode("hidraw0", 0x18F8, 0x1486, kVendorInput, EACCES);
  auto b = bus();
  auto denied = b.open(node("hidraw0"), HidAccess::kRead);
  EXPECT_FALSE(denied.handle);
  EXPECT_EQ(denied.error, EACCES);
  auto missing = b.open(node("hidraw9"), HidAccess::kRead);
  EXPECT_FALSE(missing.handle);
  EXPECT_EQ(missing.error, ENOENT);
}

// Discovery end to end over hidraw: another vendor's node, a mouse node with
// a boot mouse, and a mouse node carrying both vendor collections.
TEST_F(HidrawFuse, DeviceLinkFindsBothVendorCollectionsOfOneNode) {
  addNode("hidraw0", 0x1234, 0x5678, kBootMouse);
  addNode("hidraw1", 0x18F8, 0x1486, kBootMouse);
  addNode("hidraw2", 0x18F8, 0x1486, concat(kVendorInput, kVendorFeature));
  auto b = bus();
  DeviceLink link(b);
  ASSERT_TRUE(link.enumerate());
  // hidraw1 has the right ids and comes earlier, so a link that settled for the ids without
  // looking at the descriptors would stop there.
  EXPECT_EQ(link.devicePath(), node("hidraw2"));
  // Seven data bytes plus the report id in front make 8, for both kinds of report.
  EXPECT_EQ(link.inputReportLength(), 8u);
  EXPECT_EQ(link.featureReportLength(), 8u);
  // The four bytes not given are zero, and all eight are sent.
  const uint8_t report[8] = {0x07, 0x13, 0x7F, 0x16};
  EXPECT_EQ(link.writeHandle()->sendFeature(report, link.featureReportLength()), 0);
  EXPECT_EQ(fuse_->features("hidraw2").size(), 1u);
  fuse_->pushInput("hidraw2", {0x06, 0xF3, 0x00, 0, 0, 0, 0, 0});
  uint8_t buf[256];
  auto r = link.readHandle()->readInput(buf, sizeof buf);
  EXPECT_EQ(r.status, HidReadStatus::kOk);
  // buf[0] holds the report id, 0x06, so the data starts at index 1.
  EXPECT_EQ(buf[1], 0xF3);
}

TEST_F(HidrawFuse, DeviceLinkReportsADeniedNode) {
  // The input collection sits on the node that cannot be opened and the feature collection on the
  // other, so enumerate() is left without a complete pair.
  addNode("hidraw0", 0x18F8, 0x1486, kVendorInput, EACCES);
  addNode("hidraw1", 0x18F8, 0x1486, kVendorFeature);
  auto b = bus();
  DeviceLink link(b);
  EXPECT_FALSE(link.enumerate());
  // Set although the enumeration failed, which separates a mouse that is present but denied from
  // no mouse at all.
  EXPECT_TRUE(link.mouseSeen());
  auto failures = link.openFailures();
  // hidraw1 opens normally and must not appear among the failures.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, node("hidraw0"));
  EXPECT_EQ(failures[0].error, EACCES);
}

}  // namespace
}  // namespace qk5
