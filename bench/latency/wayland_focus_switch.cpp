// Focus-change-to-profile latency of `qk5ctl run` on Wayland desktops,
// through the simulated mouse: the time from the desktop telling of the new
// window in front to the last feature report of the switch's push (from the
// simulator's log, its clock tied to this one by marker reports, as in
// bench_focus_switch). A program with a rule (profile 2) and one without
// (profile 1) take turns, so every change is one push.
//
//   bench_wayland_focus_switch kwin|gnome [SWITCHES]
//     the report the KWin script or the GNOME Shell extension makes: a private
//     session bus, a stand-in KWin (it takes the script) or GNOME Shell (it
//     says its extension is enabled), and ActiveProgramChanged called from
//     here as the script or the extension calls it. The push sets the pointer
//     speed the desktop's way (kcminputrc; GNOME: the gsettings program). The
//     desktop's own part (its JavaScript reaching the bus) is not in it.
//   bench_wayland_focus_switch wlr [SWITCHES]
//     inside a running sway (WAYLAND_DISPLAY and SWAYSOCK set; scripts/
//     wayland-follow --bench runs it so): two foot windows, the focus moved
//     with swaymsg, the change timed when this benchmark's own toplevel
//     listener hears the compositor announce it (the companion hears the
//     same announcement).
// Default 100 switches.
#include <poll.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "harness.h"
#include "platform/wlr_active_window.h"
#include "support/private_bus.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace qk5;
namespace fs = std::filesystem;

double msOf(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// The desktop as far as the companion asks it: KWin's scripting interface
// (a script is loaded and started, never run), or GNOME Shell saying its
// extension is enabled.
class StandInDesktop {
 public:
  StandInDesktop(const test::PrivateBus& bus, bool kwin) {
    bus_ = bus.connect();
    if (!bus_) return;
    if (kwin)
      sd_bus_add_object_vtable(bus_, nullptr, "/Scripting", "org.kde.kwin.Scripting", kKWin,
                               nullptr);
    else
      sd_bus_add_object_vtable(bus_, nullptr, "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                               kShell, nullptr);
    if (sd_bus_request_name(bus_, kwin ? "org.kde.KWin" : "org.gnome.Shell", 0) < 0) return;
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 20'000);
      }
    });
  }
  ~StandInDesktop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  bool started() const { return thread_.joinable(); }

 private:
  static int info(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "a{sv}", 1, "state", "d", 1.0);
  }
  static int load(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "i", 0);
  }
  static int yes(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "b", 1);
  }
  static int no(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "b", 0);
  }
  static int done(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
  }
  static constexpr sd_bus_vtable kShell[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_METHOD("GetExtensionInfo", "s", "a{sv}", info, 0),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kKWin[] = {SD_BUS_VTABLE_START(0),
                                            SD_BUS_METHOD("isScriptLoaded", "s", "b", no, 0),
                                            SD_BUS_METHOD("loadScript", "ss", "i", load, 0),
                                            SD_BUS_METHOD("start", "", "", done, 0),
                                            SD_BUS_METHOD("unloadScript", "s", "b", yes, 0),
                                            SD_BUS_VTABLE_END};
  sd_bus* bus_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// The simulator's clock minus this one's, from the marker with the
// shortest round trip; `trip` gets half of it (the tie's precision).
double tieClocks(bench::Harness& h, double& precision) {
  double offset = 0, best = 1e9;
  for (int i = 0; i < 50; ++i) {
    const auto sent = Clock::now();
    if (h.command({"input", "05", "00", "00", "00", "00", "00", "00", "00"}) != 0) return 0;
    const double trip = msOf(Clock::now()) - msOf(sent);
    const std::vector<bench::LogLine> log = h.log();
    const auto marker = std::find_if(log.rbegin(), log.rend(),
                                     [](const bench::LogLine& l) { return l.event == "input"; });
    if (marker != log.rend() && trip < best) {
      best = trip;
      offset = marker->ms - (msOf(sent) + trip / 2);
    }
  }
  precision = best / 2;
  return offset;
}

// Profile 2 beside the harness's profile 1, and the rule for `program`.
void addRule(bench::Harness& h, const std::string& program) {
  std::ofstream(h.folder() / "config.ini", std::ios::binary | std::ios::app)
      << "\r\n[Config2]\r\nK0=1\r\nK1=3\r\nK2=2\r\nK3=4\r\nK4=5\r\nK5=6\r\nDPI_SET0=4\r\n"
         "DPI_SET_EN0=1\r\nLED_STATUS=1\r\nDPI_SPEED=5\r\nWHEEL_SPEED=2\r\n";
  std::ofstream(h.folder() / "AppProfiles.ini", std::ios::binary) << program << "=2\n";
}

// The last report of each switch's push against the time of its change.
bool report(bench::Harness& h, const std::vector<double>& changedAt, const char* what,
            double precision) {
  const std::vector<double> latencies = bench::switchLatencies(h.log(), changedAt);
  if (latencies.size() != changedAt.size()) {
    std::fprintf(stderr, "bench: %zu pushes for %zu switches\n", latencies.size(),
                 changedAt.size());
    return false;
  }
  std::printf("%s; clocks tied within %.3f ms\n", what, precision);
  bench::printSwitches("focus-change-to-last-report:", latencies);
  return true;
}

int overTheBus(int switches, bool kwin) {
  test::PrivateBus bus;
  if (!bus.started()) {
    std::fprintf(stderr, "bench: dbus-daemon could not be started\n");
    return 1;
  }
  StandInDesktop desktop(bus, kwin);
  if (!desktop.started()) return 1;
  // The desktop's settings files go to a home of the benchmark's own.
  const fs::path home =
      fs::temp_directory_path() / ("qk5-bench-home-" + std::to_string(::getpid()));
  fs::create_directories(home / ".config");
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{home};
  bench::Harness h;
  if (!h.start({MacroStep{4, kStepPress, 0}}, "",
               {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                {"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / ".config").string()},
                {"XDG_CURRENT_DESKTOP", kwin ? "KDE" : "GNOME"},
                // The runtime folder for the KWin script's copy.
                {"XDG_RUNTIME_DIR", home.string()},
                {"WAYLAND_DISPLAY", "qk5-bench-no-display"}}))
    return 1;
  addRule(h, "org.bench.Game");
  sd_bus* client = bus.connect();
  if (!client) return 1;
  double precision = 0;
  const double offset = tieClocks(h, precision);
  std::vector<double> changedAt;
  for (int i = 0; i < switches; ++i) {
    const char* program = i % 2 == 0 ? "org.bench.Game" : "org.bench.Other";
    const auto at = Clock::now();
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int rc = sd_bus_call_method(client, "io.github.qk5mouse", "/io/github/qk5mouse",
                                      "io.github.qk5mouse.Companion1", "ActiveProgramChanged",
                                      &error, nullptr, "s", program);
    if (rc < 0) {
      std::fprintf(stderr, "bench: ActiveProgramChanged: %s\n",
                   error.message ? error.message : std::strerror(-rc));
      sd_bus_error_free(&error);
      return 1;
    }
    changedAt.push_back(msOf(at) + offset);
    if (h.command({"wait-reports", std::to_string(14 * (i + 2)), "10000"}) != 0) {
      std::fprintf(stderr, "bench: switch %d pushed nothing\n", i);
      return 1;
    }
    std::this_thread::sleep_for(20ms);
  }
  sd_bus_flush_close_unref(client);
  return report(h, changedAt,
                kwin ? "profile switch of qk5ctl run on the KWin script's report over its bus "
                       "(KDE Plasma: the pointer speed goes to kcminputrc)"
                     : "profile switch of qk5ctl run on the GNOME Shell extension's report over "
                       "its bus (GNOME: the pointer speed goes through the gsettings program)",
                precision)
             ? 0
             : 1;
}

int throughWlroots(int switches) {
  if (!std::getenv("WAYLAND_DISPLAY") || !std::getenv("SWAYSOCK")) {
    std::fprintf(stderr, "bench: run inside sway (WAYLAND_DISPLAY and SWAYSOCK)\n");
    return 1;
  }
  std::string why;
  auto listener = WlrActiveWindowWatch::open(nullptr, &why);
  if (!listener) {
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    return 1;
  }
  std::optional<WindowClass> heard;
  listener->setHandler([&](const std::optional<WindowClass>& w) { heard = w; });
  const auto waitFor = [&](const std::string& appId) {
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end) {
      if (heard && heard->className == appId) return true;
      pollfd fd{listener->fd(), POLLIN, 0};
      ::poll(&fd, 1, 100);
      listener->process();
    }
    return false;
  };
  const fs::path dir = fs::temp_directory_path() / ("qk5-bench-wlr-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::unique_ptr<test::Process>> windows;
  for (const char* id : {"benchgame", "benchother"}) {
    windows.push_back(std::make_unique<test::Process>(
        std::vector<std::string>{"/usr/bin/foot", "-a", id, "sleep", "100000"},
        std::map<std::string, std::string>{}, dir / id));
    if (!waitFor(id)) {
      std::fprintf(stderr, "bench: the window %s did not come to the front\n", id);
      return 1;
    }
  }
  bench::Harness h;
  if (!h.start({MacroStep{4, kStepPress, 0}}, "")) return 1;
  addRule(h, "benchgame");
  double precision = 0;
  const double offset = tieClocks(h, precision);
  std::vector<double> changedAt;
  for (int i = 0; i < switches; ++i) {
    const std::string id = i % 2 == 0 ? "benchgame" : "benchother";
    test::Process focus({"/usr/bin/swaymsg", "[app_id=" + id + "] focus"}, {}, dir / "swaymsg");
    if (!waitFor(id)) {
      std::fprintf(stderr, "bench: switch %d: sway announced no change\n", i);
      return 1;
    }
    changedAt.push_back(msOf(Clock::now()) + offset);
    focus.wait(5s);
    if (h.command({"wait-reports", std::to_string(14 * (i + 2)), "10000"}) != 0) {
      std::fprintf(stderr, "bench: switch %d pushed nothing\n", i);
      return 1;
    }
    std::this_thread::sleep_for(20ms);
  }
  const bool ok = report(h, changedAt,
                         "profile switch of qk5ctl run on a focus change under sway (the "
                         "wlroots toplevel list)",
                         precision);
  for (auto& w : windows) w->signal(SIGTERM), w->wait(5s);
  fs::remove_all(dir);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int switches = argc > 2 ? std::max(2, std::atoi(argv[2])) : 100;
  if (mode == "kwin" || mode == "gnome") return overTheBus(switches, mode == "kwin");
  if (mode == "wlr") return throughWlroots(switches);
  std::fprintf(stderr, "usage: bench_wayland_focus_switch kwin|gnome|wlr [SWITCHES]\n");
  return 2;
}
