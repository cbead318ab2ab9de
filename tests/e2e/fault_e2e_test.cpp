// Device faults end to end: the mouse unplugged or the simulator killed in the
// middle of a macro and of a push, for qk5ctl run and for the window; a flood
// of input reports and malformed reports of every length against qk5ctl run.
// Whatever happens, the programs end through their shutdown in bounded time,
// leave nothing pressed where the mouse can still be told, and keep their
// memory bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/sim_protocol.h"
#include "process.h"
#include "sim_fixture.h"
#include "xvfb_display.h"

namespace qk5 {
namespace {

const std::string kWindow = kBin + "/qk5mouse";
constexpr const char* kHostExit = "07 20 00 00 00 00 00 00";
constexpr const char* kNothingPressed = "keys=00 00 00 00 00 00\n";

// One control connection kept open: many commands without a process each.
class SimControl {
 public:
  explicit SimControl(const std::string& socket) : fd_(sim::connectSocket(socket)) {
    if (fd_ >= 0)
      sim::sendFrame(fd_, sim::MsgType::Hello,
                     sim::Writer()
                         .u8(static_cast<uint8_t>(sim::Role::Control))
                         .u8(sim::kProtocolVersion)
                         .take());
  }
  ~SimControl() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The exit code of the command; -1 when the simulator did not answer.
  int run(const std::vector<std::string>& words) {
    std::vector<uint8_t> payload;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i) payload.push_back(0);
      payload.insert(payload.end(), words[i].begin(), words[i].end());
    }
    if (fd_ < 0 || !sim::sendFrame(fd_, sim::MsgType::Control, payload)) return -1;
    auto reply = sim::readFrame(fd_);
    if (!reply || reply->payload.empty()) return -1;
    return reply->payload[0];
  }

 private:
  int fd_;
};

// VmRSS and VmHWM of a process, in kB.
struct Memory {
  long rss = -1, hwm = -1;
};
Memory memoryOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  Memory m;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.rss = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) m.hwm = std::atol(line.c_str() + 6);
  }
  return m;
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  return out;
}

// How a fault reaches the programs.
enum class Fault { Unplug, KillSimulator };

class DeviceFaults : public SimulatedMouse, public ::testing::WithParamInterface<Fault> {
 protected:
  // A macro that holds key A for five seconds: ends in the middle of it.
  void writeHoldingMacro() {
    writeUserMacro({step(4, kStepPress, 5000), step(4, kStepRelease, 10)}, kRepeatOnce);
  }

  void inject(Fault fault) {
    if (fault == Fault::Unplug) {
      ASSERT_EQ(ctl({"unplug"}).code, 0);
    } else {
      sim_->signal(SIGKILL);
      sim_->wait(5s);
      sim_.reset();  // no quit at the end
    }
  }

  // After an unplug, the mouse plugged in again holds nothing: its firmware
  // restarted, and nothing the program sent afterwards pressed anything.
  void expectNothingHeldAfter(Fault fault) {
    if (fault != Fault::Unplug) return;
    ASSERT_EQ(ctl({"plug"}).code, 0);
    EXPECT_NE(ctl({"state"}).out.find(kNothingPressed), std::string::npos);
  }
};

TEST_P(DeviceFaults, RunEndsThroughItsShutdownWhenTheMouseGoesDuringAMacro) {
  writeHoldingMacro();
  test::Process run({kCtl, "run"}, env(), dir_ / "run");
  ASSERT_EQ(ctl({"wait-reports", "14", "20000"}).code, 0) << run.err();
  ASSERT_EQ(ctl({"press", "5"}).code, 0);
  ASSERT_EQ(ctl({"wait-reports", "15", "20000"}).code, 0) << run.err();  // A is held
  inject(GetParam());
  ASSERT_EQ(run.wait(20s), std::optional<int>(0)) << "hung or failed:\n" << run.err();
  EXPECT_NE(run.err().find("the mouse was removed"), std::string::npos) << run.err();
  expectNothingHeldAfter(GetParam());
}

TEST_P(DeviceFaults, RunEndsThroughItsShutdownWhenTheMouseGoesDuringAPush) {
  ASSERT_EQ(ctl({"slow", "150"}).code, 0);  // 14 reports: about two seconds
  test::Process run({kCtl, "run"}, env(), dir_ / "run");
  ASSERT_EQ(ctl({"wait-reports", "4", "20000"}).code, 0) << run.err();
  inject(GetParam());
  ASSERT_EQ(run.wait(20s), std::optional<int>(0)) << "hung or failed:\n" << run.err();
  if (GetParam() == Fault::Unplug) {
    EXPECT_LT(features().size(), 14u) << "the push was not interrupted";
    ASSERT_EQ(ctl({"slow", "0"}).code, 0);
  }
  expectNothingHeldAfter(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Faults, DeviceFaults,
                         ::testing::Values(Fault::Unplug, Fault::KillSimulator),
                         [](const auto& info) {
                           return info.param == Fault::Unplug ? "Unplug" : "KillSimulator";
                         });

// qk5ctl apply when the mouse goes in the middle of the push: unplugged,
// the simulator killed, or the simulator stopped so that it never answers.
// The push is not reported as sent, and config.ini keeps claiming what the
// mouse ran before: CurConfig and Config6 are written only once every report
// went through.
enum class PushFault { Unplug, KillSimulator, StopAnswering };

class ApplyFaults : public SimulatedMouse, public ::testing::WithParamInterface<PushFault> {};

TEST_P(ApplyFaults, ApplyInterruptedMidPushExitsThreeAndRecordsNothing) {
  const std::string before = configText();
  ASSERT_EQ(ctl({"slow", "200"}).code, 0);  // 14 reports: about three seconds
  test::Process apply({kCtl, "apply", "2"}, env(), dir_ / "apply");
  ASSERT_EQ(ctl({"wait-reports", "5", "20000"}).code, 0) << apply.err();
  switch (GetParam()) {
    case PushFault::Unplug:
      ASSERT_EQ(ctl({"unplug"}).code, 0);
      break;
    case PushFault::KillSimulator:
      sim_->signal(SIGKILL);
      sim_->wait(5s);
      sim_.reset();  // no quit at the end
      break;
    case PushFault::StopAnswering:
      sim_->signal(SIGSTOP);
      break;
  }
  // A mouse that stopped answering is given up after the bus's reply timeout.
  const std::optional<int> code = apply.wait(30s);
  if (GetParam() == PushFault::StopAnswering) sim_->signal(SIGCONT);
  ASSERT_TRUE(code) << "hung:\n" << apply.err();
  EXPECT_EQ(*code, 3) << apply.err();
  EXPECT_NE(apply.err().find("profile 2 did not reach the mouse"), std::string::npos)
      << apply.err();
  EXPECT_NE(apply.err().find("of 14 reports went through"), std::string::npos) << apply.err();
  EXPECT_EQ(apply.err().find("sent to the mouse."), std::string::npos) << apply.err();
  EXPECT_EQ(configText(), before);
  if (sim_) {
    EXPECT_LT(features().size(), 14u) << "the push was not interrupted";
    ASSERT_EQ(ctl({"slow", "0"}).code, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ApplyFaults,
                         ::testing::Values(PushFault::Unplug, PushFault::KillSimulator,
                                           PushFault::StopAnswering),
                         [](const auto& info) {
                           switch (info.param) {
                             case PushFault::Unplug:
                               return "Unplug";
                             case PushFault::KillSimulator:
                               return "KillSimulator";
                             case PushFault::StopAnswering:
                               break;
                           }
                           return "StopAnswering";
                         });

// The mouse takes the profile, but config.ini cannot record it (a folder the
// user cannot write; as root, a read-only mount in a private namespace). The
// user is told that recording failed, and the exit is 2.
TEST_F(SimulatedMouse, ApplyThatCannotRecordSaysSoAndExitsTwo) {
  const fs::path folder = dir_ / "readonly";
  fs::create_directory(folder);
  fs::copy_file(dir_ / "config.ini", folder / "config.ini");
  const std::string before = readFile(folder / "config.ini");
  std::vector<std::string> argv = {kCtl, "apply", "2", "--config",
                                   (folder / "config.ini").string()};
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "root needs unshare for a read-only mount";
    argv.insert(argv.begin(), {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                               "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", folder.string()});
  } else {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const auto r = test::runProgram(argv, env(), dir_ / "apply");
  fs::permissions(folder, fs::perms::owner_all);
  if (::geteuid() == 0 && r.err.find("mount") != std::string::npos && r.code != 2)
    GTEST_SKIP() << "no private read-only mount: " << r.err;
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("profile 2 was sent to the mouse, but recording it in config.ini failed"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(::geteuid() == 0 ? "Read-only file system" : "Permission denied"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(bytesOf(features()).size(), 14u);
  EXPECT_EQ(readFile(folder / "config.ini"), before);
}

// The window: the same faults end it through its shutdown too (a removed
// mouse ends the program).
class WindowFaults : public DeviceFaults {
 protected:
  void SetUp() override {
    if (!fs::exists(kWindow)) GTEST_SKIP() << "qk5mouse is not built";
    if (!test::onPath("Xvfb") || !test::onPath("trayer"))
      GTEST_SKIP() << "window tests need Xvfb and trayer";
    DeviceFaults::SetUp();
    fs::create_directory_symlink(fs::path(kBin) / "skins", dir_ / "skins");
    for (const char* file : {"constMacro.dat", "Macro_EN.dat", "Macro_CN.dat"})
      fs::copy_file(fs::path(kBin) / file, dir_ / file);
    x_ = std::make_unique<test::XvfbDisplay>(dir_, "1280x1024x24");
    if (!x_->started()) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(x_->startTray()) << "trayer did not start";
  }
  void TearDown() override {
    if (window_) window_->signal(SIGKILL), window_->wait(10s);
    window_.reset();
    x_.reset();
    DeviceFaults::TearDown();
  }
  void startWindow() {
    window_ = std::make_unique<test::Process>(
        std::vector<std::string>{kWindow},
        env({{"DISPLAY", x_->display()}, {"HOME", dir_.string()}, {"QK5MOUSE_TRACE", "1"}}),
        dir_ / "window");
    ASSERT_TRUE(window_->started());
  }
  std::unique_ptr<test::XvfbDisplay> x_;
  std::unique_ptr<test::Process> window_;
};

TEST_P(WindowFaults, WindowEndsThroughItsShutdownWhenTheMouseGoesDuringAMacro) {
  writeHoldingMacro();
  startWindow();
  ASSERT_EQ(ctl({"wait-reports", "14", "30000"}).code, 0) << window_->err();
  ASSERT_EQ(ctl({"press", "5"}).code, 0);
  ASSERT_EQ(ctl({"wait-reports", "15", "20000"}).code, 0) << window_->err();
  inject(GetParam());
  EXPECT_EQ(window_->wait(20s), std::optional<int>(0)) << "hung or failed:\n" << window_->err();
  expectNothingHeldAfter(GetParam());
}

TEST_P(WindowFaults, WindowEndsThroughItsShutdownWhenTheMouseGoesDuringAPush) {
  ASSERT_EQ(ctl({"slow", "150"}).code, 0);
  startWindow();
  ASSERT_EQ(ctl({"wait-reports", "4", "30000"}).code, 0) << window_->err();
  inject(GetParam());
  EXPECT_EQ(window_->wait(20s), std::optional<int>(0)) << "hung or failed:\n" << window_->err();
  if (GetParam() == Fault::Unplug) {
    ASSERT_EQ(ctl({"slow", "0"}).code, 0);
  }
  expectNothingHeldAfter(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Faults, WindowFaults,
                         ::testing::Values(Fault::Unplug, Fault::KillSimulator),
                         [](const auto& info) {
                           return info.param == Fault::Unplug ? "Unplug" : "KillSimulator";
                         });

// Where the link still allows it, an end during a held macro lets go of
// everything before the host-exit report: the window too.
TEST_P(WindowFaults, SigtermDuringAHeldMacroReleasesEverythingThenHostExit) {
  if (GetParam() != Fault::Unplug) GTEST_SKIP() << "one run is enough";
  writeHoldingMacro();
  startWindow();
  ASSERT_EQ(ctl({"wait-reports", "14", "30000"}).code, 0) << window_->err();
  ASSERT_EQ(ctl({"press", "5"}).code, 0);
  ASSERT_EQ(ctl({"wait-reports", "15", "20000"}).code, 0) << window_->err();
  window_->signal(SIGTERM);
  ASSERT_EQ(window_->wait(20s), std::optional<int>(0)) << window_->err();
  const auto sent = bytesOf(features());
  ASSERT_GE(sent.size(), 18u);
  EXPECT_EQ(sent[sent.size() - 2], "07 15 00 00 00 00 00 00");
  EXPECT_EQ(sent.back(), kHostExit);
  EXPECT_NE(ctl({"state"}).out.find(kNothingPressed), std::string::npos);
}

// 100,000 input reports as fast as the socket takes them, then malformed
// reports of every length 0..300: qk5ctl run survives, its memory stays
// within kFloodGrowthKb of what it used before, and a press afterwards still
// plays its macro.
constexpr long kFloodGrowthKb = 32 * 1024;

TEST_F(SimulatedMouse, RunSurvivesAFloodAndMalformedReportsWithBoundedMemory) {
  writeUserMacro({step(4, kStepPress, 5), step(4, kStepRelease, 5)});
  // AddressSanitizer keeps freed memory in quarantine (256 MB by default):
  // a small one, so that what the test measures is what the program holds.
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  test::Process run({kCtl, "run"}, env({{"ASAN_OPTIONS", asan + ":quarantine_size_mb=4"}}),
                    dir_ / "run");
  ASSERT_EQ(ctl({"wait-reports", "14", "20000"}).code, 0) << run.err();
  const Memory before = memoryOf(run.pid());
  ASSERT_GT(before.rss, 0);

  SimControl control(socket_);
  const std::vector<std::string> reports[] = {
      {"06", "f1", "00", "00", "00", "00", "00", "00"},  // button 1 pressed (no macro)
      {"06", "f1", "80", "00", "00", "00", "00", "00"},  // and released
      {"06", "00", "00", "00", "00", "00", "00", "00"},  // a code below the buttons
      {"09", "f5", "00", "00", "00", "00", "00", "00"},  // another report id
  };
  for (const auto& r : reports) {
    std::vector<std::string> words = {"flood", "25000"};
    words.insert(words.end(), r.begin(), r.end());
    ASSERT_EQ(control.run(words), 0) << run.err();
  }
  // Every length from nothing to 300 bytes, starting with the report id so
  // they get past the first check; the rest of the bytes vary.
  for (int length = 0; length <= 300; ++length) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
      bytes[i] = static_cast<uint8_t>(i == 0 ? 0x06 : i * 37 + length);
    std::vector<std::string> words = {"flood", "1"};
    if (length > 0) words.push_back(hexOf(bytes));
    ASSERT_EQ(control.run(words), 0) << "length " << length << "\n" << run.err();
  }
  ASSERT_FALSE(run.wait(0ms)) << "qk5ctl run ended:\n" << run.err();

  // The listener still answers a press: the macro plays (two key reports and
  // the release pair).
  ASSERT_EQ(ctl({"press", "5"}).code, 0);
  EXPECT_EQ(ctl({"wait-reports", "18", "20000"}).code, 0) << run.err();
  ctl({"release", "5"});
  const Memory after = memoryOf(run.pid());
  run.signal(SIGTERM);
  ASSERT_EQ(run.wait(20s), std::optional<int>(0)) << run.err();
  EXPECT_LE(after.hwm - before.rss, kFloodGrowthKb)
      << "VmRSS before " << before.rss << " kB, VmHWM after " << after.hwm << " kB";
  std::printf("qk5ctl run memory: VmRSS before the flood %ld kB, after %ld kB, VmHWM %ld kB\n",
              before.rss, after.rss, after.hwm);
  EXPECT_EQ(bytesOf(features()).back(), kHostExit);
}

}  // namespace
}  // namespace qk5
