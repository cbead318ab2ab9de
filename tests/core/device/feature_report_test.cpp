/*
 * Checks the bytes that each tested command hands to the write handle, and the result when no
 * report can go out. The fixture's reports object keeps one buffer between commands, and a command
 * overwrites just its own bytes, so earlier sends show through in later reports. FakeHandle stores
 * a copy of what arrives, and the tests compare that copy with the expected bytes.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace qk5::test {
namespace {

using FeatureReportTest = DeviceFixture;

TEST_F(FeatureReportTest, CommandLayoutsAndLeftoverBytes) {
  FakeHandle& h = connect();
  // Each command in turn; the untouched bytes carry what the previous one left.
  struct Step {
    const char* name;
    std::function<void()> send;
    Bytes expected;
  };
  // The rows depend on their order: the keys put 4 to 9 into bytes 2 to 7, and later rows expect
  // those values until a command overwrites them. DPI code 13 and level 2 pack as 13 << 4 | 8 | 2
  // = 0xDA; fire time 300 is 0x012C, high byte first.
  const Step steps[] = {
      {"keys first: zeros elsewhere",
       [&] {
         reports.sendKeys({4, 5, 6, 7, 8, 9});
       },
       {0x07, 0x15, 4, 5, 6, 7, 8, 9}},
      {"button map repeats the keys' bytes 4..7",
       [&] { reports.sendButtonMap(5, 5); },
       {0x07, 0x10, 5, 5, 6, 7, 8, 9}},
      {"mouse buttons keep byte 2",
       [&] { reports.sendMouseButtons(0xFE); },
       {0x07, 0x16, 5, 0xFE, 6, 7, 8, 9}},
      {"host exit leaves 4..7", [&] { reports.sendHostExit(); }, {0x07, 0x20, 0, 0, 6, 7, 8, 9}},
      {"dpi level 2, step 9, mask 1011",
       [&] { reports.sendDpiLevel(1, 2, 13, 0x0D); },
       {0x07, 0x09, 0x41, 0xDA, 0x0D, 7, 8, 9}},
      {"fire time 300 clears 4..7",
       [&] { reports.sendFireTime(300); },
       {0x07, 0x12, 0x01, 0x2C, 0, 0, 0, 0}},
      {"consumer key 0x0EA",
       [&] { reports.sendConsumerKey(0x0EA); },
       {0x07, 0x17, 0x00, 0xEA, 0, 0, 0, 0}},
      {"led code 7", [&] { reports.sendLed(7); }, {0x07, 0x13, 0x7F, 0x17, 0, 0, 0, 0}},
      {"report rate 3", [&] { reports.sendReportRate(3); }, {0x07, 0x0A, 3, 0, 0, 0, 0, 0}},
      {"wheel status 1", [&] { reports.sendWheelStatus(1); }, {0x07, 0x11, 1, 0, 0, 0, 0, 0}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const size_t before = h.sentCount();
    s.send();
    auto sent = h.sent();
    // Stops here if nothing was sent, since back() would then be the previous command's report.
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().bytes, s.expected);
  }
}

TEST_F(FeatureReportTest, LengthFollowsTheWriteInterfaceUpTo256) {
  // A feature report of 400 data bytes: the descriptor says 401, we send 256.
  bus.nodes.clear();
  // Report size 8 bits and count 0x0190, stored low byte first, give 400 bytes; the report id
  // makes 401.
  const Bytes big = {0x06, 0x01, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x07,
                     0x75, 0x08, 0x96, 0x90, 0x01, 0xB1, 0x02, 0xC0};
  bus.addNode("/dev/r", 0x18F8, 0x1486, kVendorInputDescriptor);
  bus.addNode("/dev/w", 0x18F8, 0x1486, big);
  ASSERT_TRUE(link.enumerate());
  EXPECT_EQ(link.writeCaps().featureReportByteLength, 401);
  reports.sendHostExit();
  ASSERT_EQ(bus.lastWrite->sentCount(), 1u);
  EXPECT_EQ(bus.lastWrite->sent()[0].bytes.size(), 256u);
}

TEST_F(FeatureReportTest, WithoutWriteHandleNothingIsSentAndNothingFails) {
  EXPECT_FALSE(reports.sendHostExit());
  EXPECT_EQ(reports.bytes()[1], report::kCmdHostExit);  // the buffer is still filled
}

TEST_F(FeatureReportTest, FailedSendIsSilent) {
  FakeHandle& h = connect();
  // From here the fake answers ENODEV and records nothing, which sendKeys turns into false.
  h.unplug();
  EXPECT_FALSE(reports.sendKeys({}));
  EXPECT_EQ(h.sentCount(), 0u);
}

}  // namespace
}  // namespace qk5::test
