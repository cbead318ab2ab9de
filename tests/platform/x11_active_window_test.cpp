// The X11 active-window watch on a private Xvfb: the test plays the window
// manager (it sets _NET_ACTIVE_WINDOW and _NET_CLIENT_LIST on the root
// window) and the programs (windows with a class hint).
#include "platform/x11_active_window.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <vector>

#include "e2e/xvfb_display.h"
#include "support/temp_folder.h"

// Last: Xlib's macros (None, Status, ...) would clash with names above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

namespace qk5 {
namespace {

class X11ActiveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::onPath("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    x_ = std::make_unique<test::XvfbDisplay>(folder_.path());
    if (!x_->started()) GTEST_SKIP() << "Xvfb could not be started";
    display_ = XOpenDisplay(x_->display().c_str());
    ASSERT_NE(display_, nullptr);
    watch_ = X11ActiveWindowWatch::open(x_->display().c_str());
    ASSERT_NE(watch_, nullptr);
    watch_->setHandler([this](const std::optional<WindowClass>& w) { seen_.push_back(w); });
  }
  void TearDown() override {
    watch_.reset();
    if (display_) XCloseDisplay(display_);
  }

  Window window(const char* instance, const char* className, bool mapped = true) {
    const Window w =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    if (instance) {
      XClassHint hint{const_cast<char*>(instance), const_cast<char*>(className)};
      XSetClassHint(display_, w, &hint);
    }
    if (mapped) XMapWindow(display_, w);
    XSync(display_, False);
    return w;
  }
  void setRootWindows(const char* property, Atom type, const std::vector<Window>& ids) {
    std::vector<unsigned long> values(ids.begin(), ids.end());
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, property, False),
                    type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    XSync(display_, False);
  }
  // Waits for the watch's descriptor as a host does (every change the tests
  // make is a property change on the root, so something always arrives; up
  // to 5 s on a loaded machine), lets it process, and goes on while more
  // arrives within 50 ms.
  void deliver() {
    pollfd fd{watch_->fd(), POLLIN, 0};
    for (int i = 0, timeout = 5000; i < 100 && ::poll(&fd, 1, timeout) > 0; ++i, timeout = 50)
      watch_->process();
    watch_->process();
  }

  test::TempFolder folder_;
  std::unique_ptr<test::XvfbDisplay> x_;
  Display* display_ = nullptr;
  std::unique_ptr<X11ActiveWindowWatch> watch_;
  std::vector<std::optional<WindowClass>> seen_;
};

TEST_F(X11ActiveWindowTest, ReportsEachChangeOfTheActiveWindowsClassOnce) {
  const Window probe = window("probe", "Xmessage");
  const Window term = window("xterm", "XTerm");
  const Window bare = window(nullptr, nullptr);

  setRootWindows("_NET_ACTIVE_WINDOW", XA_WINDOW, {probe});
  deliver();
  setRootWindows("_NET_ACTIVE_WINDOW", XA_CARDINAL, {probe});  // as xprop writes it: no change
  setRootWindows("_NET_WM_NAME", XA_STRING, {});               // another property
  deliver();
  setRootWindows("_NET_ACTIVE_WINDOW", XA_CARDINAL, {term});
  deliver();
  setRootWindows("_NET_ACTIVE_WINDOW", XA_WINDOW, {bare});  // no class: no program
  deliver();
  setRootWindows("_NET_ACTIVE_WINDOW", XA_WINDOW, {0});  // nothing active
  deliver();
  const std::vector<std::optional<WindowClass>> expected = {
      WindowClass{"probe", "Xmessage"}, WindowClass{"xterm", "XTerm"}, std::nullopt};
  EXPECT_EQ(seen_, expected);
  EXPECT_EQ(watch_->active(), std::nullopt);
}

TEST_F(X11ActiveWindowTest, AWindowGoneBeforeItsClassIsReadIsNoProgramAndNoCrash) {
  const Window probe = window("probe", "Xmessage");
  setRootWindows("_NET_ACTIVE_WINDOW", XA_WINDOW, {probe});
  deliver();
  const Window gone = window("gone", "Gone");
  XDestroyWindow(display_, gone);
  XSync(display_, False);
  setRootWindows("_NET_ACTIVE_WINDOW", XA_WINDOW, {gone});  // BadWindow on the class request
  deliver();
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1], std::nullopt);
  EXPECT_EQ(watch_->active(), std::nullopt);
}

TEST_F(X11ActiveWindowTest, OpenProgramsFromTheClientListOrWithoutOneTheMappedTopLevels) {
  const Window probe = window("probe", "Xmessage");
  window("xterm", "XTerm");
  window("xterm", "XTerm");  // a second window of the same program
  const Window hidden = window("hidden", "Hidden", false);
  window(nullptr, nullptr);
  const std::vector<WindowClass> mapped = {{"probe", "Xmessage"}, {"xterm", "XTerm"}};
  EXPECT_EQ(watch_->openPrograms(), mapped);

  // A window manager's list wins, also for a window not mapped (another
  // desktop, minimised).
  setRootWindows("_NET_CLIENT_LIST", XA_WINDOW, {probe, hidden});
  const std::vector<WindowClass> listed = {{"hidden", "Hidden"}, {"probe", "Xmessage"}};
  EXPECT_EQ(watch_->openPrograms(), listed);
}

}  // namespace
}  // namespace qk5
