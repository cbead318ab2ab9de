// Focus-change-to-profile latency of `qk5ctl run` through the simulated
// mouse: the time from the root window's _NET_ACTIVE_WINDOW naming another
// window (as a window manager sets it) to the last feature report of the
// profile switch's push, from the simulator's own log. Two windows on a
// private Xvfb take turns: one whose program has a rule (profile 2), one
// without (the user's profile 1), so every change is one push.
//
// The simulator logs on its own clock; a marker report it logs (an input
// report of another id, which the program ignores) ties that clock to this
// one, taking the marker with the shortest round trip.
//
// Usage: bench_focus_switch [SWITCHES]   (default 300; needs Xvfb)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "e2e/xvfb_display.h"
#include "harness.h"

// Last: Xlib's macros (Status, None, ...) would clash with names above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

using Clock = std::chrono::steady_clock;

double msOf(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

Window probeWindow(Display* display, const char* instance, const char* className) {
  const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
  XClassHint hint{const_cast<char*>(instance), const_cast<char*>(className)};
  XSetClassHint(display, w, &hint);
  XMapWindow(display, w);
  return w;
}

void activate(Display* display, Atom active, Window w) {
  const unsigned long id = w;
  XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&id), 1);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qk5;
  using namespace std::chrono_literals;
  const int switches = argc > 1 ? std::max(2, std::atoi(argv[1])) : 300;

  const std::filesystem::path xdir =
      std::filesystem::temp_directory_path() / ("qk5-bench-x-" + std::to_string(::getpid()));
  std::filesystem::create_directories(xdir);
  int code = 1;
  {
    test::XvfbDisplay x(xdir);
    if (!x.started()) {
      std::fprintf(stderr, "bench: Xvfb could not be started\n");
      return 1;
    }
    Display* display = XOpenDisplay(x.display().c_str());
    if (!display) return 1;
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Window game = probeWindow(display, "benchgame", "BenchGame");
    const Window other = probeWindow(display, "benchother", "BenchOther");
    XSync(display, False);

    bench::Harness h;
    if (!h.start({MacroStep{4, kStepPress, 0}}, x.display())) return 1;
    // Profile 2 beside the harness's profile 1, and the rule for it.
    std::ofstream(h.folder() / "config.ini", std::ios::binary | std::ios::app)
        << "\r\n[Config2]\r\nK0=1\r\nK1=3\r\nK2=2\r\nK3=4\r\nK4=5\r\nK5=6\r\nDPI_SET0=4\r\n"
           "DPI_SET_EN0=1\r\nLED_STATUS=1\r\nDPI_SPEED=5\r\nWHEEL_SPEED=2\r\n";
    std::ofstream(h.folder() / "AppProfiles.ini", std::ios::binary) << "BenchGame=2\n";

    // The two clocks: the marker with the shortest round trip.
    double offset = 0, bestTrip = 1e9;
    for (int i = 0; i < 50; ++i) {
      const auto sent = Clock::now();
      if (h.command({"input", "05", "00", "00", "00", "00", "00", "00", "00"}) != 0) return 1;
      const auto back = Clock::now();
      const double trip = msOf(back) - msOf(sent);
      const std::vector<bench::LogLine> log = h.log();
      const auto marker = std::find_if(log.rbegin(), log.rend(),
                                       [](const bench::LogLine& l) { return l.event == "input"; });
      if (marker != log.rend() && trip < bestTrip) {
        bestTrip = trip;
        offset = marker->ms - (msOf(sent) + trip / 2);
      }
    }

    constexpr int kPushReports = 14;
    std::vector<double> changedAt;  // on the simulator's clock
    for (int i = 0; i < switches; ++i) {
      const auto at = Clock::now();
      activate(display, active, i % 2 == 0 ? game : other);
      changedAt.push_back(msOf(at) + offset);
      const int expected = kPushReports * (i + 2);
      if (h.command({"wait-reports", std::to_string(expected), "10000"}) != 0) {
        std::fprintf(stderr, "bench: switch %d pushed nothing\n", i);
        return 1;
      }
      std::this_thread::sleep_for(20ms);  // idle between two changes, as a user's are
    }
    const std::vector<double> latencies = bench::switchLatencies(h.log(), changedAt);
    if (latencies.size() != changedAt.size()) {
      std::fprintf(stderr, "bench: %zu pushes for %zu switches\n", latencies.size(),
                   changedAt.size());
      return 1;
    }
    std::printf(
        "profile switch of qk5ctl run on a focus change (Xvfb, no window manager); "
        "clocks tied within %.3f ms\n",
        bestTrip / 2);
    bench::printSwitches("focus-change-to-last-report:", latencies);
    XCloseDisplay(display);
    code = 0;
  }
  std::filesystem::remove_all(xdir);
  return code;
}
