// Press-to-first-report latency of `qk5ctl run` through the simulated mouse:
// the time from the simulator emitting a button press (input report 6) to the
// first feature report of the macro arriving back, from the simulator's own
// log. Beside it, from the same run and interleaved press by press, the
// floor: a bare hand-off chain with as many threads (handoff_floor.h), once
// left to the scheduler and once with all its threads on one CPU.
//
// Usage: bench_press_latency [PRESSES] [--sim-free]
//   --sim-free  leave the simulator on any CPU; by default it is put on the
//               CPU `qk5ctl run` chose, as the mouse's interrupt would be
//               steered on a tuned machine, so the figure measures the
//               program's own hand-offs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "handoff_floor.h"
#include "harness.h"

namespace {

struct Figures {
  double median = 0, p90 = 0, p99 = 0, max = 0;
  std::size_t slow = 0, count = 0;
};

Figures figuresOf(std::vector<double> ms) {
  Figures f;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
  };
  f.median = at(0.5);
  f.p90 = at(0.9);
  f.p99 = at(0.99);
  f.max = ms.back();
  f.count = ms.size();
  f.slow = static_cast<std::size_t>(
      std::count_if(ms.begin(), ms.end(), [](double v) { return v >= 1.0; }));
  return f;
}

void print(const char* what, const Figures& f) {
  std::printf(
      "%-34s median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms; %zu of %zu (%.1f %%) at 1 ms "
      "or more\n",
      what, f.median, f.p90, f.p99, f.max, f.slow, f.count,
      f.count ? 100.0 * static_cast<double>(f.slow) / static_cast<double>(f.count) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qk5;
  using namespace std::chrono_literals;
  int presses = 200;
  bool simFree = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sim-free") == 0) {
      simFree = true;
    } else {
      presses = std::max(1, std::atoi(argv[i]));
    }
  }
  bench::Harness h;
  // One key step (15 ms) and the release (20 ms): three reports per press.
  if (!h.start({MacroStep{4, kStepPress, 0}})) return 1;
  const int cpu = h.pressPathCpu();
  const bool simPinned = !simFree && h.pinSimulator(cpu);

  // The floor chains live through the whole run; the pinned one on the
  // program's CPU (CPU 0 when the program pinned nothing).
  bench::HandoffChain freeChain(-1);
  bench::HandoffChain pinnedChain(cpu >= 0 ? cpu : 0);
  std::vector<double> freeFloor, pinnedFloor;

  constexpr int kPushReports = 14, kReportsPerPress = 3;
  for (int i = 0; i < presses; ++i) {
    h.command({"press", "5"});
    const int expected = kPushReports + kReportsPerPress * (i + 1);
    if (h.command({"wait-reports", std::to_string(expected), "10000"}) != 0) {
      std::fprintf(stderr, "bench: press %d got no macro\n", i);
      return 1;
    }
    std::this_thread::sleep_for(5ms);  // the player ends its pass
    // Each token after a pause as long as a press's, so the CPUs are as idle
    // for it as for a press.
    std::this_thread::sleep_for(20ms);
    freeFloor.push_back(freeChain.round());
    std::this_thread::sleep_for(20ms);
    pinnedFloor.push_back(pinnedChain.round());
  }
  std::vector<double> latencies;
  double pressAt = -1;
  for (const bench::LogLine& l : h.log()) {
    if (l.event == "input") pressAt = l.ms;
    if (l.event == "feature" && pressAt >= 0) {
      latencies.push_back(l.ms - pressAt);
      pressAt = -1;
    }
  }
  if (latencies.empty()) return 1;
  std::printf("press path of qk5ctl run on %s; simulator at %s priority, %s\n",
              cpu >= 0 ? ("CPU " + std::to_string(cpu)).c_str() : "any CPU",
              h.simRealTime() ? "real-time" : "normal",
              simPinned ? "on the same CPU" : "on any CPU");
  print("press-to-first-report:", figuresOf(latencies));
  std::printf("floor, %d threads over pipes, same run:\n", bench::HandoffChain::kThreads);
  print("  threads on any CPU:", figuresOf(freeFloor));
  print(("  threads on CPU " + std::to_string(cpu >= 0 ? cpu : 0) + ":").c_str(),
        figuresOf(pinnedFloor));
  std::printf("(target: press p99 < 1 ms and under 1 %% of presses at 1 ms or more)\n");
  return 0;
}
