// The press path of `qk5ctl run` while it sends on-screen notices to a
// session bus with no notification service: each macro press follows a DPI
// press (whose notice goes out on the main thread 0 to 50 ms later, and
// fails), in blocks with the notices on and off, interleaved in one run, so
// both figures meet the same machine load. The notices must leave the press
// path as it is: the two medians and p99s within noise of each other.
//
// Usage: bench_notice_press [PRESSES_PER_SIDE]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "harness.h"
#include "support/private_bus.h"

namespace {

struct Figures {
  double median = 0, p99 = 0, max = 0;
  std::size_t count = 0;
};

Figures figuresOf(std::vector<double> ms) {
  Figures f;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
  };
  f.median = at(0.5);
  f.p99 = at(0.99);
  f.max = ms.back();
  f.count = ms.size();
  return f;
}

void print(const char* what, const Figures& f) {
  std::printf("%-28s median %.3f ms, p99 %.3f ms, max %.3f ms (%zu presses)\n", what, f.median,
              f.p99, f.max, f.count);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qk5;
  using namespace std::chrono_literals;
  const int perSide = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
  constexpr int kBlock = 20;

  test::PrivateBus bus;
  if (!bus.started()) {
    std::fprintf(stderr, "bench: dbus-daemon (package dbus) did not start\n");
    return 1;
  }
  const std::map<std::string, std::string> busEnv = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  bench::Harness h;
  if (!h.start({MacroStep{4, kStepPress, 0}}, "", busEnv)) return 1;
  // The switch goes through the companion, as a user's `qk5ctl notify` would.
  auto notify = [&](const char* state) {
    std::map<std::string, std::string> env = busEnv;
    env["QK5MOUSE_DIR"] = h.folder().string();
    return test::runProgram({bench::kBin + "/qk5ctl", "notify", state}, env, h.folder() / "notify")
               .code == 0;
  };

  constexpr int kPushReports = 14, kReportsPerPress = 3;
  std::vector<bool> on;  // per macro press: were notices on
  int macroPresses = 0, repeated = 0;
  for (int block = 0; block < 2 * perSide / kBlock; ++block) {
    const bool notices = block % 2 == 0;
    if (!notify(notices ? "on" : "off")) {
      std::fprintf(stderr, "bench: qk5ctl notify %s failed\n", notices ? "on" : "off");
      return 1;
    }
    for (int i = 0; i < kBlock; ++i) {
      // The DPI button (physical code 6) switching between levels 0 and 1.
      h.command({"press", "6", macroPresses % 2 ? "00" : "01"});
      std::this_thread::sleep_for(std::chrono::milliseconds(10 + 10 * (macroPresses % 6)));
      ++macroPresses;
      on.push_back(notices);
      const int expected = kPushReports + kReportsPerPress * macroPresses;
      // A press that reaches the player while it still handles the DPI
      // press stops it instead (as on the mouse): pressed again, the
      // latency counts from the press that played.
      bool played = false;
      for (int attempt = 0; attempt < 5 && !played; ++attempt) {
        if (attempt > 0) ++repeated;
        h.command({"press", "5"});
        played = h.command({"wait-reports", std::to_string(expected), "1000"}) == 0;
      }
      if (!played) {
        std::fprintf(stderr, "bench: press %d got no macro\n", macroPresses);
        return 1;
      }
      std::this_thread::sleep_for(60ms);  // the notice's call has come back
    }
  }
  // Each side also in its two halves (alternate blocks): how far two
  // samples of the same condition lie apart is the noise to judge by.
  std::vector<double> withNotices, without, halves[2][2];
  double pressAt = -1;
  std::size_t index = 0;
  for (const bench::LogLine& l : h.log()) {
    if (l.event == "input") pressAt = l.ms;
    if (l.event == "feature" && pressAt >= 0) {
      if (index < on.size()) {
        const double ms = l.ms - pressAt;
        (on[index] ? withNotices : without).push_back(ms);
        halves[on[index] ? 0 : 1][(index / (2 * kBlock)) % 2].push_back(ms);
      }
      ++index;
      pressAt = -1;
    }
  }
  std::printf("press path of qk5ctl run; a session bus without a notification service\n");
  print("notices on:", figuresOf(withNotices));
  print("notices off:", figuresOf(without));
  print("  on, odd blocks:", figuresOf(halves[0][0]));
  print("  on, even blocks:", figuresOf(halves[0][1]));
  print("  off, odd blocks:", figuresOf(halves[1][0]));
  print("  off, even blocks:", figuresOf(halves[1][1]));
  std::printf("(%d macro presses pressed again: they came while the DPI press was handled)\n",
              repeated);
  return withNotices.empty() || without.empty() ? 1 : 0;
}
