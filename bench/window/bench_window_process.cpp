// The whole qk5mouse program on a private X server (Xvfb, plus trayer as the
// system tray when installed) and private session and system buses, against
// the simulated mouse: how fast the window comes up beside a bare Qt window
// with a tray icon started in the same run (bare_tray_window), how fast the
// tray icon comes with -HIDE, where the start's time goes (the window's
// start-up timeline, phase by phase), how much memory it holds shown and
// hidden beside the bare window, how often it wakes while idle on each page,
// and how long an Apply or Reset click keeps its event loop busy.
//
// Usage: bench_window_process [--start-only] [RUNS [IDLE_SECONDS]]   (defaults 10 and 5)
//   --start-only measures the starts alone (timeline, ratio, -HIDE): quicker
//   while working on the start.
//   QK5_BENCH_BIN=FOLDER measures the qk5mouse of another build's bin folder.
// Each figure prints as `NAME: median X (min Y, max Z) target T PASS|OVER`.
// The program always exits 0: the figures inform, they fail nothing.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/config/app_settings.h"
#include "core/skin/jpeg_info.h"
#include "core/skin/skin_layout.h"
#include "e2e/process.h"
#include "e2e/xvfb_display.h"
#include "support/private_bus.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program folder of the qk5mouse measured: the build's, or another
// build's in QK5_BENCH_BIN (an older one, measured with the same bench).
const std::string kBin = [] {
  const char* other = std::getenv("QK5_BENCH_BIN");
  return std::string(other && *other ? other : QK5_BIN_DIR);
}();
constexpr char kTitle[] = "QK5 GAMING MOUSE";
constexpr char kBaselineTitle[] = "bare tray window";

// The memory targets: at most this much above the baseline's VmRSS.
constexpr double kShownAboveBaselineMb = 10;
constexpr double kHiddenAboveBaselineMb = 5;
// The start target: at most this many times the baseline's start.
constexpr double kStartOverBaseline = 1.2;
// The tray icon with -HIDE, spawn to docked, over the baseline's icon in the
// same run: no later than before the window put off what its first frame
// does not need (1.76x and 1.94x measured then, at loads 11 and 8, with
// this bench and QK5_BENCH_BIN; the baseline's icon varies most).
constexpr double kHiddenTrayOverBaseline = 1.94;

// Main layout elements the benchmark clicks.
constexpr std::size_t kApplyElement = 3;
constexpr std::size_t kMainTab = 9;
constexpr std::size_t kAdvancedTab = 10;
constexpr std::size_t kColorTab = 11;
constexpr std::size_t kCloseElement = 13;
constexpr std::size_t kResetElement = 16;
// Elements the "after use" figure points at: Save, profile 1, a button slot.
constexpr std::size_t kUseHovers[] = {0, 4, 25};

// ---- figures ---------------------------------------------------------------

struct Figure {
  std::string name;
  std::string unit;
  std::vector<double> samples;
  double target = 0;  // the median passes when below it
  std::string note;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print(const Figure& f) {
  if (f.samples.empty()) {
    std::printf("%s: no samples (target < %.4g %s) %s\n", f.name.c_str(), f.target, f.unit.c_str(),
                f.note.empty() ? "" : f.note.c_str());
    return;
  }
  const double m = median(f.samples);
  const auto [lo, hi] = std::minmax_element(f.samples.begin(), f.samples.end());
  std::printf("%s: median %.2f %s (min %.2f, max %.2f; %zu samples) target < %.4g %s %s%s%s\n",
              f.name.c_str(), m, f.unit.c_str(), *lo, *hi, f.samples.size(), f.target,
              f.unit.c_str(), m < f.target ? "PASS" : "OVER", f.note.empty() ? "" : "  ",
              f.note.c_str());
}

// A figure without a target of its own.
void printPlain(const Figure& f) {
  if (f.samples.empty()) {
    std::printf("%s: no samples\n", f.name.c_str());
    return;
  }
  const auto [lo, hi] = std::minmax_element(f.samples.begin(), f.samples.end());
  std::printf("%s: median %.2f %s (min %.2f, max %.2f; %zu samples)\n", f.name.c_str(),
              median(f.samples), f.unit.c_str(), *lo, *hi, f.samples.size());
}

// ---- /proc -----------------------------------------------------------------

// VmRSS of a process in MB, or nothing when it is gone.
std::optional<double> residentMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return std::nullopt;
}

struct ThreadSwitches {
  std::string name;
  long switches = 0;  // voluntary + involuntary
};

// Per thread id: its name and context switches so far.
std::map<std::string, ThreadSwitches> switchesOf(pid_t pid) {
  std::map<std::string, ThreadSwitches> out;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(t.path() / "status");
    std::string line;
    ThreadSwitches s;
    while (std::getline(in, line)) {
      if (line.rfind("Name:", 0) == 0) s.name = line.substr(6);
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        s.switches += std::atol(line.c_str() + 24);
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        s.switches += std::atol(line.c_str() + 27);
    }
    out[t.path().filename().string()] = s;
  }
  return out;
}

// ---- X ---------------------------------------------------------------------

// X errors (a window gone while the bench points at it) are counted and
// reported with the run, not fatal as with Xlib's default handler.
int xErrors = 0;
int countXError(Display*, XErrorEvent* e) {
  ++xErrors;
  std::fprintf(stderr, "bench: X error %d (request %d) on 0x%lx\n", e->error_code, e->request_code,
               e->resourceid);
  return 0;
}

// A connection that sees every top-level window of the screen being mapped
// and unmapped: exact times, no polling.
class XWatch {
 public:
  explicit XWatch(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) return;
    XSetErrorHandler(countXError);
    // Structure notify: Qt answers pings to the root window with that mask.
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask | StructureNotifyMask);
    netWmName_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
    wmProtocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    netWmPing_ = XInternAtom(dpy_, "_NET_WM_PING", False);
    XSync(dpy_, False);
  }
  ~XWatch() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  // Drops the events seen so far.
  void drain() {
    XSync(dpy_, False);
    while (XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
    }
  }

  // Waits for the window titled `title` to be mapped; its id and the time
  // the event was read.
  std::optional<std::pair<Window, Clock::time_point>> waitMapped(std::chrono::milliseconds limit,
                                                                 const std::string& title) {
    return waitFor(limit, [this, &title](const XEvent& e) {
      return e.type == MapNotify && titleOf(e.xmap.window) == title ? e.xmap.window : None;
    });
  }
  // Moves the pointer to (x, y) of window w.
  void moveTo(Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy_, -1, rx, ry, 0);
    XSync(dpy_, False);
  }
  // Presses and releases the left button where the pointer is.
  void click() {
    XTestFakeButtonEvent(dpy_, 1, True, 0);
    XTestFakeButtonEvent(dpy_, 1, False, 0);
    XSync(dpy_, False);
  }

  // The time in ms from a click (when `clickFirst`) until window w has
  // answered two _NET_WM_PINGs sent one after the other. Qt answers a ping
  // while it reads the X events, before it hands the input read in the same
  // pass to the widgets; the second ping is read only after those handlers
  // returned, so its answer comes late by as long as they kept the event
  // loop busy. Without a click: the overhead of the two round trips.
  std::optional<double> ping(Window w, bool clickFirst) {
    drain();
    // The server delivers fake input after the requests in hand, so the
    // click has passed (XSync in click()) before the first ping goes out.
    if (clickFirst) click();
    const auto from = Clock::now();
    for (int i = 0; i < 2; ++i)
      if (!pingOnce(w)) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  }

  // Waits for a window to be docked into the tray: the tray reparents the
  // icon's window away from the root (no window manager runs, so nothing
  // else does). The time the event was read, or nothing.
  std::optional<Clock::time_point> waitDocked(std::chrono::milliseconds limit) {
    const Window root = DefaultRootWindow(dpy_);
    auto r = waitFor(limit, [root](const XEvent& e) {
      return e.type == ReparentNotify && e.xreparent.parent != root ? e.xreparent.window : None;
    });
    if (!r) return std::nullopt;
    return r->second;
  }

  std::optional<Clock::time_point> waitUnmapped(Window w, std::chrono::milliseconds limit) {
    auto r = waitFor(limit, [w](const XEvent& e) {
      return e.type == UnmapNotify && e.xunmap.window == w ? w : None;
    });
    if (!r) return std::nullopt;
    return r->second;
  }

 private:
  bool pingOnce(Window w) {
    const long stamp = ++pings_;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = wmProtocols_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(netWmPing_);
    e.xclient.data.l[1] = stamp;
    e.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XFlush(dpy_);
    return waitFor(5000ms,
                   [this, stamp](const XEvent& ev) {
                     return ev.type == ClientMessage && ev.xclient.message_type == wmProtocols_ &&
                                    static_cast<Atom>(ev.xclient.data.l[0]) == netWmPing_ &&
                                    ev.xclient.data.l[1] == stamp
                                ? ev.xclient.window
                                : None;
                   })
        .has_value();
  }

  template <typename Match>
  std::optional<std::pair<Window, Clock::time_point>> waitFor(std::chrono::milliseconds limit,
                                                              Match match) {
    const auto end = Clock::now() + limit;
    while (true) {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        const auto at = Clock::now();
        if (Window w = match(e); w != None) return std::make_pair(w, at);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    }
  }

  std::string titleOf(Window w) {
    for (Atom property : {netWmName_, static_cast<Atom>(XA_WM_NAME)}) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy_, w, property, 0, 256, False, AnyPropertyType, &type, &format,
                             &count, &after, &data) == Success &&
          data) {
        std::string title(reinterpret_cast<char*>(data), format == 8 ? count : 0);
        XFree(data);
        if (!title.empty()) return title;
      }
    }
    return {};
  }

  Display* dpy_ = nullptr;
  Atom netWmName_ = None;
  Atom wmProtocols_ = None;
  Atom netWmPing_ = None;
  long pings_ = 0;
};

// ---- the bench -------------------------------------------------------------

class Bench {
 public:
  bool setUp() {
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (!qk5::test::onPath(tool)) return skip(std::string(tool) + " is not installed");
    }
    for (const char* program : {"qk5mouse", "qk5mouse-sim"}) {
      if (!fs::exists(kBin + "/" + program)) return skip(kBin + "/" + program + " is missing");
    }
    dir_ = fs::temp_directory_path() / ("qk5-window-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "program");
    // The program folder: its own copies of the files the window writes, the
    // shipped skins through a link.
    for (const char* file : {"config.ini", "Macro_EN.dat", "Macro_CN.dat", "constMacro.dat"}) {
      std::error_code ec;
      fs::copy_file(kBin + "/" + file, dir_ / "program" / file, ec);
    }
    fs::create_directory_symlink(kBin + "/skins", dir_ / "program" / "skins");
    initialConfig_ = readFile(dir_ / "program" / "config.ini");

    language_ = 1;
    {
      std::ifstream in(dir_ / "program" / "config.ini");
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("VER_SEL=", 0) == 0) language_ = std::atoi(line.c_str() + 8) & 0xff;
    }
    if (!qk5::loadMainLayout(layout_, dir_ / "program" / "skins", qk5::languageOfSetting(language_))
             .loaded())
      return skip("the main layout file is missing");
    const auto mask = qk5::readJpegSize(dir_ / "program" / "skins" / "main_mask.jpg");
    if (!mask) return skip("the main mask picture is missing");
    width_ = mask->width;
    height_ = mask->height;

    // A desktop session has both buses: the window registers on the session
    // bus and watches the system bus for sleep; Qt asks the session bus for a
    // StatusNotifierItem tray.
    sessionBus_ = std::make_unique<qk5::test::PrivateBus>();
    systemBus_ = std::make_unique<qk5::test::PrivateBus>();
    if (!sessionBus_->started() || !systemBus_->started()) return skip("dbus-daemon did not start");

    x_ = std::make_unique<qk5::test::XvfbDisplay>(dir_, "1024x768x24");
    if (!x_->started()) return skip("Xvfb did not start");
    tray_ = x_->startTray();
    watch_ = std::make_unique<XWatch>(x_->display());
    if (!watch_->ok()) return skip("cannot connect to " + x_->display());

    socket_ = (dir_ / "mouse.sock").string();
    sim_ = std::make_unique<qk5::test::Process>(
        std::vector<std::string>{kBin + "/qk5mouse-sim", "--socket", socket_, "--log",
                                 (dir_ / "sim.log").string()},
        std::map<std::string, std::string>{}, dir_ / "sim");
    for (int i = 0; i < 500 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(10ms);
    if (!fs::exists(socket_)) return skip("the simulator did not start");
    std::printf("display %s, tray %s, program folder %s\n", x_->display().c_str(),
                tray_ ? "trayer" : "none", (dir_ / "program").c_str());
    return true;
  }

  ~Bench() {
    window_.reset();
    if (sim_) {
      qk5::test::runProgram({kBin + "/qk5mouse-sim", "ctl", socket_, "quit"}, {}, dir_ / "quit");
      sim_->wait(5s);
    }
    watch_.reset();
    x_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Starts the window; the time from the spawn to its map, or nothing.
  std::optional<double> start(bool traced) {
    watch_->drain();
    // Every start begins from the same settings.
    std::ofstream(dir_ / "program" / "config.ini", std::ios::binary) << initialConfig_;
    std::map<std::string, std::string> env = {{"DISPLAY", x_->display()},
                                              {"QK5MOUSE_DIR", (dir_ / "program").string()},
                                              {"QK5MOUSE_SIM", socket_},
                                              {"XDG_CURRENT_DESKTOP", ""},
                                              {"QT_QPA_PLATFORM", "xcb"},
                                              {"QK5MOUSE_TRACE", traced ? "1" : ""},
                                              {"DBUS_SESSION_BUS_ADDRESS", sessionBus_->address()},
                                              {"DBUS_SYSTEM_BUS_ADDRESS", systemBus_->address()}};
    spawned_ = Clock::now();
    window_ =
        std::make_unique<qk5::test::Process>(std::vector<std::string>{kBin + "/qk5mouse"}, env,
                                             dir_ / ("window" + std::to_string(runs_++)));
    auto mapped = watch_->waitMapped(10s, kTitle);
    if (!mapped) {
      std::fprintf(stderr, "bench: the window did not appear in 10 s\n%s", window_->err().c_str());
      stop();
      return std::nullopt;
    }
    windowId_ = mapped->first;
    mappedAt_ = mapped->second;
    return std::chrono::duration<double, std::milli>(mapped->second - spawned_).count();
  }

  // Starts the baseline; the time from the spawn until its tray icon is
  // docked, or nothing (no tray, or no icon within 10 s).
  std::optional<double> startBaselineToTray() {
    if (!tray_) return std::nullopt;
    watch_->drain();
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path() / "bare_tray_window").string();
    const auto spawned = Clock::now();
    window_ = std::make_unique<qk5::test::Process>(
        std::vector<std::string>{program, std::to_string(width_), std::to_string(height_),
                                 kBaselineTitle},
        std::map<std::string, std::string>{{"DISPLAY", x_->display()},
                                           {"DBUS_SESSION_BUS_ADDRESS", sessionBus_->address()},
                                           {"DBUS_SYSTEM_BUS_ADDRESS", systemBus_->address()}},
        dir_ / ("baseline" + std::to_string(runs_++)));
    const auto docked = watch_->waitDocked(10s);
    if (!docked) {
      std::fprintf(stderr, "bench: the baseline docked no tray icon in 10 s\n%s",
                   window_->err().c_str());
      stop();
      return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(*docked - spawned).count();
  }

  // Starts the window with -HIDE; the time from the spawn until its tray
  // icon is docked, or nothing (no tray, or no icon within 10 s).
  std::optional<double> startHiddenToTray() {
    if (!tray_) return std::nullopt;
    watch_->drain();
    std::ofstream(dir_ / "program" / "config.ini", std::ios::binary) << initialConfig_;
    std::map<std::string, std::string> env = {{"DISPLAY", x_->display()},
                                              {"QK5MOUSE_DIR", (dir_ / "program").string()},
                                              {"QK5MOUSE_SIM", socket_},
                                              {"XDG_CURRENT_DESKTOP", ""},
                                              {"QT_QPA_PLATFORM", "xcb"},
                                              {"QK5MOUSE_TRACE", ""},
                                              {"DBUS_SESSION_BUS_ADDRESS", sessionBus_->address()},
                                              {"DBUS_SYSTEM_BUS_ADDRESS", systemBus_->address()}};
    const auto spawned = Clock::now();
    window_ =
        std::make_unique<qk5::test::Process>(std::vector<std::string>{kBin + "/qk5mouse", "-HIDE"},
                                             env, dir_ / ("window" + std::to_string(runs_++)));
    const auto docked = watch_->waitDocked(10s);
    if (!docked) {
      std::fprintf(stderr, "bench: no tray icon docked in 10 s\n%s", window_->err().c_str());
      stop();
      return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(*docked - spawned).count();
  }

  // The spawn and the map of the last start, on this process's clock
  // (CLOCK_MONOTONIC, as the window's timeline).
  Clock::time_point spawned() const { return spawned_; }
  Clock::time_point mapped() const { return mappedAt_; }

  // Starts the baseline program (with its line of text unless `text` is
  // false; with its start's timeline on stderr when `traced`); the time
  // from the spawn to its map, or nothing when it did not map its window.
  std::optional<double> startBaseline(bool text, bool traced = false) {
    watch_->drain();
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path() / "bare_tray_window").string();
    std::vector<std::string> argv = {program};
    if (!text) argv.push_back("--no-text");
    argv.insert(argv.end(), {std::to_string(width_), std::to_string(height_), kBaselineTitle});
    spawned_ = Clock::now();
    window_ = std::make_unique<qk5::test::Process>(
        argv,
        std::map<std::string, std::string>{{"DISPLAY", x_->display()},
                                           {"DBUS_SESSION_BUS_ADDRESS", sessionBus_->address()},
                                           {"DBUS_SYSTEM_BUS_ADDRESS", systemBus_->address()},
                                           {"QK5MOUSE_TRACE", traced ? "1" : ""}},
        dir_ / ("baseline" + std::to_string(runs_++)));
    auto mapped = watch_->waitMapped(10s, kBaselineTitle);
    if (!mapped) {
      std::fprintf(stderr, "bench: %s did not show its window in 10 s\n%s", program.c_str(),
                   window_->err().c_str());
      window_.reset();
      return std::nullopt;
    }
    windowId_ = mapped->first;
    mappedAt_ = mapped->second;
    return std::chrono::duration<double, std::milli>(mapped->second - spawned_).count();
  }

  // Uses the window as a user does before leaving it alone: points at a few
  // elements, visits the other two pages and comes back to the main page.
  void use() {
    for (std::size_t e : kUseHovers) pointAt(e);
    for (std::size_t tab : {kAdvancedTab, kColorTab, kMainTab}) {
      click(tab);
      std::this_thread::sleep_for(300ms);
      pointAt(kUseHovers[0]);
    }
  }

  void stop() {
    if (!window_) return;
    const auto asked = Clock::now();
    window_->signal(SIGTERM);
    const auto code = window_->wait(5s);
    if (!code) {
      window_->signal(SIGKILL);
      window_->wait(5s);
      ++killed_;
    } else {
      stopMs_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }
    window_.reset();
  }
  // How long the window took to end after SIGTERM, and how many times it
  // did not end within 5 s.
  const std::vector<double>& stopTimes() const { return stopMs_; }
  int killed() const { return killed_; }

  pid_t pid() const { return window_ ? window_->pid() : -1; }
  bool ended() const { return window_ && window_->wait(std::chrono::milliseconds(0)).has_value(); }
  std::string errorOutput() const { return window_ ? window_->err() : std::string(); }

  // Moves the pointer onto the centre of a main layout element, lets the
  // window see the move (its hover), then clicks.
  void pointAt(std::size_t element) {
    const qk5::SkinElement& e = layout_.mainElements[element];
    watch_->moveTo(windowId_, e.x + e.width / 2, e.y + e.height / 2);
    std::this_thread::sleep_for(100ms);
  }
  void click(std::size_t element) {
    pointAt(element);
    watch_->click();
  }
  // Points at the element, waits for the hover repaint to pass, clicks, and
  // answers how late the window answers a ping sent right after the click.
  std::optional<double> clickAndPing(std::size_t element) {
    pointAt(element);
    return watch_->ping(windowId_, true);
  }
  std::optional<double> idlePing() { return watch_->ping(windowId_, false); }

  // Hides the window with its close element; false when it stayed mapped.
  bool closeToTray() {
    watch_->drain();
    click(kCloseElement);
    return watch_->waitUnmapped(windowId_, 5s).has_value();
  }

  // Context switches of all threads of the window per second, one sample a
  // second; the busiest threads go to `busiest`.
  std::vector<double> wakeupsPerSecond(int seconds, std::string& busiest) {
    std::vector<double> out;
    std::map<std::string, std::pair<std::string, long>> perThread;  // tid: name, total
    auto before = switchesOf(pid());
    for (int i = 0; i < seconds; ++i) {
      std::this_thread::sleep_for(1s);
      auto after = switchesOf(pid());
      long total = 0;
      for (const auto& [tid, s] : after) {
        auto it = before.find(tid);
        const long d = s.switches - (it == before.end() ? 0 : it->second.switches);
        total += d;
        perThread[tid].first = s.name;
        perThread[tid].second += d;
      }
      out.push_back(static_cast<double>(total));
      before = std::move(after);
    }
    busiest.clear();
    for (const auto& [tid, e] : perThread) {
      if (e.second == 0) continue;
      busiest += (busiest.empty() ? "" : ", ") + e.first + " " + std::to_string(e.second);
    }
    if (busiest.empty()) busiest = "no thread woke";
    return out;
  }

  bool tray() const { return tray_; }

 private:
  bool skip(const std::string& why) {
    std::printf("bench_window_process: skipped: %s\n", why.c_str());
    return false;
  }
  static std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::string initialConfig_;
  int32_t language_ = 1;
  int width_ = 0;  // the window's size, which the baseline's window takes too
  int height_ = 0;
  qk5::SkinLayout layout_;
  std::unique_ptr<qk5::test::PrivateBus> sessionBus_;
  std::unique_ptr<qk5::test::PrivateBus> systemBus_;
  std::unique_ptr<qk5::test::XvfbDisplay> x_;
  bool tray_ = false;
  std::unique_ptr<XWatch> watch_;
  std::string socket_;
  std::unique_ptr<qk5::test::Process> sim_;
  std::unique_ptr<qk5::test::Process> window_;
  Window windowId_ = None;
  Clock::time_point spawned_;
  Clock::time_point mappedAt_;
  int runs_ = 0;
  std::vector<double> stopMs_;
  int killed_ = 0;
};

// The durations in `trace` (the window's QK5MOUSE_TRACE=1 output) of the
// lines matching `pattern`, whose first group is a number of milliseconds:
// "window: apply handled in N ms", "push worker: push took N ms".
std::vector<double> tracedMs(const std::string& trace, const std::string& pattern) {
  std::vector<double> out;
  const std::regex line(pattern);
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), line);
       it != std::sregex_iterator(); ++it)
    out.push_back(std::atof((*it)[1].str().c_str()));
  return out;
}
// The window's start-up timeline in its trace: each step's name and its
// time on the monotonic clock, in the order traced.
struct TimelineStep {
  std::string name;
  double monotonicS = 0;
};
std::vector<TimelineStep> timelineOf(const std::string& trace) {
  std::vector<TimelineStep> out;
  static const std::regex line("start-up \\+[0-9.]+ ms: (.+) \\(monotonic ([0-9.]+) s\\)");
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), line);
       it != std::sregex_iterator(); ++it)
    out.push_back(TimelineStep{(*it)[1].str(), std::atof((*it)[2].str().c_str())});
  return out;
}

double secondsOf(Clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// One phase of the start over several starts: how long it took (from the
// step before it) and when it ended, both in ms.
struct Phase {
  std::string name;
  std::vector<double> took;
  std::vector<double> endedAfterSpawn;
};

// Adds one start's timeline to `phases` (by name, in first-seen order):
// from the spawn to main(), each step from the one before, and the map the
// bench saw, placed among the steps by its time.
void addTimeline(std::vector<Phase>& phases, const std::vector<TimelineStep>& steps,
                 Clock::time_point spawned, Clock::time_point mapped) {
  const double spawnS = secondsOf(spawned);
  std::vector<TimelineStep> all = steps;
  all.push_back(TimelineStep{"window mapped (X MapNotify)", secondsOf(mapped)});
  std::stable_sort(all.begin(), all.end(), [](const TimelineStep& a, const TimelineStep& b) {
    return a.monotonicS < b.monotonicS;
  });
  double before = spawnS;
  for (const TimelineStep& step : all) {
    const std::string name = step.name == "main" ? "spawn to main()" : step.name;
    auto it = std::find_if(phases.begin(), phases.end(),
                           [&name](const Phase& p) { return p.name == name; });
    if (it == phases.end()) it = phases.insert(phases.end(), Phase{name, {}, {}});
    it->took.push_back((step.monotonicS - before) * 1000.0);
    it->endedAfterSpawn.push_back((step.monotonicS - spawnS) * 1000.0);
    before = step.monotonicS;
  }
}

void printPhases(const char* who, std::vector<Phase> phases) {
  std::stable_sort(phases.begin(), phases.end(), [](const Phase& a, const Phase& b) {
    return median(a.endedAfterSpawn) < median(b.endedAfterSpawn);
  });
  for (const Phase& p : phases) {
    const auto [lo, hi] = std::minmax_element(p.took.begin(), p.took.end());
    std::printf(
        "%s start-up phase %-40s took median %7.2f ms (min %.2f, max %.2f); ends %7.2f ms "
        "after the spawn (%zu starts)\n",
        who, (p.name + ":").c_str(), median(p.took), *lo, *hi, median(p.endedAfterSpawn),
        p.took.size());
  }
}

constexpr char kHandlerLine[] = "window: apply \\w+ in ([0-9.]+) ms";
constexpr char kPushLine[] = "push worker: push took ([0-9.]+) ms";

}  // namespace

int main(int argc, char** argv) {
  const bool startOnly = argc > 1 && std::string(argv[1]) == "--start-only";
  if (startOnly) {
    --argc;
    ++argv;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string command = std::string("bench_window_process ") +
                              (startOnly ? "--start-only " : "") + std::to_string(runs) + " " +
                              std::to_string(idleSeconds);
  Bench bench;
  if (!bench.setUp()) return 0;

  Figure start{"warm start (spawn to window mapped)",
               "ms",
               {},
               150,
               "X MapNotify events, read as they arrive (resolution < 1 ms)"};
  Figure bareStart{"baseline warm start (spawn to window mapped), same run", "ms", {}, 0, ""};
  Figure hiddenTray{
      "warm start with -HIDE (spawn to tray icon docked)",
      "ms",
      {},
      0,
      bench.tray() ? "X ReparentNotify into the tray" : "no tray: trayer is not installed"};
  Figure baseTray{"baseline warm start (spawn to tray icon docked), same run", "ms", {}, 0, ""};
  // The baseline: a bare Qt window of the same size with a tray icon,
  // showing one line of text (any window with a text loads Qt's font stack);
  // the same without the text for reference.
  Figure baseShown{"baseline VmRSS shown (bare window + tray + one line of text)", "MB", {}, 0, ""};
  Figure baseHidden{"baseline VmRSS hidden to the tray", "MB", {}, 0, ""};
  Figure blankShown{"reference VmRSS shown, the baseline without its text", "MB", {}, 0, ""};
  Figure blankHidden{"reference VmRSS hidden, the baseline without its text", "MB", {}, 0, ""};
  Figure shownRss{"VmRSS shown (1 s after the map)", "MB", {}, 0, ""};
  Figure usedRss{
      "VmRSS shown after use (hovers, the three pages, back on the main page)", "MB", {}, 0, ""};
  Figure hiddenRss{"VmRSS hidden to the tray (1 s after close)",
                   "MB",
                   {},
                   0,
                   bench.tray() ? "" : "no tray: trayer is not installed"};

  // One start to fill the file caches; it is not counted.
  if (!bench.start(false)) return 0;
  bench.stop();
  for (int i = 0; i < runs; ++i) {
    for (bool text : {true, false}) {
      const auto baseMs = bench.startBaseline(text);
      if (!baseMs) break;
      if (text) bareStart.samples.push_back(*baseMs);
      if (startOnly) {
        bench.stop();
        break;
      }
      std::this_thread::sleep_for(1s);
      if (auto mb = residentMb(bench.pid())) (text ? baseShown : blankShown).samples.push_back(*mb);
      if (bench.closeToTray()) {
        std::this_thread::sleep_for(1s);
        if (auto mb = residentMb(bench.pid()))
          (text ? baseHidden : blankHidden).samples.push_back(*mb);
      }
      bench.stop();
    }
    const auto ms = bench.start(false);
    if (!ms) break;
    start.samples.push_back(*ms);
    if (startOnly) {
      bench.stop();
      continue;
    }
    std::this_thread::sleep_for(1s);
    if (auto mb = residentMb(bench.pid())) shownRss.samples.push_back(*mb);
    const int errorsBefore = xErrors;
    bench.use();
    if (xErrors != errorsBefore)
      std::fprintf(stderr, "bench: the window went away while in use (%s)\n%s\n",
                   bench.ended() ? "the program ended" : "the program still runs",
                   bench.errorOutput().c_str());
    std::this_thread::sleep_for(1s);
    if (auto mb = residentMb(bench.pid())) usedRss.samples.push_back(*mb);
    if (bench.closeToTray()) {
      std::this_thread::sleep_for(1s);
      if (auto mb = residentMb(bench.pid())) hiddenRss.samples.push_back(*mb);
    } else {
      std::fprintf(stderr, "bench: the close element did not hide the window\n");
    }
    bench.stop();
  }
  // The targets: so far above the baseline's medians.
  auto above = [](Figure& f, const Figure& base, double limit) {
    if (base.samples.empty()) {
      f.note = "no baseline (bare_tray_window did not run)";
      f.target = 1e9;
      return;
    }
    const double b = median(base.samples);
    f.target = b + limit;
    char text[160];
    std::snprintf(text, sizeof text, "(baseline %.2f + %g; %.2f above the baseline)", b, limit,
                  f.samples.empty() ? 0.0 : median(f.samples) - b);
    f.note += text;
  };
  above(shownRss, baseShown, kShownAboveBaselineMb);
  above(usedRss, baseShown, kShownAboveBaselineMb);
  above(hiddenRss, baseHidden, kHiddenAboveBaselineMb);
  for (Figure* f : {&baseShown, &baseHidden, &blankShown, &blankHidden}) f->target = 1e9;

  // The start's timeline, phase by phase, from traced starts; and the tray
  // icon of a start with -HIDE.
  std::vector<Phase> phases;
  std::vector<Phase> basePhases;
  for (int i = 0; i < runs; ++i) {
    if (bench.startBaseline(true, true)) {
      std::this_thread::sleep_for(1s);
      addTimeline(basePhases, timelineOf(bench.errorOutput()), bench.spawned(), bench.mapped());
    }
    bench.stop();
    if (!bench.start(true)) break;
    std::this_thread::sleep_for(1s);
    addTimeline(phases, timelineOf(bench.errorOutput()), bench.spawned(), bench.mapped());
    bench.stop();
  }
  for (int i = 0; i < runs && bench.tray(); ++i) {
    if (auto ms = bench.startBaselineToTray()) baseTray.samples.push_back(*ms);
    std::this_thread::sleep_for(300ms);
    bench.stop();
    if (auto ms = bench.startHiddenToTray()) hiddenTray.samples.push_back(*ms);
    std::this_thread::sleep_for(300ms);
    bench.stop();
  }

  // One traced run for the idle pages and the Apply and Reset handlers.
  std::vector<Figure> idle;
  Figure ping{"two ping answers, idle window (round-trip overhead)", "ms", {}, 16, ""};
  Figure apply{
      "Apply click: event loop blocked (click to the second ping answer)", "ms", {}, 16, ""};
  Figure reset{
      "Reset click: event loop blocked (click to the second ping answer)", "ms", {}, 16, ""};
  // What the window traces of the same clicks, in whole milliseconds.
  Figure applyTrace{
      "Apply click: handler on the main thread (window trace)", "ms", {}, 16, "whole milliseconds"};
  Figure applyPush{"Apply click: push on the worker thread (window trace)",
                   "ms",
                   {},
                   16,
                   "whole milliseconds; off the event loop"};
  Figure resetTrace{"Reset click: apply part of the handler (window trace)",
                    "ms",
                    {},
                    16,
                    "whole milliseconds; the profile rewrite before it is not traced"};
  Figure resetPush{"Reset click: push on the worker thread (window trace)",
                   "ms",
                   {},
                   16,
                   "whole milliseconds; off the event loop"};
  if (!startOnly && bench.start(true)) {
    std::this_thread::sleep_for(1s);
    struct PageCase {
      const char* name;
      std::size_t tab;
      double target;
    };
    for (const PageCase& p : {PageCase{"main", kMainTab, 1}, PageCase{"advanced", kAdvancedTab, 1},
                              PageCase{"colour", kColorTab, 6}}) {
      bench.click(p.tab);
      std::this_thread::sleep_for(1s);
      Figure f{std::string("idle wake-ups, ") + p.name + " page", "/s", {}, p.target, ""};
      f.samples = bench.wakeupsPerSecond(idleSeconds, f.note);
      f.note = "(" + f.note + ")";
      idle.push_back(f);
    }
    bench.click(kMainTab);
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < runs; ++i) {
      if (auto ms = bench.idlePing()) ping.samples.push_back(*ms);
      std::this_thread::sleep_for(50ms);
    }
    const auto tracedBefore = [&bench] { return bench.errorOutput().size(); };
    const std::size_t applyFrom = tracedBefore();
    for (int i = 0; i < runs; ++i) {
      if (auto ms = bench.clickAndPing(kApplyElement)) apply.samples.push_back(*ms);
      std::this_thread::sleep_for(200ms);
    }
    const std::size_t resetFrom = tracedBefore();
    for (int i = 0; i < runs; ++i) {
      if (auto ms = bench.clickAndPing(kResetElement)) reset.samples.push_back(*ms);
      std::this_thread::sleep_for(200ms);
    }
    std::this_thread::sleep_for(300ms);
    const std::string trace = bench.errorOutput();
    const std::string applyPart = trace.substr(applyFrom, resetFrom - applyFrom);
    const std::string resetPart = trace.substr(resetFrom);
    applyTrace.samples = tracedMs(applyPart, kHandlerLine);
    applyPush.samples = tracedMs(applyPart, kPushLine);
    resetTrace.samples = tracedMs(resetPart, kHandlerLine);
    resetPush.samples = tracedMs(resetPart, kPushLine);
    for (Figure* f : {&applyTrace, &applyPush, &resetTrace, &resetPush})
      if (f->samples.empty()) f->note = "not in the window's trace";
    bench.stop();
  }

  std::printf("\n");
  printPhases("qk5mouse", phases);
  std::printf("\n");
  printPhases("baseline", basePhases);
  std::printf("\n");
  print(start);
  printPlain(bareStart);
  if (!start.samples.empty() && !bareStart.samples.empty()) {
    const double ratio = median(start.samples) / median(bareStart.samples);
    std::printf("warm start over the baseline's, same run: %.2fx target <= %.2fx %s\n", ratio,
                kStartOverBaseline, ratio <= kStartOverBaseline ? "PASS" : "OVER");
  }
  printPlain(hiddenTray);
  printPlain(baseTray);
  if (!hiddenTray.samples.empty() && !baseTray.samples.empty()) {
    const double ratio = median(hiddenTray.samples) / median(baseTray.samples);
    std::printf("-HIDE tray icon over the baseline's, same run: %.2fx target <= %.2fx %s\n", ratio,
                kHiddenTrayOverBaseline, ratio <= kHiddenTrayOverBaseline ? "PASS" : "OVER");
  }
  if (startOnly) {
    std::printf("re-measure: <build>/bench/%s\n", command.c_str());
    return 0;
  }
  for (const Figure* f : {&baseShown, &baseHidden, &blankShown, &blankHidden}) printPlain(*f);
  print(shownRss);
  print(usedRss);
  print(hiddenRss);
  for (const Figure& f : idle) print(f);
  print(ping);
  print(apply);
  print(reset);
  print(applyTrace);
  print(applyPush);
  print(resetTrace);
  print(resetPush);
  Figure ended{
      "end after SIGTERM", "ms", bench.stopTimes(), 1000,
      bench.killed() ? std::to_string(bench.killed()) + " times not within 5 s (killed)" : ""};
  print(ended);
  std::printf("re-measure: <build>/bench/%s\n", command.c_str());
  return 0;
}
