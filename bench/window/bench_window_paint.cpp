// The main window's hover repaint: the page snapshot, its draw list and the
// painter carrying it out on an image of the window's size, clipped to the
// window's shape as Qt clips the window's painter, with the skin pictures
// already decoded and kept as the window keeps them (the page's element areas
// only of its over and down pictures), for each of the three pages with the
// shipped skin. The drawing size is the mask picture's, as the window takes it.
//
// Prints `hover repaint PAGE: median X (min Y, max Z) target T` with PASS or
// OVER after Google Benchmark's own table. Re-measure (it sets
// QT_QPA_PLATFORM=offscreen itself):
//   bench_window_paint [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/config/app_settings.h"
#include "core/config/profile.h"
#include "core/session/app_state.h"
#include "core/skin/jpeg_info.h"
#include "core/skin/skin_layout.h"
#include "core/view/page_composer.h"
#include "gui/painter.h"

namespace {

using namespace qk5;

constexpr double kTargetMicroseconds = 2000.0;
constexpr int kDefaultRepetitions = 10;

struct PageCase {
  const char* name;
  Page page;
};
constexpr PageCase kPages[] = {
    {"main", kMainPage}, {"advanced", kAdvancedPage}, {"colour", kColorPage}};

// Everything a repaint reads, loaded once from the shipped program folder.
struct Fixture {
  AppState state;
  int32_t width = 0;
  int32_t height = 0;
  PictureCache pictures;
  SkinFonts fonts;
  QRegion shape;  // the window's mask
  bool ok = false;

  Fixture() {
    const std::filesystem::path folder = std::filesystem::path(QK5_SOURCE_DIR) / "data";
    loadAppSettings(state.app, folder);
    if (state.app.currentProfile < 1 || state.app.currentProfile > 5) state.app.currentProfile = 1;
    (void)readProfile(state.app.configPath, state.app.currentProfile, false, state.app.language,
                      state.settings);
    if (!loadAllLayouts(state.layout, state.app.skinsFolder, state.app.language).loaded()) {
      std::fprintf(stderr, "bench_window_paint: no layout files in %s\n",
                   state.app.skinsFolder.c_str());
      return;
    }
    const auto size = readJpegSize(state.app.skinsFolder / "main_mask.jpg");
    if (!size) {
      std::fprintf(stderr, "bench_window_paint: no main_mask.jpg in %s\n",
                   state.app.skinsFolder.c_str());
      return;
    }
    width = size->width;
    height = size->height;
    pictures.setFolder(state.app.skinsFolder);
    if (pictures.picture("main_normal.jpg").isNull()) {
      std::fprintf(stderr, "bench_window_paint: main_normal.jpg does not decode\n");
      return;
    }
    fonts = makeSkinFonts();
    shape = maskRegion(
        QImage(QString::fromStdString((state.app.skinsFolder / "main_mask.jpg").string())));
    ok = true;
  }
};

Fixture* fixture = nullptr;

// One repaint per iteration; the pointer alternates between two elements so
// every frame shows a different hover, as moving over the page does.
void hoverRepaint(benchmark::State& st, Page page) {
  Fixture& f = *fixture;
  f.state.page.currentPage = page;
  const PagePictures pictures = pagePictures(page);
  std::vector<QRect> areas;
  for (const Rect& r : pageElementAreas(f.state.layout, page)) areas.push_back(toQRect(r));
  f.pictures.keepOnlyAreas({pictures.over, pictures.down, kPreviewGrayPicture, kPreviewBluePicture},
                           areas);
  QImage canvas(f.width, f.height, QImage::Format_RGB32);
  // Warm the picture cache and the font caches.
  paintDrawList(canvas, composePage(pageView(f.state, f.width, f.height), f.state.layout),
                f.pictures, f.fonts);
  int32_t hover = 1;
  for (auto _ : st) {
    hover = hover == 1 ? 2 : 1;
    f.state.page.mainHover = page == kMainPage ? hover : kNoElement;
    f.state.page.advancedHover = page == kAdvancedPage ? hover : kNoElement;
    f.state.page.colorHover = page == kColorPage ? hover : kNoElement;
    const DrawList ops = composePage(pageView(f.state, f.width, f.height), f.state.layout);
    QPainter painter(&canvas);
    painter.setClipRegion(f.shape);
    paintDrawList(painter, ops, f.pictures, f.fonts);
    benchmark::DoNotOptimize(canvas.constBits());
    benchmark::ClobberMemory();
  }
}

// Google Benchmark's table, plus the per-repetition times of each benchmark
// kept for the summary lines.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        samples_[r.run_name.function_name].push_back(r.GetAdjustedRealTime() *
                                                     toMicroseconds(r.time_unit));
      }
    }
    // The table shows the aggregates; the summary below has min and max.
    std::vector<Run> aggregates;
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate || r.repetitions <= 1) aggregates.push_back(r);
    ConsoleReporter::ReportRuns(aggregates);
  }

  void printSummary(const char* command) const {
    std::printf("\n");
    for (const PageCase& p : kPages) {
      const std::string name = std::string("hover repaint ") + p.name;
      auto it = samples_.find(name);
      if (it == samples_.end() || it->second.empty()) continue;
      std::vector<double> v = it->second;
      std::sort(v.begin(), v.end());
      const double median =
          v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
      std::printf("%s: median %.3f ms (min %.3f, max %.3f; %zu runs) target < %.0f ms %s\n",
                  name.c_str(), median / 1000, v.front() / 1000, v.back() / 1000, v.size(),
                  kTargetMicroseconds / 1000, median < kTargetMicroseconds ? "PASS" : "OVER");
    }
    std::printf("re-measure: %s\n", command);
  }

 private:
  static double toMicroseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1e-3;
      case benchmark::kMicrosecond:
        return 1;
      case benchmark::kMillisecond:
        return 1e3;
      case benchmark::kSecond:
        return 1e6;
    }
    return 1;
  }
  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  // Painting needs a QGuiApplication (fonts) but no screen.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);

  Fixture f;
  if (!f.ok) return 0;  // benchmarks inform; the reason is printed
  fixture = &f;

  // Repetitions give the median; a command-line --benchmark_repetitions wins.
  bool repetitionsGiven = false;
  for (int i = 1; i < argc; ++i)
    repetitionsGiven |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  for (const PageCase& p : kPages) {
    auto* b = benchmark::RegisterBenchmark(
        (std::string("hover repaint ") + p.name).c_str(),
        [page = p.page](benchmark::State& st) { hoverRepaint(st, page); });
    b->Unit(benchmark::kMicrosecond);
    if (!repetitionsGiven) b->Repetitions(kDefaultRepetitions);
  }
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary("<build>/bench/bench_window_paint");
  benchmark::Shutdown();
  return 0;
}
