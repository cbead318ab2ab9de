#include "platform/x11_active_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "core/base/trace.h"

namespace qk5 {
namespace {

// A window may go away between the event naming it and the request for its
// class: the BadWindow that follows is expected. Xlib's default handler
// would end the process, so errors on the watch's own connections are
// traced and dropped; those of any other connection go to the handler that
// was there before.
XErrorHandler previousHandler = nullptr;
std::atomic<int> watchConnections{0};
std::set<Display*>* ownDisplays = nullptr;

int onXError(Display* display, XErrorEvent* event) {
  if (ownDisplays && ownDisplays->count(display)) {
    trace("active window: X error %d on request %d ignored", event->error_code,
          event->request_code);
    return 0;
  }
  return previousHandler ? previousHandler(display, event) : 0;
}

}  // namespace

std::unique_ptr<X11ActiveWindowWatch> X11ActiveWindowWatch::open(const char* displayName) {
  Display* display = XOpenDisplay(displayName);
  if (!display) {
    trace("active window: no X display");
    return nullptr;
  }
  return std::unique_ptr<X11ActiveWindowWatch>(new X11ActiveWindowWatch(display));
}

X11ActiveWindowWatch::X11ActiveWindowWatch(Display* display)
    : display_(display),
      root_(DefaultRootWindow(display)),
      activeAtom_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
      clientListAtom_(XInternAtom(display, "_NET_CLIENT_LIST", False)) {
  if (watchConnections++ == 0) {
    ownDisplays = new std::set<Display*>;
    previousHandler = XSetErrorHandler(onXError);
  }
  ownDisplays->insert(display_);
  XSelectInput(display_, root_, PropertyChangeMask);
  // A round trip, not a flush: once the watch exists, every later change of
  // the active window reaches it, also one another connection makes at once.
  XSync(display_, False);
}

X11ActiveWindowWatch::~X11ActiveWindowWatch() {
  XCloseDisplay(display_);
  ownDisplays->erase(display_);
  if (--watchConnections == 0) {
    XSetErrorHandler(previousHandler);
    delete ownDisplays;
    ownDisplays = nullptr;
  }
}

int X11ActiveWindowWatch::fd() const {
  return ConnectionNumber(display_);
}

void X11ActiveWindowWatch::process() {
  bool changed = false;
  // Replies to the requests below may bring more events into Xlib's queue;
  // it is drained until empty so the descriptor is the only sign of more.
  while (XPending(display_) > 0) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == PropertyNotify && event.xproperty.window == root_ &&
          event.xproperty.atom == activeAtom_)
        changed = true;
    }
    if (!changed) break;
    changed = false;
    const std::optional<WindowClass> now = active();
    if (reported_ && *reported_ == now) continue;
    reported_ = now;
    if (handler_) handler_(now);
  }
}

X11ActiveWindowWatch::XId X11ActiveWindowWatch::activeWindow() {
  const std::vector<XId> windows = windowList(activeAtom_);
  return windows.empty() ? None : windows.front();
}

std::optional<WindowClass> X11ActiveWindowWatch::active() {
  const XId window = activeWindow();
  if (window == None) return std::nullopt;
  return classOf(window);
}

std::optional<WindowClass> X11ActiveWindowWatch::classOf(XId window) {
  XClassHint hint{};
  if (!XGetClassHint(display_, window, &hint)) return std::nullopt;
  WindowClass result;
  if (hint.res_name) result.instance = hint.res_name;
  if (hint.res_class) result.className = hint.res_class;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  if (result.instance.empty() && result.className.empty()) return std::nullopt;
  return result;
}

std::vector<X11ActiveWindowWatch::XId> X11ActiveWindowWatch::windowList(XId property) {
  std::vector<XId> result;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // At most 4096 windows: far more than a desktop holds. Any type: window
  // managers write WINDOW, but a tool (xprop) may write CARDINAL.
  if (XGetWindowProperty(display_, root_, property, 0, 4096, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    if ((type == XA_WINDOW || type == XA_CARDINAL) && format == 32) {
      // Format 32 items are longs in Xlib's memory, whatever the platform.
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < count; ++i)
        if (ids[i] != None) result.push_back(ids[i]);
    }
    XFree(data);
  }
  return result;
}

std::vector<WindowClass> X11ActiveWindowWatch::openPrograms() {
  std::vector<XId> windows = windowList(clientListAtom_);
  // Without a window manager there is no client list: the top-level windows
  // that are mapped stand in for it.
  if (windows.empty()) {
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count) && children) {
      for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable && !attributes.override_redirect)
          windows.push_back(children[i]);
      }
      XFree(children);
    }
  }
  std::vector<WindowClass> programs;
  for (const XId window : windows) {
    const std::optional<WindowClass> c = classOf(window);
    if (c && std::find(programs.begin(), programs.end(), *c) == programs.end())
      programs.push_back(*c);
  }
  std::sort(programs.begin(), programs.end(), [](const WindowClass& a, const WindowClass& b) {
    return a.instance != b.instance ? a.instance < b.instance : a.className < b.className;
  });
  return programs;
}

}  // namespace qk5
