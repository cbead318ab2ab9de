// Wake-ups of an idle `qk5ctl run` with the mouse connected: the context
// switches of all its threads (voluntary and not) over a window of seconds,
// from /proc/PID/task/*/status. Usage: bench_idle_wakeups [SECONDS] [--x11]
//   --x11  on a private Xvfb, so `qk5ctl run` also follows the active window
//          (its X connection must add no wake-up either)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "e2e/xvfb_display.h"
#include "harness.h"

namespace {

struct Switches {
  long voluntary = 0, involuntary = 0;
};

// Per thread id: its name and switch counts.
std::map<std::string, std::pair<std::string, Switches>> sample(pid_t pid) {
  std::map<std::string, std::pair<std::string, Switches>> out;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(t.path() / "status");
    std::string line, name;
    Switches s;
    while (std::getline(in, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(6);
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        s.voluntary = std::atol(line.c_str() + 24);
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        s.involuntary = std::atol(line.c_str() + 27);
    }
    out[t.path().filename().string()] = {name, s};
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qk5;
  using namespace std::chrono_literals;
  int seconds = 10;
  bool x11 = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--x11") == 0)
      x11 = true;
    else
      seconds = std::max(1, std::atoi(argv[i]));
  }
  const std::filesystem::path xdir =
      std::filesystem::temp_directory_path() / ("qk5-bench-x-" + std::to_string(::getpid()));
  std::unique_ptr<test::XvfbDisplay> x;
  if (x11) {
    std::filesystem::create_directories(xdir);
    x = std::make_unique<test::XvfbDisplay>(xdir);
    if (!x->started()) {
      std::fprintf(stderr, "bench: Xvfb could not be started\n");
      return 1;
    }
  }
  bench::Harness h;
  if (!h.start({MacroStep{4, kStepPress, 0}}, x ? x->display() : "")) return 1;
  std::this_thread::sleep_for(1s);  // let the start-up settle
  const auto before = sample(h.runPid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = sample(h.runPid());
  long total = 0;
  for (const auto& [tid, entry] : after) {
    auto it = before.find(tid);
    const Switches b = it == before.end() ? Switches{} : it->second.second;
    const long voluntary = entry.second.voluntary - b.voluntary;
    const long involuntary = entry.second.involuntary - b.involuntary;
    std::printf("  thread %s (%s): %ld voluntary, %ld involuntary\n", tid.c_str(),
                entry.first.c_str(), voluntary, involuntary);
    total += voluntary + involuntary;
  }
  std::printf(
      "idle qk5ctl run%s: %zu threads, %ld context switches in %d s = %.2f wake-ups/s "
      "(target < 5/s)\n",
      x11 ? " following the active window" : "", after.size(), total, seconds,
      static_cast<double>(total) / seconds);
  x.reset();
  if (x11) std::filesystem::remove_all(xdir);
  return 0;
}
