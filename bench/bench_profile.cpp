// Reading and writing one profile of a config.ini as shipped: section Init,
// the profiles Config1..Config7 and the reset templates CfgReset2..5 and
// CfgReset_EN5, CRLF line ends, in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/text.h"
#include "core/config/ini_file.h"
#include "core/config/mouse_settings.h"
#include "core/config/profile.h"

namespace {

// Times a profile read from the file, a read from a document parsed beforehand, and a write back
// to the file. Each benchmark owns a temporary config file, built before its loop from sections
// that this function renders out of a settings object, one key=value line per profile entry and a
// blank line to close. Comparing the two reads shows what loading and parsing cost beside the key
// lookups.
std::string section(const std::u16string& name, const qk5::MouseSettings& settings) {
  std::string text = "[" + qk5::utf16ToUtf8(name) + "]\r\n";
  for (const auto& [key, value] : qk5::profileEntries(settings)) {
    text += qk5::utf16ToUtf8(key) + "=" + qk5::utf16ToUtf8(value) + "\r\n";
  }
  return text + "\r\n";
}

class ConfigFile {
 public:
  ConfigFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qk5-bench-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    file_ = folder_ / "config.ini";
    qk5::MouseSettings settings;
    settings.resetToDefaults();
    std::string text = "[Init]\r\nCurConfig=3\r\nVER_SEL=1\r\n\r\n";
    for (int n = 1; n <= 7; ++n) {
      // The settings are not reset between rounds, so a section also carries what earlier rounds
      // left in them. Round 3 assigns function 43.
      settings.assignButtonFunction(n % qk5::kButtonCount, 40 + n);
      text += section(qk5::profileSectionName(n, false, qk5::Language::English), settings);
    }
    for (int n = 2; n <= 5; ++n)
      text += section(qk5::profileSectionName(n, true, qk5::Language::Chinese), settings);
    text += section(qk5::profileSectionName(5, true, qk5::Language::English), settings);
    // Binary mode keeps the CRLF as written. The temporary stream closes at the end of this
    // statement, so the file is complete before a benchmark opens it.
    std::ofstream(file_, std::ios::binary) << text;
  }
  ~ConfigFile() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::filesystem::path& path() const { return file_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
};

void BM_ReadProfile(benchmark::State& state) {
  const ConfigFile config;
  qk5::MouseSettings settings;
  for (auto _ : state) {
    (void)qk5::readProfile(config.path(), 3, false, qk5::Language::English, settings);
    benchmark::DoNotOptimize(settings.fireTime.load());
  }
}
BENCHMARK(BM_ReadProfile);

// The 22 key lookups alone, on a document already in memory.
void BM_ReadProfileParsed(benchmark::State& state) {
  const ConfigFile config;
  // Loaded outside the loop, which keeps file access and parsing out of the figure.
  const qk5::IniDocument document = qk5::IniDocument::load(config.path());
  qk5::MouseSettings settings;
  for (auto _ : state) {
    (void)qk5::readProfile(document, u"Config3", settings);
    benchmark::DoNotOptimize(settings.fireTime.load());
  }
}
BENCHMARK(BM_ReadProfileParsed);

// One load, 22 sets and one atomic replace (with its flush to disk).
void BM_WriteProfile(benchmark::State& state) {
  const ConfigFile config;
  qk5::MouseSettings settings;
  settings.resetToDefaults();
  int step = 0;
  for (auto _ : state) {
    // Runs from 0 to 299 and starts over, so each write stores a different value from the one
    // before.
    settings.fireTime = step++ % 300;
    benchmark::DoNotOptimize(qk5::writeProfile(config.path(), 3, settings));
  }
}
BENCHMARK(BM_WriteProfile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
