// The fixture of the window's end-to-end tests: qk5mouse on a private Xvfb
// with trayer as the tray, against the simulated mouse; xdotool finds, points
// at and clicks the windows.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/config/button_function.h"
#include "core/skin/jpeg_info.h"
#include "core/skin/skin_elements.h"
#include "core/skin/skin_layout.h"
#include "core/view/function_menu_model.h"
#include "process.h"
#include "sim_fixture.h"
#include "xvfb_display.h"

namespace qk5 {

namespace el = elements;
inline const std::string kWindow = kBin + "/qk5mouse";
inline constexpr const char* kHostExit = "07 20 00 00 00 00 00 00";
inline constexpr const char* kMainTitle = "QK5 GAMING MOUSE";

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class WindowE2e : public SimulatedMouse {
 protected:
  void SetUp() override {
    if (!fs::exists(kWindow)) GTEST_SKIP() << "qk5mouse is not built";
    if (!test::onPath("Xvfb") || !test::onPath("xdotool") || !test::onPath("trayer"))
      GTEST_SKIP() << "window tests need Xvfb, xdotool and trayer";
    SimulatedMouse::SetUp();
    fs::create_directory_symlink(fs::path(kBin) / "skins", dir_ / "skins");
    fs::copy_file(fs::path(kBin) / "constMacro.dat", dir_ / "constMacro.dat");
    fs::copy_file(fs::path(kBin) / "Macro_EN.dat", dir_ / "Macro_EN.dat");
    fs::copy_file(fs::path(kBin) / "Macro_CN.dat", dir_ / "Macro_CN.dat");
    x_ = std::make_unique<test::XvfbDisplay>(dir_, "1280x1024x24");
    if (!x_->started()) GTEST_SKIP() << "Xvfb could not be started";
    if (trayAtStart_) {
      ASSERT_TRUE(x_->startTray()) << "trayer did not start";
    }
    ASSERT_TRUE(loadMainLayout(layout_, dir_ / "skins", Language::English).loaded());
    ASSERT_TRUE(loadWarningLayout(layout_, dir_ / "skins", Language::English).loaded());
  }

  void TearDown() override {
    if (window_) window_->signal(SIGTERM), window_->wait(10s);
    window_.reset();
    x_.reset();
    SimulatedMouse::TearDown();
  }

  std::map<std::string, std::string> windowEnv() {
    return env({{"DISPLAY", x_->display()}, {"HOME", dir_.string()}, {"QK5MOUSE_TRACE", "1"}});
  }

  void startWindow(std::vector<std::string> args = {}) {
    args.insert(args.begin(), kWindow);
    window_ = std::make_unique<test::Process>(args, windowEnv(), dir_ / "window");
    ASSERT_TRUE(window_->started());
  }

  // The first visible window whose title is exactly `title`, waiting up to 10 s.
  std::optional<std::string> findWindow(const std::string& title, bool visible = true) {
    for (int i = 0; i < 200; ++i) {
      std::vector<std::string> args = {"search"};
      if (visible) args.push_back("--onlyvisible");
      args.insert(args.end(), {"--name", "^" + title + "$"});
      auto r = x_->xdotool(args);
      if (r.code == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
      if (window_ && window_->wait(50ms)) return std::nullopt;
    }
    return std::nullopt;
  }

  // Runs until the main window shows or the program ends, answering message
  // boxes; false when neither happened within 30 s.
  bool showsOrEnds(int& boxes) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (window_->wait(0ms)) return true;
      if (visible(kMainTitle)) return true;
      auto box = x_->xdotool({"search", "--onlyvisible", "--name", "^qk5mouse$"});
      if (box.code == 0 && !box.out.empty()) {
        const std::string id = box.out.substr(0, box.out.find('\n'));
        x_->xdotool({"windowactivate", "--sync", id});
        x_->xdotool({"windowfocus", "--sync", id});
        x_->xdotool({"key", "--window", id, "Return"});
        ++boxes;
        std::this_thread::sleep_for(300ms);
        continue;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  bool visible(const std::string& title) {
    auto r = x_->xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    return r.code == 0 && !r.out.empty();
  }

  Geometry geometry(const std::string& id) {
    auto r = x_->xdotool({"getwindowgeometry", "--shell", id});
    Geometry g;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") g.x = value;
      if (key == "Y") g.y = value;
      if (key == "WIDTH") g.width = value;
      if (key == "HEIGHT") g.height = value;
    }
    return g;
  }

  // The main window, shown, with the first push on the wire and what
  // follows the first frame (the tray icon among it) built: a user's first
  // click comes later than the test's would.
  Geometry mainWindow() {
    auto id = findWindow("QK5 GAMING MOUSE");
    EXPECT_TRUE(id) << (window_ ? window_->err() : "");
    if (!id) return {};
    EXPECT_EQ(ctl({"wait-reports", "14", "10000"}).code, 0) << window_->err();
    EXPECT_TRUE(startUpFinished()) << window_->err();
    return geometry(*id);
  }

  // Whether the window's trace says its start-up ran to the end (up to 20 s).
  bool startUpFinished() {
    for (int i = 0; i < 400; ++i) {
      if (window_->err().find(": start-up finished (") != std::string::npos) return true;
      if (window_->wait(50ms)) return false;
    }
    return false;
  }

  void pointAt(int x, int y) {
    x_->xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    // A second, one-pixel move: the first motion event may reach the window
    // before it knows the pointer entered.
    x_->xdotool({"mousemove", "--sync", std::to_string(x + 1), std::to_string(y)});
  }
  void clickAt(int x, int y) {
    pointAt(x, y);
    x_->xdotool({"click", "1"});
    std::this_thread::sleep_for(150ms);
  }
  void clickElement(const Geometry& window, const SkinElement& e) {
    clickAt(window.x + e.x + e.width / 2, window.y + e.y + e.height / 2);
  }
  void clickMain(const Geometry& window, std::size_t element) {
    clickElement(window, layout_.mainElements[element]);
  }

  // The skin picture's size, for the menus' row heights.
  static JpegSize pictureSize(const std::string& name) {
    auto size = readJpegSize(fs::path(kBin) / "skins" / name);
    return size.value_or(JpegSize{});
  }

  // The reports sent after the first `after` ones.
  std::vector<std::string> reportsAfter(std::size_t after) {
    auto all = bytesOf(features());
    if (all.size() <= after) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(after), all.end()};
  }

  // The button map report of physical button code `code` carrying `function`.
  static std::string buttonReport(int code, ButtonFunction function) {
    char text[32];
    std::snprintf(text, sizeof text, "07 10 %02x %02x 00 00 00 00", code,
                  buttonFunctionInfo(function).deviceCode);
    return text;
  }

  bool waitReports(std::size_t n) {
    return ctl({"wait-reports", std::to_string(n), "10000"}).code == 0;
  }

  static bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }

  SkinLayout layout_;
  bool trayAtStart_ = true;  // trayer as the tray from the start
  std::unique_ptr<test::XvfbDisplay> x_;
  std::unique_ptr<test::Process> window_;
};

}  // namespace qk5
