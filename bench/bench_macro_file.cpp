// Reading and writing a realistic user macro file: 12 macros of 50 steps each.
//   bench_macro_file --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/macro/macro_file.h"
#include "core/macro/macro_store.h"
#include "core/macro/step_text.h"

namespace {

namespace fs = std::filesystem;

// Times a macro file on disk and the text forms of a single record in memory. Both file benchmarks
// run in a fixture that builds the set and writes it to a fresh folder before timing starts, so
// the read has a file to find and the write replaces an existing one. The other two build the same
// set themselves and work on macro 0 without touching the disk.
constexpr int kSteps = 50;

std::unique_ptr<qk5::MacroSet> realisticSet() {
  auto set = std::make_unique<qk5::MacroSet>();
  for (int i = 0; i < qk5::kMaxUserMacros; ++i) {
    qk5::MacroRecord& r = set->at(i);
    qk5::setName(r, u"Macro " + std::u16string(1, char16_t(u'A' + i)));
    r.repeatMode = qk5::kRepeatCounted;
    r.repeatCount = 5;
    r.stepCount = kSteps;
    for (int s = 0; s < kSteps; s += 2) {
      // Keys stay within 4 to 39, and a press shares its key with the release after it: macro 11
      // at step 48 gives 4 + 59 % 36 = 27.
      const uint8_t key = uint8_t(4 + (i + s) % 36);
      qk5::setStep(r, s, {key, qk5::kStepPress, uint16_t(30 + s)});
      qk5::setStep(r, s + 1, {key, qk5::kStepRelease, uint16_t(45)});
    }
  }
  set->count = qk5::kMaxUserMacros;
  return set;
}

class MacroFileBench : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "qk5-bench-macro-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir = pattern;
    file = dir / "Macro_EN.dat";
    set = realisticSet();
    (void)qk5::writeMacroSet(file, *set);
  }
  void TearDown(const benchmark::State&) override {
    // With an error code, remove_all reports a failed cleanup there instead of throwing a
    // filesystem error.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir, file;
  std::unique_ptr<qk5::MacroSet> set;
};

BENCHMARK_DEFINE_F(MacroFileBench, ReadUserMacros)(benchmark::State& state) {
  auto target = std::make_unique<qk5::MacroStore>();
  for (auto _ : state) {
    qk5::readUserMacros(file, *target);
    benchmark::DoNotOptimize(target->revision());
  }
  // Checked once after the loop, so the test adds nothing to the timing, yet a read that delivered
  // no macros is not reported as a fast one.
  if (target->userMacroCount() != qk5::kMaxUserMacros) state.SkipWithError("file not read");
}
BENCHMARK_REGISTER_F(MacroFileBench, ReadUserMacros)->Unit(benchmark::kMicrosecond);

BENCHMARK_DEFINE_F(MacroFileBench, WriteUserMacros)(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qk5::writeMacroSet(file, *set));
}
BENCHMARK_REGISTER_F(MacroFileBench, WriteUserMacros)->Unit(benchmark::kMicrosecond);

void EncodeDecodeRecord(benchmark::State& state) {
  const auto set = realisticSet();
  for (auto _ : state) {
    const qk5::MacroRecord r = qk5::decodeRecordText(qk5::encodeRecordText(set->at(0)));
    benchmark::DoNotOptimize(r.stepCount);
  }
}
BENCHMARK(EncodeDecodeRecord)->Unit(benchmark::kMicrosecond);

void StepListOfFiftySteps(benchmark::State& state) {
  const auto set = realisticSet();
  for (auto _ : state) benchmark::DoNotOptimize(qk5::stepListText(set->at(0)).lines.size());
}
BENCHMARK(StepListOfFiftySteps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
