// A private X server for the end-to-end tests: Xvfb on a display number no
// one uses, optionally with trayer as the system tray, and xdotool to drive it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace qk5::test {

class XvfbDisplay {
 public:
  // Starts Xvfb in `dir` (its output files go there); started() tells whether it runs.
  XvfbDisplay(const std::filesystem::path& dir, const std::string& screen = "640x480x24")
      : dir_(dir) {
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    if (!onPath("Xvfb")) return;
    for (int n = 100 + ::getpid() % 400; n < 1000; ++n) {
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        continue;
      const std::string display = ":" + std::to_string(n);
      // -noreset: otherwise the server resets (pointer back to the centre)
      // each time its last client leaves, between two xdotool calls.
      xvfb_ = std::make_unique<Process>(
          std::vector<std::string>{"/usr/bin/Xvfb", display, "-nolisten", "tcp", "-noreset",
                                   "-screen", "0", screen},
          std::map<std::string, std::string>{}, dir_ / "xvfb");
      for (int i = 0; i < 500; ++i) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) break;
        if (xvfb_->wait(10ms)) break;  // it died
      }
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !xvfb_->wait(50ms)) {
        display_ = display;
        return;
      }
      xvfb_.reset();
    }
  }
  ~XvfbDisplay() {
    using namespace std::chrono_literals;
    if (tray_) tray_->signal(SIGTERM), tray_->wait(5s);
    if (xvfb_) xvfb_->signal(SIGTERM), xvfb_->wait(5s);
  }

  bool started() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

  // Starts trayer as the system tray; false when it is not installed or
  // did not come up.
  bool startTray() {
    using namespace std::chrono_literals;
    if (!onPath("trayer")) return false;
    tray_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "right",
                                 "--widthtype", "pixel", "--width", "64", "--height", "24"},
        std::map<std::string, std::string>{{"DISPLAY", display_}}, dir_ / "trayer");
    for (int i = 0; i < 200; ++i) {
      if (xdotool({"search", "--class", "trayer"}).code == 0) return true;
      if (tray_->wait(20ms)) return false;
    }
    return false;
  }

  RunResult xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    return runProgram(args, {{"DISPLAY", display_}}, dir_ / ("xdotool" + std::to_string(runs_++)));
  }

  std::pair<int, int> pointer() {
    auto r = xdotool({"getmouselocation"});
    // "x:120 y:107 screen:0 window:..."
    int x = -1;
    int y = -1;
    if (std::sscanf(r.out.c_str(), "x:%d y:%d", &x, &y) != 2) return {-1, -1};
    return {x, y};
  }

 private:
  std::filesystem::path dir_;
  std::string display_;
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<Process> tray_;
  int runs_ = 0;
};

}  // namespace qk5::test
