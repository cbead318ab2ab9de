// The fixture of the end-to-end tests: a program folder with a config.ini, a
// running qk5mouse-sim, and helpers to run qk5ctl and read the simulator's log.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/macro/macro_file.h"
#include "core/macro/macro_record.h"
#include "core/macro/macro_store.h"
#include "process.h"
#include "sim_log.h"
#include "support/temp_folder.h"

namespace qk5 {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The two program paths below are built from this string when the program starts, so it has to
// stay defined above them.
inline const std::string kBin = QK5_BIN_DIR;
inline const std::string kCtl = kBin + "/qk5ctl";
inline const std::string kSim = kBin + "/qk5mouse-sim";

// Profile 1: button 4 (physical code 5) plays user macro 0 (function 41).
// Profile 2 covers the other encodings: DPI and rate cycling, a disabled
// level, the last LED mode, the slowest rate, fire time 0.
inline constexpr const char* kConfig =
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
inline const std::vector<std::string> kProfile1Reports = {
    "07 10 01 01 00 00 00 00", "07 10 02 02 00 00 00 00", "07 10 03 03 00 00 00 00",
    "07 10 05 00 00 00 00 00", "07 10 04 05 00 00 00 00", "07 10 06 06 00 00 00 00",
    "07 11 00 00 00 00 00 00", "07 09 41 28 0f 00 00 00", "07 09 41 49 0f 00 00 00",
    "07 09 41 7a 0f 00 00 00", "07 09 41 db 0f 00 00 00", "07 13 7f 16 0f 00 00 00",
    "07 12 01 2c 00 00 00 00", "07 0a 07 00 00 00 00 00",
};

// What a push of the built-in default profile (the shipped profile 1) puts on
// the wire.
inline const std::vector<std::string> kDefaultProfileReports = {
    "07 10 01 01 00 00 00 00", "07 10 02 02 00 00 00 00", "07 10 03 03 00 00 00 00",
    "07 10 05 05 00 00 00 00", "07 10 04 04 00 00 00 00", "07 10 06 06 00 00 00 00",
    "07 11 00 00 00 00 00 00", "07 09 40 58 0f 00 00 00", "07 09 40 79 0f 00 00 00",
    "07 09 40 ba 0f 00 00 00", "07 09 40 eb 0f 00 00 00", "07 13 7f 10 0f 00 00 00",
    "07 12 00 32 00 00 00 00", "07 0a 01 00 00 00 00 00"};

using test::LogLine;

// The delay is the wait in milliseconds after the step, not before it. With steps of 60, 30, 40
// and 20 ms, the reports are due 0, 60, 90 and 130 ms after the macro starts.
inline MacroStep step(uint8_t value, uint8_t type, uint16_t delay) {
  return MacroStep{value, type, delay};
}

// Gives each test its own folder and its own simulator process. Tests act on the simulator only
// through its socket and its control command, and learn what the mouse received by reading the log
// file back.
class SimulatedMouse : public ::testing::Test {
 protected:
  // A fatal failure in here skips the test body, but TearDown still runs. Binary mode keeps the
  // CRLF line ends of kConfig as written.
  void SetUp() override {
    dir_ = temp_.path();
    std::ofstream(dir_ / "config.ini", std::ios::binary) << kConfig;
    socket_ = (dir_ / "mouse.sock").string();
    sim_ = std::make_unique<test::Process>(
        std::vector<std::string>{kSim, "--socket", socket_, "--log", (dir_ / "sim.log").string()},
        std::map<std::string, std::string>{}, dir_ / "sim");
    ASSERT_TRUE(sim_->started());
    // The process having started does not mean it is listening yet, so no client may run before
    // the socket path exists.
    ASSERT_TRUE(test::waitForPath(*sim_, socket_)) << sim_->err();
  }

  void TearDown() override {
    // Null when a test has already ended the simulator itself. Otherwise it is asked to quit and
    // given up to 5 s, while the folder holding its socket and log still exists.
    if (sim_) {
      ctl({"quit"});
      sim_->wait(5s);
    }
  }

  // The environment of the programs under test: this simulator, this
  // program folder, no desktop to change.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> e = {{"QK5MOUSE_SIM", socket_},
                                            {"QK5MOUSE_DIR", dir_.string()},
                                            {"DISPLAY", ""},
                                            {"XDG_CURRENT_DESKTOP", ""}};
    // Entries in `extra` win over the defaults above, so a test can replace any of them.
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }

  test::RunResult qk5ctl(std::vector<std::string> args) {
    args.insert(args.begin(), kCtl);
    // The counter is shared with ctl() and goes up with each run, so a test's runs never overwrite
    // each other's output: a first qk5ctl call uses "ctl0", a ctl call after it "simctl1".
    return test::runProgram(args, env(), dir_ / ("ctl" + std::to_string(runs_++)));
  }

  // Runs the simulator's program as a client of the one already running: {"press", "5"} becomes
  // `qk5mouse-sim ctl <socket> press 5`.
  test::RunResult ctl(std::vector<std::string> words) {
    std::vector<std::string> argv = {kSim, "ctl", socket_};
    argv.insert(argv.end(), words.begin(), words.end());
    return test::runProgram(argv, {}, dir_ / ("simctl" + std::to_string(runs_++)));
  }

  std::vector<LogLine> log() { return test::readSimLog(dir_ / "sim.log"); }

  std::string configText() { return readFile(dir_ / "config.ini"); }
  // A file that cannot be opened gives an empty string, just like an empty file, so check for
  // emptiness where the difference matters.
  static std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void writeConfig(const std::string& text) {
    // The temporary stream closes at the end of this statement, so a program started next reads
    // the complete text.
    std::ofstream(dir_ / "config.ini", std::ios::binary | std::ios::trunc) << text;
  }

  // Rereads the whole log on each call, so the result covers everything since the simulator
  // started. To see one command's reports, note the size before it and skip that many.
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

  // Writes a set holding a single macro in slot 0, the one button 4 of profile 1 plays. The ASSERT
  // at the end leaves only this helper: the calling test is marked failed but carries on.
  void writeUserMacro(const std::vector<MacroStep>& steps, uint8_t repeatMode = kRepeatOnce) {
    MacroSet set;
    set.count = 1;
    MacroRecord& r = set.at(0);
    setName(r, u"e2e");
    r.repeatMode = repeatMode;
    r.repeatCount = 1;
    // The count is stored in one byte, so pass at most 255 steps; 256 would be stored as 0.
    r.stepCount = static_cast<uint8_t>(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) setStep(r, i, steps[i]);
    ASSERT_TRUE(writeMacroSet(dir_ / "Macro_EN.dat", set));
  }

  // Declared before sim_ and therefore destroyed after it: the folder outlives the process that
  // uses it.
  test::TempFolder temp_;
  fs::path dir_;
  std::string socket_;
  std::unique_ptr<test::Process> sim_;
  int runs_ = 0;
};

}  // namespace qk5
