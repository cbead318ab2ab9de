// The tray icon on today's desktops: a StatusNotifierItem tray (KDE Plasma,
// GNOME with the AppIndicator extension) stood in for by a watcher on a
// private session bus, which makes the calls the desktop makes (a left click
// is Activate, the menu is drawn from com.canonical.dbusmenu); and an XEmbed
// tray (trayer) that comes up only after the program started, as a panel
// does after a login item.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "status_notifier.h"
#include "window_fixture.h"

namespace qk5 {
namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// qk5mouse with Xvfb and no tray at the start, on a private session bus (so
// no desktop's bus of the machine running the tests is used).
class TrayE2e : public WindowE2e {
 protected:
  void SetUp() override {
    trayAtStart_ = false;
    if (!test::onPath("dbus-daemon")) GTEST_SKIP() << "the tray tests need dbus-daemon";
    WindowE2e::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = std::make_unique<test::PrivateSessionBus>();
    if (session_->address().empty()) GTEST_SKIP() << "dbus-daemon did not start";
  }
  void TearDown() override {
    WindowE2e::TearDown();
    host_.reset();
    watcher_.reset();
    session_.reset();
  }

  void start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), kWindow);
    auto env = windowEnv();
    env["DBUS_SESSION_BUS_ADDRESS"] = session_->address();
    window_ = std::make_unique<test::Process>(args, env, dir_ / "window");
    ASSERT_TRUE(window_->started());
  }

  // The watcher first (Qt looks for it once, at the start), then the window;
  // the item's host once the item registered.
  void startWithStatusNotifierTray() {
    watcher_ = std::make_unique<test::StatusNotifierWatcher>(*session_);
    ASSERT_TRUE(watcher_->ok()) << "the watcher could not take its name";
    start();
    const auto item = watcher_->waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << window_->err();
    item_ = *item;
    host_ = std::make_unique<test::StatusNotifierHost>(*session_, *item);
  }

  void closeAndWaitHidden(const Geometry& w) {
    clickMain(w, el::main::kCloseButton);
    for (int i = 0; i < 100 && visible(kMainTitle); ++i) std::this_thread::sleep_for(50ms);
  }

  // The menu's items once they carry `show` and `exit` (the menu is filled
  // again after a language change), waiting up to 5 s.
  std::vector<test::DbusMenuItem> menuWith(const std::string& show, const std::string& exit) {
    std::vector<test::DbusMenuItem> items;
    std::string error;
    for (int i = 0; i < 100; ++i) {
      items = host_->menuItems(&error);
      auto has = [&items](const std::string& label) {
        return std::any_of(items.begin(), items.end(), [&label](const test::DbusMenuItem& item) {
          return trimmed(item.label) == label;
        });
      };
      if (has(show) && has(exit)) break;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(error, "") << "GetLayout of the item's menu failed";
    return items;
  }

  std::unique_ptr<test::PrivateSessionBus> session_;
  std::unique_ptr<test::StatusNotifierWatcher> watcher_;
  std::unique_ptr<test::StatusNotifierHost> host_;
  std::string item_;  // the item's bus name
};

TEST_F(TrayE2e, StatusNotifierActivateBringsTheHiddenWindowBack) {
  ASSERT_NO_FATAL_FAILURE(startWithStatusNotifierTray());
  Geometry w = mainWindow();
  closeAndWaitHidden(w);
  ASSERT_FALSE(visible(kMainTitle)) << "closing did not hide the window to the tray";
  EXPECT_EQ(host_->activate(), "");
  EXPECT_TRUE(findWindow(kMainTitle)) << "Activate (a left click) left the window hidden\n"
                                      << window_->err();
}

// The menu as the desktop draws it, in the language of the window: its two
// items carry the tray menu's texts, and they work through that path.
struct MenuCase {
  const char* name;
  bool chinese;  // switched to Chinese in the window first
  const char* show;
  const char* exit;
};

class StatusNotifierMenuE2e : public TrayE2e, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(StatusNotifierMenuE2e, CarriesTheTrayTextsAndExitDriverEndsWithTheHostExitReportLast) {
  const MenuCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startWithStatusNotifierTray());
  Geometry w = mainWindow();
  if (c.chinese) {
    clickMain(w, el::main::kChineseButton);
    for (int i = 0; i < 100 && configText().find("VER_SEL=0") == std::string::npos; ++i)
      std::this_thread::sleep_for(50ms);
  }
  const auto items = menuWith(c.show, c.exit);
  ASSERT_EQ(items.size(), 2u) << ::testing::PrintToString(items.size());
  EXPECT_EQ(trimmed(items[0].label), c.show);
  EXPECT_EQ(trimmed(items[1].label), c.exit);

  closeAndWaitHidden(w);
  ASSERT_FALSE(visible(kMainTitle));
  EXPECT_EQ(host_->click(items[0].id), "");
  EXPECT_TRUE(findWindow(kMainTitle)) << "Show Window left the window hidden\n" << window_->err();

  EXPECT_EQ(host_->click(items[1].id), "");
  EXPECT_EQ(window_->wait(10s), std::optional<int>(0)) << window_->err();
  auto sent = bytesOf(features());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), kHostExit);
}

INSTANTIATE_TEST_SUITE_P(Languages, StatusNotifierMenuE2e,
                         ::testing::Values(MenuCase{"English", false, "Show Window", "Exit Driver"},
                                           MenuCase{"Chinese", true, "显示窗口", "关闭驱动"}),
                         [](const ::testing::TestParamInfo<MenuCase>& info) {
                           return info.param.name;
                         });

TEST_F(TrayE2e, TheIconDocksWhenATrayComesUpAfterTheStart) {
  if (!test::onPath("xwininfo")) GTEST_SKIP() << "needs xwininfo (x11-utils)";
  start({"-HIDE"});
  Geometry w = mainWindow();
  // No tray: closing minimises (with no window manager to iconify it, the
  // window stays mapped), and the program keeps running.
  clickMain(w, el::main::kCloseButton);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(visible(kMainTitle));
  EXPECT_FALSE(window_->wait(0ms));

  // The panel comes up later.
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(x_->startTray()) << "trayer did not start";
  // trayer makes its windows one after another: they are looked for again
  // at each try, or a panel made after the first look is never searched.
  bool docked = false;
  std::string trees;
  for (int i = 0; i < 100 && !docked; ++i) {
    std::istringstream ids(x_->xdotool({"search", "--class", "trayer"}).out);
    std::string id;
    trees.clear();
    while (std::getline(ids, id)) {
      auto tree = test::runProgram({"/usr/bin/xwininfo", "-tree", "-id", id},
                                   {{"DISPLAY", x_->display()}}, dir_ / "xwininfo");
      trees += tree.out;
    }
    // Qt's icon window carries the program's class.
    docked = trees.find("(\"qk5mouse\" ") != std::string::npos;
    if (!docked) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(docked) << "trayer embedded no icon of qk5mouse:\n" << trees << window_->err();

  // With the tray there, closing hides the window to it.
  clickMain(w, el::main::kCloseButton);
  for (int i = 0; i < 100 && visible(kMainTitle); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(visible(kMainTitle));
  EXPECT_FALSE(window_->wait(200ms)) << "closing must not end the program";
}

// The icon's tooltip names the profile in force and its DPI, and follows a
// press of the DPI button (profile 1: level 1 is 800 DPI, level 2 1600).
TEST_F(TrayE2e, TheToolTipNamesTheProfileAndDpiInForce) {
  ASSERT_NO_FATAL_FAILURE(startWithStatusNotifierTray());
  mainWindow();
  auto toolTipWith = [&](const std::string& text) {
    std::string seen;
    for (int i = 0; i < 100; ++i) {
      const auto r = session_->gdbus(
          {"call", "--session", "-d", item_, "-o", "/StatusNotifierItem", "-m",
           "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip"},
          dir_ / ("tooltip" + std::to_string(runs_++)));
      seen = r.out + r.err;
      if (seen.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    return seen;
  };
  const std::string first = toolTipWith("Profile 1 · 800 DPI");
  EXPECT_NE(first.find("Profile 1 · 800 DPI"), std::string::npos) << first;
  ASSERT_EQ(ctl({"press", "6", "02"}).code, 0);
  const std::string pressed = toolTipWith("Profile 1 · 1600 DPI");
  EXPECT_NE(pressed.find("Profile 1 · 1600 DPI"), std::string::npos) << pressed;
}

}  // namespace
}  // namespace qk5
