// The simulated mouse: its descriptors, its firmware model, the frame codec,
// and the program side of the socket (SimHidBus) against the real simulator.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "core/device/device_link.h"
#include "core/device/report_descriptor.h"
#include "e2e/process.h"
#include "platform/sim_hid_bus.h"
#include "platform/sim_protocol.h"
#include "programs/qk5mouse-sim/descriptors.h"
#include "programs/qk5mouse-sim/firmware.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests the simulated mouse in layers: its descriptors run through the program's own parser, its
// firmware model is fed raw reports, the frame codec is fed bytes, and then SimHidBus and
// DeviceLink talk to a real simulator process. The SimBus fixture starts one simulator per test on
// a socket in a temporary folder. Its tests act on the mouse from outside with short `ctl` runs,
// while the bus under test keeps its own connection to the same socket. A bus needs the socket to
// exist, so SetUp waits for it before any test body runs.
TEST(SimDescriptors, ParseToTheInterfacesTheMouseShows) {
  struct Expect {
    uint16_t vendor, page, usage, input, feature;
  } expect[] = {
      {0x1234, 0x0001, 0x0006, 9, 0},  // keyboard of another vendor
      {0x18F8, 0x0001, 0x0002, 5, 0},  // boot mouse
      {0x18F8, 0x0001, 0x0006, 9, 0},  // keyboard
      {0x18F8, 0x000C, 0x0001, 3, 0},  // consumer control, report 3
      {0x18F8, 0xFF00, 0x0001, 8, 0},  // vendor input, report 6
      {0x18F8, 0xFF01, 0x0001, 0, 8},  // vendor feature, report 7
  };
  const auto& interfaces = sim::simInterfaces();
  // Fatal, because the loop indexes `expect` by interface: a longer list would read past the
  // table.
  ASSERT_EQ(interfaces.size(), std::size(expect));
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    SCOPED_TRACE(i);
    auto caps = parseReportDescriptor(interfaces[i].descriptor);
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(interfaces[i].vendor, expect[i].vendor);
    EXPECT_EQ(caps[0].usagePage, expect[i].page);
    EXPECT_EQ(caps[0].usage, expect[i].usage);
    // The lengths count the report id as well: the feature length is 8, and the tests below send
    // 8-byte buffers whose first byte is the id 7.
    EXPECT_EQ(caps[0].inputReportByteLength, expect[i].input);
    EXPECT_EQ(caps[0].featureReportByteLength, expect[i].feature);
  }
  EXPECT_EQ(parseReportDescriptor(interfaces[4].descriptor)[0].inputReportIds,
            std::vector<uint8_t>{6});
  EXPECT_EQ(parseReportDescriptor(interfaces[5].descriptor)[0].featureReportIds,
            std::vector<uint8_t>{7});
}

TEST(SimFirmware, AppliesEveryCommand) {
  sim::Firmware fw;
  const std::vector<std::vector<uint8_t>> reports = {
      {0x07, 0x10, 0x05, 0x0D, 0, 0, 0, 0},     // button 5 -> device function 13
      {0x07, 0x11, 0x01, 0x00, 0, 0, 0, 0},     // wheel status 1
      {0x07, 0x09, 0x42, 0xDA, 0x0D, 0, 0, 0},  // current level 2, level 2 code 13, mask 0x0D
      {0x07, 0x13, 0x7F, 0x17, 0, 0, 0, 0},     // LED code 7
      {0x07, 0x12, 0x01, 0x2C, 0, 0, 0, 0},     // fire time 300
      {0x07, 0x0A, 0x03, 0x00, 0, 0, 0, 0},     // rate code 3
      {0x07, 0x15, 0x04, 0x05, 0, 0, 0, 0},     // keys A and B held
      {0x07, 0x16, 0x00, 0xFE, 0, 0, 0, 0},     // left button held
      {0x07, 0x17, 0x00, 0xEA, 0, 0, 0, 0},     // volume down
      {0x07, 0x20, 0x00, 0x00, 0, 0, 0, 0},     // host exit
  };
  // All reports go to one Firmware object, so the state checked below is the sum of the batch, and
  // no command may disturb what an earlier one set.
  for (const auto& r : reports) EXPECT_TRUE(fw.apply(r));
  const sim::FirmwareState& s = fw.state();
  // Button codes start at 1 and the array at 0, so code 5 is stored at index 4.
  EXPECT_EQ(s.buttonFunction[4], 13);
  EXPECT_EQ(s.wheelStatus, 1);
  EXPECT_EQ(s.dpiLevel, 2);
  // In 0xDA the high nibble is the code, 13, and the low nibble is the level index, 10. Indexes
  // run from 8 to 11, so 10 is level 2.
  EXPECT_EQ(s.dpiCode[2], 13);
  EXPECT_EQ(s.dpiEnabledMask, 0x0D);
  EXPECT_EQ(s.ledCode, 7);
  // High byte first: 0x01 * 256 + 0x2C = 256 + 44 = 300.
  EXPECT_EQ(s.fireTime, 300);
  EXPECT_EQ(s.reportRateCode, 3);
  EXPECT_EQ(s.keys, (std::array<uint8_t, 6>{4, 5, 0, 0, 0, 0}));
  // A cleared bit means held: 0xFE has only bit 0 clear, the left button. With nothing held the
  // byte is 0xFF, as after the power cycle below.
  EXPECT_EQ(s.mouseButtons, 0xFE);
  EXPECT_EQ(s.consumerUsage, 0x00EA);
  EXPECT_EQ(s.hostExits, 1u);
  EXPECT_EQ(s.commands, reports.size());

  // Other ids, unknown commands and stubs change nothing but the count.
  EXPECT_FALSE(fw.apply({0x06, 0x10, 0x01, 0x01}));
  EXPECT_FALSE(fw.apply({0x07, 0x99, 0x01, 0x01}));
  // The right id and a known command, but too short to carry its arguments.
  EXPECT_FALSE(fw.apply({0x07, 0x10}));
  EXPECT_EQ(fw.state().ignored, 3u);
  // Button codes outside 1..6 and level indexes outside 8..11 are ignored.
  EXPECT_TRUE(fw.apply({0x07, 0x10, 0x09, 0x01}));
  // The low nibble of 0x17 is 7, below the first level index 8, so no code is stored. The result
  // is still true: it says that the command was recognised, not that each field was used.
  EXPECT_TRUE(fw.apply({0x07, 0x09, 0x40, 0x17, 0x0F}));
  EXPECT_EQ(fw.state().dpiCode, (std::array<uint8_t, 4>{0, 0, 13, 0}));
  // Held keys and buttons are dropped by a power cycle, unlike the settings.
  fw.powerCycle();
  EXPECT_EQ(fw.state().keys, (std::array<uint8_t, 6>{}));
  EXPECT_EQ(fw.state().mouseButtons, 0xFF);
  EXPECT_EQ(fw.state().ledCode, 7);  // configuration survives
}

TEST(SimProtocol, DecoderTakesWholeFramesAndRejectsAbsurdLengths) {
  auto a = sim::encodeFrame(sim::MsgType::Feature, {5, 7, 0x10});
  auto b = sim::encodeFrame(sim::MsgType::List, {});
  std::vector<uint8_t> stream = a;
  stream.insert(stream.end(), b.begin(), b.end());
  sim::FrameDecoder d;
  // Byte by byte: nothing until a frame is whole.
  std::vector<sim::Frame> frames;
  // The two frames are joined without a gap, so the decoder has to find the border from the length
  // alone, wherever the input happens to be cut.
  for (uint8_t byte : stream) {
    d.feed(&byte, 1);
    while (auto f = d.next()) frames.push_back(*f);
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].type, sim::MsgType::Feature);
  EXPECT_EQ(frames[0].payload, (std::vector<uint8_t>{5, 7, 0x10}));
  EXPECT_EQ(frames[1].type, sim::MsgType::List);
  EXPECT_TRUE(frames[1].payload.empty());

  for (std::vector<uint8_t> bad :
       {std::vector<uint8_t>{0, 0, 0, 0, 1}, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 1}}) {
    // A fresh decoder for each bad stream, so that the broken state of one cannot pass for the
    // other's. The first has length zero, the second a length far beyond the bytes that follow;
    // waiting for those would never end.
    sim::FrameDecoder broken;
    broken.feed(bad.data(), bad.size());
    EXPECT_FALSE(broken.next());
    // next() is also empty for a frame that is merely incomplete; broken() tells the two apart.
    EXPECT_TRUE(broken.broken());
  }
  // Reading past a payload's end fails instead of reading beyond it.
  std::vector<uint8_t> shortBlock = {3, 0, 'a'};
  // The block announces more bytes than the single 'a' that is left.
  sim::Reader r(shortBlock);
  EXPECT_TRUE(r.block().empty());
  EXPECT_TRUE(r.failed());
}

// SimHidBus against a running qk5mouse-sim.
class SimBus : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    socket_ = (dir_ / "s.sock").string();
    sim_ = std::make_unique<test::Process>(
        std::vector<std::string>{std::string(QK5_BIN_DIR) + "/qk5mouse-sim", "--socket", socket_},
        std::map<std::string, std::string>{}, dir_ / "sim");
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(test::waitForPath(*sim_, socket_)) << sim_->err();
  }
  void TearDown() override {
    // Sent even when a test has already ended the simulator, so the result is not checked.
    ctl({"quit"});
    if (sim_) sim_->wait(5s);
  }
  test::RunResult ctl(std::vector<std::string> words) {
    // ctl({"press", "3"}) becomes `qk5mouse-sim ctl <socket> press 3`.
    words.insert(words.begin(), {std::string(QK5_BIN_DIR) + "/qk5mouse-sim", "ctl", socket_});
    // The counter gives each run its own output path: ctl0, ctl1 and so on.
    return test::runProgram(words, {}, dir_ / ("ctl" + std::to_string(n_++)));
  }
  // Waits for change notifications and returns them.
  std::vector<HidChange> changes(SimHidBus& bus, std::size_t count) {
    std::vector<HidChange> got;
    bus.watchChanges([&](const HidChange& c) { got.push_back(c); });
    // One dispatch may deliver several changes, so more than `count` can come back.
    while (got.size() < count) {
      pollfd p{bus.changeFd(), POLLIN, 0};
      // The 5 s limit holds for each wait, not for the whole loop. On a timeout the list is
      // returned short, so callers check its size.
      if (::poll(&p, 1, 5000) != 1) break;
      bus.dispatchChanges();
    }
    return got;
  }

  // Declared first and so destroyed last: the folder outlives the process that has its socket and
  // output in it.
  test::TempFolder temp_;
  fs::path dir_;
  std::string socket_;
  std::unique_ptr<test::Process> sim_;
  int n_ = 0;
};

TEST_F(SimBus, InputReportsReachTheOpenReadHandleInOrder) {
  SimHidBus bus(socket_);
  ASSERT_EQ(bus.problem(), "");
  DeviceLink link(bus);
  ASSERT_TRUE(link.enumerate());
  EXPECT_EQ(link.devicePath(), "sim:hidraw5");
  auto reader = link.readHandle();
  // The read handle is already open, and reading starts only after all three commands, so the
  // reports have to queue in order.
  ctl({"press", "3"});
  ctl({"release", "3"});
  ctl({"input", "06f9", "02"});
  uint8_t buf[256];
  std::vector<std::vector<uint8_t>> got;
  for (int i = 0; i < 3; ++i) {
    auto r = reader->readInput(buf, sizeof buf);
    ASSERT_EQ(r.status, HidReadStatus::kOk);
    got.emplace_back(buf, buf + r.length);
  }
  EXPECT_EQ(got[0], (std::vector<uint8_t>{6, 0xF3, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(got[1], (std::vector<uint8_t>{6, 0xF3, 0x80, 0, 0, 0, 0, 0}));
  // Three bytes, not padded to eight: the length comes from the report that was sent.
  EXPECT_EQ(got[2], (std::vector<uint8_t>{6, 0xF9, 0x02}));
  // The one report-sized send the firmware answers.
  const uint8_t exitReport[8] = {7, 0x20};
  EXPECT_EQ(link.writeHandle()->sendFeature(exitReport, 8), 0);
  // Asked through a separate `ctl` run, so the count comes from the simulator itself. The newline
  // keeps 10 or more from matching.
  EXPECT_NE(ctl({"state"}).out.find("host_exits=1\n"), std::string::npos);
}

TEST_F(SimBus, UnplugEndsReadsAndReportsRemovalThenArrival) {
  SimHidBus bus(socket_);
  DeviceLink link(bus);
  ASSERT_TRUE(link.enumerate());
  auto reader = link.readHandle();
  auto writer = link.writeHandle();
  // The read blocks, so it runs on its own thread while this one pulls the plug.
  auto pending = std::async(std::launch::async, [&] {
    uint8_t buf[16];
    return reader->readInput(buf, sizeof buf).status;
  });
  ctl({"unplug"});
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pending.get(), HidReadStatus::kGone);
  const uint8_t report[8] = {7, 0x13, 0x7F, 0x10};
  EXPECT_NE(writer->sendFeature(report, 8), 0);
  // Five of the six interfaces belong to the mouse; the other vendor's keyboard stays.
  auto removed = changes(bus, 5);
  ASSERT_EQ(removed.size(), 5u);
  EXPECT_EQ(removed.back().kind, HidChangeKind::kRemoval);
  EXPECT_EQ(removed.back().path, "sim:hidraw5");
  EXPECT_EQ(bus.list().size(), 1u);  // only the other vendor's keyboard

  ctl({"plug"});
  auto arrived = changes(bus, 5);
  ASSERT_EQ(arrived.size(), 5u);
  EXPECT_EQ(arrived[0].kind, HidChangeKind::kArrival);
  // Old handles stay dead; a new enumeration works.
  EXPECT_NE(writer->sendFeature(report, 8), 0);
  // Enumerating again lets the link hand out handles that work on the replugged mouse.
  ASSERT_TRUE(link.enumerate());
  EXPECT_EQ(link.writeHandle()->sendFeature(report, 8), 0);
}

TEST_F(SimBus, CancelWakesABlockedRead) {
  SimHidBus bus(socket_);
  DeviceLink link(bus);
  ASSERT_TRUE(link.enumerate());
  auto reader = link.readHandle();
  auto pending = std::async(std::launch::async, [&] {
    uint8_t buf[16];
    return reader->readInput(buf, sizeof buf).status;
  });
  // Still waiting after 50 ms: the cancel below is meant to meet a read in progress.
  EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);
  reader->cancelRead();
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  // Cancelled differs from gone, so a reader can tell a requested stop from a lost mouse.
  EXPECT_EQ(pending.get(), HidReadStatus::kCancelled);
}

TEST_F(SimBus, ASecondProgramWaitsForTheFirstToLeave) {
  auto first = std::make_unique<SimHidBus>(socket_);
  // The answered list proves that the first bus is being served before the second one tries.
  ASSERT_EQ(first->list().size(), 6u);
  auto second = std::async(std::launch::async, [&] { return SimHidBus(socket_).list().size(); });
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
  // Destroying the first bus frees the simulator for the waiting one.
  first.reset();
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(second.get(), 6u);
}

TEST_F(SimBus, TheSimulatorGoingAwayIsARemoval) {
  SimHidBus bus(socket_);
  DeviceLink link(bus);
  ASSERT_TRUE(link.enumerate());
  ctl({"quit"});
  // Wait for the process to end, so that the read below meets a closed connection.
  sim_->wait(5s);
  uint8_t buf[16];
  EXPECT_EQ(link.readHandle()->readInput(buf, sizeof buf).status, HidReadStatus::kGone);
  // Six is only the upper aim; the test requires at least one change, and that each one is a
  // removal.
  auto removed = changes(bus, 6);
  EXPECT_FALSE(removed.empty());
  for (auto& c : removed) EXPECT_EQ(c.kind, HidChangeKind::kRemoval);
  EXPECT_NE(bus.problem(), "");
}

}  // namespace
}  // namespace qk5
