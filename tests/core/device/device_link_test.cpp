/*
 * Drives DeviceLink against a fake bus, so that enumeration, opening and hotplug run without
 * hardware. enumerate goes through the bus's nodes, picks the mouse by vendor and product id, and
 * opens a read and a write interface chosen by their HID collections; the link counts as connected
 * only with both. The fake records opens and watch calls and keeps the change callback, which the
 * tests call to play removal and arrival.
 */
#include "core/device/device_link.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace qk5::test {
namespace {

class DeviceLinkTest : public ::testing::Test {
 protected:
  // Nodes with foreign ids, which the link must pass over. The index in the path keeps the paths
  // of one call distinct.
  void addOthers(int count) {
    for (int i = 0; i < count; ++i) {
      bus.addNode("/dev/other" + std::to_string(i), 0x1234, 0x5678, kBootMouseDescriptor);
    }
  }
  // Declared before the link, which is built on it: members are constructed in this order and
  // destroyed in reverse, so the bus outlives the link.
  FakeBus bus;
  DeviceLink link{bus};
};

TEST_F(DeviceLinkTest, NoMouseGivesFalseAndNoHandles) {
  addOthers(150);
  EXPECT_FALSE(link.enumerate());
  EXPECT_FALSE(link.connected());
  EXPECT_FALSE(link.mouseSeen());
  EXPECT_EQ(link.readHandle(), nullptr);
  EXPECT_EQ(link.writeHandle(), nullptr);
  EXPECT_EQ(link.devicePath(), "");
  EXPECT_TRUE(bus.opens.empty());
  // Without a connected mouse no change notifications have been asked for either.
  EXPECT_EQ(bus.watchCalls, 0);
}

TEST_F(DeviceLinkTest, OnlyTheFirstHundredInterfacesAreExamined) {
  // With 98 nodes in front, the mouse takes indexes 98 and 99 and both are examined. With 99, the
  // write interface lands at index 100, one past the limit, and is not found.
  for (int before : {98, 99}) {
    SCOPED_TRACE(before);
    // Each round needs a bus of its own, as nodes left from the round before would shift the
    // indexes.
    FakeBus b;
    for (int i = 0; i < before; ++i) b.addNode("/dev/o" + std::to_string(i), 1, 2, {});
    // The read interface lands at index `before`, the write one right after.
    b.addNode("/dev/r", 0x18F8, 0x1486, kVendorInputDescriptor);
    b.addNode("/dev/w", 0x18F8, 0x1486, kVendorFeatureDescriptor);
    DeviceLink l(b);
    const bool both = before + 1 < static_cast<int>(kMaxExaminedInterfaces);
    EXPECT_EQ(l.enumerate(), both);
    EXPECT_TRUE(l.mouseSeen());  // the read interface is always inside the first 100
    EXPECT_EQ(l.writeHandle() != nullptr, both);
  }
}

TEST_F(DeviceLinkTest, OpensBothVendorInterfacesAndStopsThere) {
  addOthers(1);
  bus.addMouse();
  bus.addNode("/dev/later", 0x18F8, 0x1486, kVendorInputDescriptor);  // never reached
  EXPECT_TRUE(link.enumerate());
  EXPECT_TRUE(link.connected());
  ASSERT_EQ(bus.opens.size(), 2u);
  EXPECT_EQ(bus.opens[0], (std::pair<std::string, HidAccess>{"/dev/hidraw2", HidAccess::kRead}));
  EXPECT_EQ(bus.opens[1], (std::pair<std::string, HidAccess>{"/dev/hidraw3", HidAccess::kWrite}));
  // The path shown for the device is that of the write interface, although the read interface was
  // opened first.
  EXPECT_EQ(link.devicePath(), "/dev/hidraw3");
  EXPECT_EQ(link.inputReportLength(), 8u);
  EXPECT_EQ(link.featureReportLength(), 8u);
  EXPECT_EQ(link.readCaps().usagePage, kReadUsagePage);
  EXPECT_EQ(link.writeCaps().usagePage, kWriteUsagePage);
}

TEST_F(DeviceLinkTest, BothInterfacesOnOneNodeAreSplitByCollection) {
  // Two descriptors joined end to end make two top-level collections on one node. It is then
  // opened twice, once for each role.
  Bytes both = kVendorInputDescriptor;
  both.insert(both.end(), kVendorFeatureDescriptor.begin(), kVendorFeatureDescriptor.end());
  bus.addNode("/dev/hidraw7", 0x18F8, 0x1486, both);
  EXPECT_TRUE(link.enumerate());
  ASSERT_EQ(bus.opens.size(), 2u);
  EXPECT_EQ(bus.opens[0].first, "/dev/hidraw7");
  EXPECT_EQ(bus.opens[1].first, "/dev/hidraw7");
}

TEST_F(DeviceLinkTest, VendorPageWithAnotherUsageOpensNothing) {
  Bytes usage2 = kVendorInputDescriptor;
  usage2[4] = 0x02;  // the collection's usage
  bus.addNode("/dev/a", 0x18F8, 0x1486, usage2);
  EXPECT_FALSE(link.enumerate());
  // The ids alone decide whether a mouse was seen, so "there but not usable" can be told from "not
  // there".
  EXPECT_TRUE(link.mouseSeen());
  EXPECT_TRUE(bus.opens.empty());
}

TEST_F(DeviceLinkTest, OnlyOneVendorInterfaceIsNotConnected) {
  bus.addNode("/dev/a", 0x18F8, 0x1486, kVendorFeatureDescriptor);
  EXPECT_FALSE(link.enumerate());
  // A half-found device keeps the handle it did get, so callers have to go by connected or the
  // result of enumerate and not by one handle.
  EXPECT_NE(link.writeHandle(), nullptr);
  EXPECT_EQ(link.readHandle(), nullptr);
}

TEST_F(DeviceLinkTest, FailedOpenIsReportedWithNodeReasonAndFix) {
  bus.addMouse();
  // Makes the fake refuse only the read node, so exactly one failure is expected although two
  // nodes match.
  bus.openErrors["/dev/hidraw2"] = EACCES;
  EXPECT_FALSE(link.enumerate());
  ASSERT_EQ(link.openFailures().size(), 1u);
  const OpenFailure f = link.openFailures()[0];
  EXPECT_EQ(f.path, "/dev/hidraw2");
  EXPECT_EQ(f.error, EACCES);
  EXPECT_EQ(f.role, DeviceRole::kRead);

  const std::string english = accessProblemMessage(f, Language::English);
  EXPECT_NE(english.find("/dev/hidraw2"), std::string::npos);
  EXPECT_NE(english.find("permission denied"), std::string::npos);
  EXPECT_NE(english.find(kUdevRule), std::string::npos);
  const std::string chinese = accessProblemMessage(f, Language::Chinese);
  EXPECT_NE(chinese.find("权限不足"), std::string::npos);
  EXPECT_NE(chinese.find(kUdevRule), std::string::npos);
  // The rule is spelled out in full so that a change to the constant is noticed here; the two raw
  // strings join into a single line.
  EXPECT_EQ(
      std::string(kUdevRule),
      R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="18f8", ATTRS{idProduct}=="1486", TAG+="uaccess", )"
      R"(TAG+="systemd", ENV{SYSTEMD_USER_WANTS}+="qk5mouse.service", SYMLINK+="qk5mouse-hidraw%n")");

  // Another reason gets no udev advice.
  const std::string busy =
      accessProblemMessage({DeviceRole::kWrite, "/dev/x", EBUSY}, Language::English);
  EXPECT_NE(busy.find("device or resource busy"), std::string::npos);
  EXPECT_EQ(busy.find("udev"), std::string::npos);
}

TEST_F(DeviceLinkTest, NotificationsAreRegisteredOnceHoweverOftenItRuns) {
  bus.addMouse();
  for (int i = 0; i < 3; ++i) link.enumerate();
  EXPECT_EQ(bus.watchCalls, 1);
  EXPECT_TRUE(link.watching());
}

TEST_F(DeviceLinkTest, EnumerateAgainReplacesAndCancelsTheOldReadHandle) {
  bus.addMouse();
  link.enumerate();
  // Taken before the second enumerate, after which the bus points to the newer read handle.
  auto first = bus.lastRead;
  link.enumerate();
  EXPECT_TRUE(first->cancelled());
  EXPECT_NE(link.readHandle(), first);
}

TEST_F(DeviceLinkTest, DeviceChanges) {
  bus.addMouse();
  int removals = 0;
  link.setRemovalHandler([&] { ++removals; });
  ASSERT_TRUE(link.enumerate());
  ASSERT_TRUE(bus.callback);

  // Other paths change nothing.
  bus.callback({HidChangeKind::kRemoval, "/dev/hidraw9"});
  bus.callback({HidChangeKind::kArrival, "/dev/hidraw9"});
  EXPECT_TRUE(link.connected());
  EXPECT_EQ(removals, 0);
  // The whole path must match; a mere beginning of it does not count as our device.
  EXPECT_FALSE(link.isOurDevice("/dev/hidraw"));

  // Arrival of our path while connected: no new enumeration.
  const size_t opens = bus.opens.size();
  bus.callback({HidChangeKind::kArrival, "/dev/hidraw3"});
  EXPECT_EQ(bus.opens.size(), opens);

  // Removal, compared without letter case.
  EXPECT_TRUE(link.onDeviceChange({HidChangeKind::kRemoval, "/DEV/HIDRAW3"}));
  EXPECT_FALSE(link.connected());
  // The handler ran once, for our own path; the earlier removal of another node did not reach it.
  EXPECT_EQ(removals, 1);

  // Arrival of our path while not connected enumerates again.
  bus.callback({HidChangeKind::kArrival, "/dev/hidraw3"});
  EXPECT_TRUE(link.connected());
  EXPECT_EQ(bus.opens.size(), opens + 2);
}

}  // namespace
}  // namespace qk5::test
