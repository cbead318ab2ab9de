/*
 * Moves the host's pointer by relative steps through interchangeable back ends. makePointerMover()
 * tries them in order, and each open() finishes all setup that can fail before it builds an
 * object, so an existing mover owns an opened display or device and releases it in its destructor.
 * Both real movers hold their mutex for the whole move, so calls from several threads do not
 * interleave.
 */
#include "platform/pointer_mover.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/base/trace.h"

namespace qk5 {

namespace {

class NoPointerMover : public PointerMover {
 public:
  void moveBy(int dx, int dy) override { trace("pointer: no way to move by %d,%d here", dx, dy); }
};

constexpr const char* kUinputName = "qk5mouse pointer";

}  // namespace

std::unique_ptr<XTestPointerMover> XTestPointerMover::open(const char* displayName) {
  Display* d = XOpenDisplay(displayName);
  if (!d) return nullptr;
  int event, error, major, minor;
  // Only the yes or no counts; the four outputs are there because the call demands them. No object
  // owns the display yet, so a failure has to close it by hand.
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    XCloseDisplay(d);
    return nullptr;
  }
  return std::unique_ptr<XTestPointerMover>(new XTestPointerMover(d));
}

XTestPointerMover::~XTestPointerMover() {
  XCloseDisplay(display_);
}

void XTestPointerMover::moveBy(int dx, int dy) {
  std::lock_guard lock(mutex_);
  XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime);
  // Xlib buffers requests, so without the flush the move could sit in this process until a later
  // call pushed it out.
  XFlush(display_);
  trace("pointer: XTest move %d,%d", dx, dy);
}

std::unique_ptr<UinputPointerMover> UinputPointerMover::open(const std::string& node) {
  int fd = ::open(node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // A relative pointer with a left button, so desktops treat it as a mouse.
  bool ok = ::ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ::ioctl(fd, UI_SET_KEYBIT, BTN_LEFT) == 0 &&
            ::ioctl(fd, UI_SET_EVBIT, EV_REL) == 0 && ::ioctl(fd, UI_SET_RELBIT, REL_X) == 0 &&
            ::ioctl(fd, UI_SET_RELBIT, REL_Y) == 0;
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  std::strncpy(setup.name, kUinputName, sizeof setup.name - 1);
  // The event types and codes must be declared before UI_DEV_CREATE, which registers the device
  // with what has been set up so far.
  ok = ok && ::ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(fd, UI_DEV_CREATE) == 0;
  if (!ok) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<UinputPointerMover>(new UinputPointerMover(fd));
}

UinputPointerMover::~UinputPointerMover() {
  ::ioctl(fd_, UI_DEV_DESTROY);
  ::close(fd_);
}

void UinputPointerMover::moveBy(int dx, int dy) {
  std::lock_guard lock(mutex_);
  input_event ev[3]{};
  ev[0].type = EV_REL;
  ev[0].code = REL_X;
  ev[0].value = dx;
  ev[1].type = EV_REL;
  ev[1].code = REL_Y;
  ev[1].value = dy;
  // SYN_REPORT closes the group, so readers take both axis values as one diagonal step.
  ev[2].type = EV_SYN;
  ev[2].code = SYN_REPORT;
  [[maybe_unused]] ssize_t n = ::write(fd_, ev, sizeof ev);
  trace("pointer: uinput move %d,%d", dx, dy);
}

std::unique_ptr<PointerMover> makePointerMover() {
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    if (auto x = XTestPointerMover::open()) return x;
  }
  if (auto u = UinputPointerMover::open()) return u;
  trace("pointer: neither an X display with XTest nor a writable /dev/uinput");
  return std::make_unique<NoPointerMover>();
}

}  // namespace qk5
