// Wake-ups of an idle `qk5ctl run` with the mouse connected: the context
// switches of all its threads (voluntary and not) over a window of seconds,
// from /proc/PID/task/*/status. Usage: bench_idle_wakeups [SECONDS]
#include <cstdio>
#include <cstdlib>
#include <map>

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
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  bench::Harness h;
  if (!h.start({MacroStep{4, kStepPress, 0}})) return 1;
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
      "idle qk5ctl run: %zu threads, %ld context switches in %d s = %.2f wake-ups/s "
      "(target < 5/s)\n",
      after.size(), total, seconds, static_cast<double>(total) / seconds);
  return 0;
}
