// qk5ctl against the simulated mouse: what reaches the mouse, byte for byte
// and in order, for apply and for a macro played by run; how run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "macro/macro_file.h"
#include "macro/macro_record.h"
#include "macro/macro_store.h"
#include "process.h"
#include "settings/ini_file.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBin = QK5_BIN_DIR;
const std::string kCtl = kBin + "/qk5ctl";
const std::string kSim = kBin + "/qk5mouse-sim";

// Profile 1: button 4 (physical code 5) plays user macro 0 (function 41).
// Profile 2 covers the other encodings: DPI and rate cycling, a disabled
// level, the last LED mode, the slowest rate, fire time 0.
constexpr const char* kConfig =
    "[Init]\r\nCurConfig=1\r\nVER_SEL=1\r\n\r\n"
    "[Config1]\r\nK0=1\r\nK1=2\r\nK2=3\r\nK3=41\r\nK4=5\r\nK5=6\r\nDPI_LEVEL=1\r\n"
    "WHEEL_STATUS=0\r\nMACRO_MODE2=0\r\nDPI_SET0=1\r\nDPI_SET_EN0=1\r\nDPI_SET1=3\r\n"
    "DPI_SET_EN1=1\r\nDPI_SET2=6\r\nDPI_SET_EN2=1\r\nDPI_SET3=9\r\nDPI_SET_EN3=1\r\n"
    "LED_STATUS=2\r\nDPI_SPEED=5\r\nWHEEL_SPEED=2\r\nUSB_SPEED=0\r\nFIRE_TIME=300\r\n\r\n"
    "[Config2]\r\nK0=6\r\nK1=14\r\nK2=21\r\nK3=39\r\nK4=17\r\nK5=0\r\nDPI_LEVEL=2\r\n"
    "WHEEL_STATUS=1\r\nMACRO_MODE2=0\r\nDPI_SET0=0\r\nDPI_SET_EN0=1\r\nDPI_SET1=11\r\n"
    "DPI_SET_EN1=0\r\nDPI_SET2=9\r\nDPI_SET_EN2=1\r\nDPI_SET3=4\r\nDPI_SET_EN3=1\r\n"
    "LED_STATUS=3\r\nDPI_SPEED=9\r\nWHEEL_SPEED=0\r\nUSB_SPEED=3\r\nFIRE_TIME=0\r\n";

// What a push of profile 1 must put on the wire.
const std::vector<std::string> kProfile1Reports = {
    "07 10 01 01 00 00 00 00", "07 10 02 02 00 00 00 00", "07 10 03 03 00 00 00 00",
    "07 10 05 00 00 00 00 00", "07 10 04 05 00 00 00 00", "07 10 06 06 00 00 00 00",
    "07 11 00 00 00 00 00 00", "07 09 41 28 0f 00 00 00", "07 09 41 49 0f 00 00 00",
    "07 09 41 7a 0f 00 00 00", "07 09 41 db 0f 00 00 00", "07 13 7f 16 0f 00 00 00",
    "07 12 01 2c 00 00 00 00", "07 0a 07 00 00 00 00 00",
};

struct LogLine {
  double ms = 0;
  std::string event;
  std::string bytes;
};

fs::path freshDir() {
  static int counter = 0;
  fs::path p = fs::temp_directory_path() /
               ("qk5-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

MacroStep step(uint8_t value, uint8_t type, uint16_t delay) {
  return MacroStep{value, type, delay};
}

class SimulatedMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = freshDir();
    std::ofstream(dir_ / "config.ini", std::ios::binary) << kConfig;
    socket_ = (dir_ / "mouse.sock").string();
    sim_ = std::make_unique<test::Process>(
        std::vector<std::string>{kSim, "--socket", socket_, "--log", (dir_ / "sim.log").string()},
        std::map<std::string, std::string>{}, dir_ / "sim");
    ASSERT_TRUE(sim_->started());
    for (int i = 0; i < 500 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(socket_)) << sim_->err();
  }

  void TearDown() override {
    if (sim_) {
      ctl({"quit"});
      sim_->wait(5s);
    }
    fs::remove_all(dir_);
  }

  // The environment of the programs under test: this simulator, this
  // program folder, no desktop to change.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> e = {{"QK5MOUSE_SIM", socket_},
                                            {"QK5MOUSE_DIR", dir_.string()},
                                            {"DISPLAY", ""},
                                            {"XDG_CURRENT_DESKTOP", ""}};
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }

  test::RunResult qk5ctl(std::vector<std::string> args) {
    args.insert(args.begin(), kCtl);
    return test::runProgram(args, env(), dir_ / ("ctl" + std::to_string(runs_++)));
  }

  test::RunResult ctl(std::vector<std::string> words) {
    std::vector<std::string> argv = {kSim, "ctl", socket_};
    argv.insert(argv.end(), words.begin(), words.end());
    return test::runProgram(argv, {}, dir_ / ("simctl" + std::to_string(runs_++)));
  }

  std::vector<LogLine> log() {
    std::ifstream in(dir_ / "sim.log");
    std::vector<LogLine> lines;
    std::string text;
    while (std::getline(in, text)) {
      std::istringstream words(text);
      LogLine l;
      words >> l.ms >> l.event;
      std::getline(words >> std::ws, l.bytes);
      lines.push_back(l);
    }
    return lines;
  }

  std::vector<LogLine> features() {
    std::vector<LogLine> out;
    for (auto& l : log())
      if (l.event == "feature") out.push_back(l);
    return out;
  }

  static std::vector<std::string> bytesOf(const std::vector<LogLine>& lines) {
    std::vector<std::string> out;
    for (auto& l : lines) out.push_back(l.bytes);
    return out;
  }

  void writeUserMacro(const std::vector<MacroStep>& steps, uint8_t repeatMode = kRepeatOnce) {
    MacroStore store;
    store.userMacroCount = 1;
    MacroRecord& r = store.userMacro(0);
    setName(r, u"e2e");
    r.repeatMode = repeatMode;
    r.repeatCount = 1;
    r.stepCount = static_cast<uint8_t>(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) setStep(r, i, steps[i]);
    ASSERT_TRUE(writeUserMacros(dir_ / "Macro_EN.dat", store));
  }

  fs::path dir_;
  std::string socket_;
  std::unique_ptr<test::Process> sim_;
  int runs_ = 0;
};

TEST_F(SimulatedMouse, ApplySendsTheCurrentProfileInTheFixedOrder) {
  auto r = qk5ctl({"apply"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(bytesOf(features()), kProfile1Reports);
  auto state = ctl({"state"}).out;
  EXPECT_NE(state.find("dpi_enabled_mask=15\n"), std::string::npos) << state;
  EXPECT_NE(state.find("fire_time=300\n"), std::string::npos);
  // Connected once, and let go afterwards.
  std::vector<std::string> events;
  for (auto& l : log())
    if (l.event != "feature") events.push_back(l.event);
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "disconnect"}));
}

TEST_F(SimulatedMouse, ApplyOfAnotherProfileEncodesItsSettingsAndMakesItCurrent) {
  auto r = qk5ctl({"apply", "2", "--config", (dir_ / "config.ini").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(bytesOf(features()),
            (std::vector<std::string>{
                "07 10 01 06 00 00 00 00", "07 10 02 0a 00 00 00 00", "07 10 03 00 00 00 00 00",
                "07 10 05 00 00 00 00 00", "07 10 04 0d 00 00 00 00", "07 10 06 00 00 00 00 00",
                "07 11 01 00 00 00 00 00", "07 09 42 18 0d 00 00 00", "07 09 42 f9 0d 00 00 00",
                "07 09 42 da 0d 00 00 00", "07 09 42 5b 0d 00 00 00", "07 13 7f 17 0d 00 00 00",
                "07 12 00 00 00 00 00 00", "07 0a 00 00 00 00 00 00"}));
  EXPECT_EQ(ini::readString(dir_ / "config.ini", u"Init", u"CurConfig", 5), u"2");
  EXPECT_EQ(ini::readString(dir_ / "config.ini", u"Config6", u"LED_STATUS", 16), u"3");
}

TEST_F(SimulatedMouse, CommandLineProblemsGiveTheirExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"apply", "--bogus"}, 1, "unexpected argument"},
      {{"run", "3"}, 1, "unexpected argument"},
      {{"devices", "extra"}, 1, "unexpected argument"},
      {{"apply", "--config", (dir_ / "absent.ini").string()}, 2, "does not exist"},
      {{"run", "--config", (dir_ / "absent.ini").string()}, 2, "does not exist"},
  };
  for (const Case& c : cases) {
    auto r = qk5ctl(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(features().empty());
}

TEST_F(SimulatedMouse, WithoutTheMouseApplyAndRunTellTheUserToPlugItIn) {
  ctl({"unplug"});
  for (const char* command : {"apply", "run"}) {
    auto r = qk5ctl({command});
    EXPECT_EQ(r.code, 3) << command;
    EXPECT_NE(r.err.find("Please plug-in【QK5 GAMING MOUSE】USB Mouse"), std::string::npos)
        << r.err;
  }
  auto devices = qk5ctl({"devices"});
  EXPECT_EQ(devices.code, 3);
  EXPECT_NE(devices.out.find("1234:5678"), std::string::npos) << devices.out;
  EXPECT_EQ(devices.out.find("18f8:1486"), std::string::npos) << devices.out;
  EXPECT_TRUE(features().empty());
}

TEST_F(SimulatedMouse, WithoutTheSimulatorTheMessageSaysHowToStartIt) {
  ctl({"quit"});
  sim_->wait(5s);
  sim_.reset();
  auto r = qk5ctl({"apply"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("qk5mouse-sim --socket " + socket_), std::string::npos) << r.err;
}

TEST_F(SimulatedMouse, DevicesListsTheRolesAndReportLengths) {
  auto r = qk5ctl({"devices"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("usage page ff00 usage 0001  input 8  feature 0  mouse: read interface"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("usage page ff01 usage 0001  input 0  feature 8  mouse: write interface"),
            std::string::npos);
  EXPECT_NE(r.out.find("1234:5678  usage page 0001 usage 0006"), std::string::npos);
}

// The macro of button 4: key A down and up, left button down and up. Its
// reports must come with its delays, then the release of everything, and
// SIGTERM must end with the host-exit report.
TEST_F(SimulatedMouse, RunPlaysAMacroWithItsDelaysAndEndsWithHostExit) {
  writeUserMacro({step(4, kStepPress, 60), step(4, kStepRelease, 30),
                  step(kLeftButtonValue, kStepPress, 40),
                  step(kLeftButtonValue, kStepRelease, 20)});
  test::Process run({kCtl, "run"}, env(), dir_ / "run");
  ASSERT_EQ(ctl({"wait-reports", "14", "10000"}).code, 0) << run.err();
  ASSERT_EQ(ctl({"press", "5"}).code, 0);
  ASSERT_EQ(ctl({"wait-reports", "20", "10000"}).code, 0) << run.err();
  ctl({"release", "5"});
  std::this_thread::sleep_for(50ms);  // nothing more may follow the release
  run.signal(SIGTERM);
  ASSERT_EQ(run.wait(10s), std::optional<int>(0)) << run.err();

  auto all = features();
  ASSERT_EQ(all.size(), 21u) << run.err();
  EXPECT_EQ(bytesOf({all.begin(), all.begin() + 14}), kProfile1Reports);
  std::vector<LogLine> macro(all.begin() + 14, all.begin() + 20);
  EXPECT_EQ(bytesOf(macro), (std::vector<std::string>{
                                "07 15 04 00 00 00 00 00",  // A down
                                "07 15 00 00 00 00 00 00",  // A up
                                "07 16 00 fe 00 00 00 00",  // left down
                                "07 16 00 ff 00 00 00 00",  // left up
                                "07 16 00 ff 00 00 00 00",  // release all: buttons
                                "07 15 00 00 00 00 00 00",  // release all: keys
                            }));
  // The player keeps absolute deadlines from the start of the macro, which
  // is after the press left the mouse: report i cannot arrive before the
  // press plus the delays before it, however loaded the machine is. The
  // upper bound only catches delays taken twice or piling up.
  double pressAt = -1;
  for (auto& l : log())
    if (l.event == "input" && l.bytes.rfind("06 f5 00", 0) == 0) pressAt = l.ms;
  ASSERT_GE(pressAt, 0);
  const double due[] = {0, 60, 90, 130, 130 + 20 + 10, 170};
  for (std::size_t i = 0; i < macro.size(); ++i) {
    const double at = macro[i].ms - pressAt;
    EXPECT_GE(at, due[i]) << "report " << i << " came too early";
    EXPECT_LT(at, due[i] + 100) << "report " << i << " came far too late";
  }
  EXPECT_EQ(all.back().bytes, "07 20 00 00 00 00 00 00");
  EXPECT_NE(ctl({"state"}).out.find("host_exits=1\n"), std::string::npos);
}

TEST_F(SimulatedMouse, RunEndsWhenTheMouseIsUnplugged) {
  test::Process run({kCtl, "run"}, env(), dir_ / "run");
  ASSERT_EQ(ctl({"wait-reports", "14", "10000"}).code, 0) << run.err();
  ctl({"unplug"});
  ASSERT_EQ(run.wait(10s), std::optional<int>(0)) << run.err();
  EXPECT_NE(run.err().find("the mouse was removed"), std::string::npos) << run.err();
  EXPECT_EQ(features().size(), 14u);  // the host-exit report has no mouse to go to
}

TEST_F(SimulatedMouse, OnlyOneRunDrivesTheMouse) {
  test::Process first({kCtl, "run"}, env(), dir_ / "first");
  ASSERT_EQ(ctl({"wait-reports", "14", "10000"}).code, 0) << first.err();
  auto second = qk5ctl({"run"});
  EXPECT_EQ(second.code, 3);
  EXPECT_NE(second.err.find("already drives the mouse"), std::string::npos) << second.err;
  first.signal(SIGINT);
  ASSERT_EQ(first.wait(10s), std::optional<int>(0)) << first.err();
  EXPECT_EQ(features().size(), 15u);
}

}  // namespace
}  // namespace qk5
