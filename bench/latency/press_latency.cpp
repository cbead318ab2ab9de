// Press-to-first-report latency of `qk5ctl run` through the simulated mouse:
// the time from the simulator emitting a button press (input report 6) to the
// first feature report of the macro arriving back, from the simulator's own
// log. Usage: bench_press_latency [PRESSES]
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "harness.h"

int main(int argc, char** argv) {
  using namespace qk5;
  using namespace std::chrono_literals;
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  bench::Harness h;
  // One key step (15 ms) and the release (20 ms): three reports per press.
  if (!h.start({MacroStep{4, kStepPress, 0}})) return 1;
  constexpr int kPushReports = 14, kReportsPerPress = 3;
  for (int i = 0; i < presses; ++i) {
    h.command({"press", "5"});
    const int expected = kPushReports + kReportsPerPress * (i + 1);
    if (h.command({"wait-reports", std::to_string(expected), "10000"}) != 0) {
      std::fprintf(stderr, "bench: press %d got no macro\n", i);
      return 1;
    }
    std::this_thread::sleep_for(5ms);  // the player ends its pass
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
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies[std::min(latencies.size() - 1,
                              static_cast<std::size_t>(q * latencies.size()))];
  };
  std::printf(
      "press-to-first-report over %zu presses: median %.3f ms, p90 %.3f ms, p99 %.3f ms, "
      "max %.3f ms (target p99 < 1 ms; simulator at %s priority)\n",
      latencies.size(), at(0.5), at(0.9), at(0.99), latencies.back(),
      h.simRealTime() ? "real-time" : "normal");
  const auto slow =
      std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms >= 1.0; });
  std::printf("%td of %zu presses took 1 ms or more\n", slow, latencies.size());
  return 0;
}
