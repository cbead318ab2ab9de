// A program folder, a simulated mouse and a running `qk5ctl run`, for the
// latency benchmarks. Button 4 (physical code 5) plays user macro 0.
#pragma once

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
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
#include "e2e/process.h"
#include "e2e/sim_log.h"
#include "platform/sim_protocol.h"

namespace qk5::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::string kBin = QK5_BIN_DIR;

using test::LogLine;

class Harness {
 public:
  // False (after printing why) when something could not be started.
  // `display`: the X display `qk5ctl run` gets (none by default).
  // `session`: more of `qk5ctl run`'s environment (a session bus, a Wayland
  // desktop), over the defaults.
  bool start(const std::vector<MacroStep>& macro, const std::string& display = "",
             const std::map<std::string, std::string>& session = {}) {
    dir_ = fs::temp_directory_path() / ("qk5-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "config.ini", std::ios::binary)
        << "[Init]\r\nCurConfig=1\r\nVER_SEL=1\r\n\r\n[Config1]\r\nK0=1\r\nK1=2\r\nK2=3\r\n"
           "K3=41\r\nK4=5\r\nK5=6\r\nDPI_SET0=1\r\nDPI_SET_EN0=1\r\nLED_STATUS=0\r\n"
           "DPI_SPEED=5\r\nWHEEL_SPEED=2\r\n";
    MacroSet set;
    set.count = 1;
    MacroRecord& r = set.at(0);
    setName(r, u"bench");
    r.stepCount = static_cast<uint8_t>(macro.size());
    for (std::size_t i = 0; i < macro.size(); ++i) setStep(r, i, macro[i]);
    (void)writeMacroSet(dir_ / "Macro_EN.dat", set);

    socket_ = (dir_ / "mouse.sock").string();
    // The simulator stands in for hardware, which no CPU load delays: run it
    // at real-time priority when the system allows (chrt from util-linux).
    std::vector<std::string> simArgs = {kBin + "/qk5mouse-sim", "--socket", socket_, "--log",
                                        logPath()};
    if (test::runProgram({"/usr/bin/chrt", "-f", "1", "/bin/true"}, {}, dir_ / "chrt").code == 0) {
      simArgs.insert(simArgs.begin(), {"/usr/bin/chrt", "-f", "1"});
      simRealTime_ = true;
    }
    sim_ = std::make_unique<test::Process>(simArgs, std::map<std::string, std::string>{},
                                           dir_ / "sim");
    for (int i = 0; i < 500 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(10ms);
    if (!fs::exists(socket_)) return fail("the simulator did not start");
    std::map<std::string, std::string> env{{"QK5MOUSE_SIM", socket_},
                                           {"QK5MOUSE_DIR", dir_.string()},
                                           {"DISPLAY", display},
                                           {"XDG_CURRENT_DESKTOP", ""}};
    for (const auto& [name, value] : session) env[name] = value;
    run_ = std::make_unique<test::Process>(std::vector<std::string>{kBin + "/qk5ctl", "run"}, env,
                                           dir_ / "run");
    if (ctl({"wait-reports", "14", "10000"}).code != 0) return fail("qk5ctl run pushed nothing");
    return true;
  }

  ~Harness() {
    if (controlFd_ >= 0) ::close(controlFd_);
    if (run_) {
      run_->signal(SIGTERM);
      run_->wait(5s);
    }
    if (sim_) {
      ctl({"quit"});
      sim_->wait(5s);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  test::RunResult ctl(std::vector<std::string> words) {
    words.insert(words.begin(), {kBin + "/qk5mouse-sim", "ctl", socket_});
    return test::runProgram(words, {}, dir_ / "ctl");
  }

  // The same over one kept control connection: no process start per
  // command, so the measurement is not disturbed by ours.
  int command(const std::vector<std::string>& words) {
    if (controlFd_ < 0) {
      controlFd_ = sim::connectSocket(socket_);
      sim::Writer hello;
      hello.u8(static_cast<uint8_t>(sim::Role::Control)).u8(sim::kProtocolVersion);
      if (controlFd_ < 0 || !sim::sendFrame(controlFd_, sim::MsgType::Hello, hello.take()))
        return -1;
    }
    std::vector<uint8_t> payload;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i) payload.push_back(0);
      payload.insert(payload.end(), words[i].begin(), words[i].end());
    }
    if (!sim::sendFrame(controlFd_, sim::MsgType::Control, payload)) return -1;
    auto reply = sim::readFrame(controlFd_);
    if (!reply || reply->payload.empty()) return -1;
    return reply->payload[0];
  }

  std::vector<LogLine> log() const { return test::readSimLog(logPath()); }
  const fs::path& folder() const { return dir_; }

  pid_t runPid() const { return run_ ? run_->pid() : -1; }

  // The CPU `qk5ctl run` put its press path on (the one CPU some of its
  // threads are pinned to), -1 when none is pinned.
  int pressPathCpu() const {
    const fs::path tasks = "/proc/" + std::to_string(runPid()) + "/task";
    std::error_code ec;
    for (const auto& t : fs::directory_iterator(tasks, ec)) {
      std::ifstream in(t.path() / "status");
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("Cpus_allowed_list:", 0) != 0) continue;
        const std::string list = line.substr(line.find_first_not_of(" \t", 18));
        if (list.find_first_of(",-") == std::string::npos) return std::stoi(list);
      }
    }
    return -1;
  }

  // Puts the simulator, which stands in for the mouse and its interrupt, on
  // `cpu`. Returns success.
  bool pinSimulator(int cpu) {
    if (!sim_ || cpu < 0) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return ::sched_setaffinity(sim_->pid(), sizeof one, &one) == 0;
  }
  bool simRealTime() const { return simRealTime_; }

 private:
  bool fail(const char* why) {
    std::fprintf(stderr, "bench: %s\n", why);
    if (run_) std::fprintf(stderr, "%s", run_->err().c_str());
    return false;
  }
  std::string logPath() const { return (dir_ / "sim.log").string(); }

  fs::path dir_;
  std::string socket_;
  std::unique_ptr<test::Process> sim_, run_;
  bool simRealTime_ = false;
  int controlFd_ = -1;
};

// For focus switches each followed by one push: the time from switch k's
// change (`changedAt[k]`, on the simulator's clock) to the last report of
// its push, report 14 * (k + 2) (the start-up push comes first).
inline std::vector<double> switchLatencies(const std::vector<LogLine>& log,
                                           const std::vector<double>& changedAt) {
  constexpr std::size_t kPushReports = 14;
  std::vector<double> latencies;
  std::size_t reports = 0;
  for (const LogLine& l : log) {
    if (l.event != "feature") continue;
    ++reports;
    if (reports % kPushReports == 0 && reports / kPushReports >= 2) {
      const std::size_t k = reports / kPushReports - 2;
      if (k < changedAt.size()) latencies.push_back(l.ms - changedAt[k]);
    }
  }
  return latencies;
}

// Median, p90, p99 and max of switch latencies, one line.
inline void printSwitches(const char* what, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
  };
  std::printf("%-34s median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms over %zu switches\n",
              what, at(0.5), at(0.9), at(0.99), ms.back(), ms.size());
}

}  // namespace qk5::bench
