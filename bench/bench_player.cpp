// Timing of a played macro on the real monotonic clock: a 100-step macro with
// 15 ms delays against a bus that timestamps every feature report. Reports
// the macro's total length against the ideal 1.5 s + 20 ms of release, and
// the per-step jitter (how far each interval between two step reports is
// from 15 ms), median and p99.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/config/app_settings.h"
#include "core/config/mouse_settings.h"
#include "core/device/device_link.h"
#include "core/device/feature_report.h"
#include "core/device/macro_player.h"
#include "core/macro/macro_store.h"

namespace {

using Clock = std::chrono::steady_clock;

// Plays one macro pass per iteration through the real player, feature reports and device link,
// down to a bus that exists only in memory. The link has to enumerate that bus before the passes,
// and the bus hands out one shared handle for writing, which stamps each report as it arrives.
// After a pass the benchmark reads those stamps back and turns them into a total and step
// intervals. The percentiles are taken once all passes are done.
const std::vector<uint8_t> kInput = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85,
                                     0x06, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02, 0xC0};
const std::vector<uint8_t> kFeature = {0x06, 0x01, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85,
                                       0x07, 0x75, 0x08, 0x95, 0x07, 0xB1, 0x02, 0xC0};

class StampingHandle : public qk5::HidHandle {
 public:
  int sendFeature(const uint8_t*, size_t) override {
    // The time is taken before the lock, so waiting for the mutex cannot show up as jitter.
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    stamps.push_back(now);
    return 0;
  }
  qk5::HidReadResult readInput(uint8_t*, size_t) override {
    return {qk5::HidReadStatus::kCancelled, 0, 0};
  }
  void cancelRead() override {}
  std::mutex mutex;
  std::vector<Clock::time_point> stamps;
};

class StampingBus : public qk5::HidBus {
 public:
  std::vector<qk5::HidNodeInfo> list() override {
    return {{"r", 0x18F8, 0x1486, kInput}, {"w", 0x18F8, 0x1486, kFeature}};
  }
  qk5::HidOpenResult open(const std::string&, qk5::HidAccess access) override {
    // Writers share the one handle the benchmark reads through `write`. Any other access gets a
    // handle of its own, whose stamps nobody looks at.
    if (access == qk5::HidAccess::kWrite) return {write, 0};
    return {std::make_shared<StampingHandle>(), 0};
  }
  bool watchChanges(std::function<void(const qk5::HidChange&)>) override { return false; }
  std::shared_ptr<StampingHandle> write = std::make_shared<StampingHandle>();
};

constexpr int kSteps = 100;
constexpr double kStepMs = 15.0;
constexpr double kIdealMs = kSteps * kStepMs + 20.0;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Nearest rank, turned into an index: 5 totals at p = 0.5 give ceil(2.5) - 1 = 2, the third
  // smallest. The list must not be empty, as both size() - 1 and the rank would wrap around.
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - 1);
  return v[i];
}

void BM_Play100StepMacro(benchmark::State& state) {
  StampingBus bus;
  qk5::DeviceLink link(bus);
  link.enumerate();
  qk5::FeatureReport reports(link);
  qk5::PlayRequests requests;
  // The static objects outlive a call, so a repeated run meets the state of the one before; the
  // settings are therefore reset and macro 0 is filled in again.
  static qk5::MouseSettings settings;
  static qk5::MacroStore macros;
  settings.resetToDefaults();
  settings.buttonFunction[1] = 41;
  macros.edit([](qk5::MacroContents& m) {
    qk5::MacroRecord& r = m.user.at(0);
    r.repeatMode = 0;
    r.stepCount = kSteps;
    for (int i = 0; i < kSteps; ++i) {
      qk5::setStep(r, i, {4, static_cast<uint8_t>(i % 2 == 0 ? 1 : 2), 15});
    }
    m.user.count = 1;
  });
  static qk5::AppSettings app;
  qk5::MacroPlayer player(reports, requests, settings, macros, app, {});

  // As the program's player thread does: real-time scheduling when permitted.
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  // A refusal does not end the run. The policy in force is printed, because the jitter can only be
  // judged knowing it.
  const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  std::printf("scheduling: %s\n", realtime ? "SCHED_FIFO" : "normal (SCHED_FIFO not permitted)");

  std::vector<double> totals, jitters;
  for (auto _ : state) {
    // Without this, front() would still be the first report of an earlier pass and the total would
    // span several passes.
    bus.write->stamps.clear();
    // runPass works on this thread, so the request has to be in place before the call.
    requests.requestedCode = 0xF2;
    requests.playing = true;
    player.runPass();
    const auto& s = bus.write->stamps;  // 100 step reports + 2 release reports
    totals.push_back(ms(s.back() - s.front()));
    // Covers the 99 intervals between step reports and leaves out the release reports. Early and
    // late count alike: 14.8 ms and 15.2 ms are both 0.2 ms of jitter.
    for (int i = 1; i < kSteps; ++i) jitters.push_back(std::abs(ms(s[i] - s[i - 1]) - kStepMs));
  }
  const double total = percentile(totals, 0.5);
  state.counters["total_ms"] = total;
  state.counters["total_error_pct"] = 100.0 * (total - kIdealMs) / kIdealMs;
  state.counters["jitter_median_us"] = 1000.0 * percentile(jitters, 0.5);
  state.counters["jitter_p99_us"] = 1000.0 * percentile(jitters, 0.99);
  std::printf(
      "100-step macro: total median %.3f ms (ideal %.0f ms, %+.3f %%), step jitter median %.1f "
      "us, p99 %.1f us over %zu intervals\n",
      total, kIdealMs, 100.0 * (total - kIdealMs) / kIdealMs, 1000.0 * percentile(jitters, 0.5),
      1000.0 * percentile(jitters, 0.99), jitters.size());
}
// Five passes of about 1.5 s each give 5 totals and 495 intervals for the percentiles.
BENCHMARK(BM_Play100StepMacro)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
