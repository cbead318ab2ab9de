// The active window over X11: the window manager names it in the root
// window's _NET_ACTIVE_WINDOW property; a property-change event on the root
// window tells when it changes, so nothing polls. The WM_CLASS of that window
// gives the program. Under Wayland only XWayland windows are seen (most games
// through Wine or Proton are); native Wayland windows are not.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device/active_window.h"

typedef struct _XDisplay Display;

namespace qk5 {

class X11ActiveWindowWatch : public ActiveWindowWatch {
 public:
  // Nothing when the display cannot be opened (DISPLAY unset or unusable).
  static std::unique_ptr<X11ActiveWindowWatch> open(const char* displayName = nullptr);
  ~X11ActiveWindowWatch() override;
  X11ActiveWindowWatch(const X11ActiveWindowWatch&) = delete;
  X11ActiveWindowWatch& operator=(const X11ActiveWindowWatch&) = delete;

  void setHandler(Handler handler) override { handler_ = std::move(handler); }
  int fd() const override;
  void process() override;
  std::optional<WindowClass> active() override;
  std::vector<WindowClass> openPrograms() override;
  std::string source() const override { return source_; }
  // On a Wayland session the X server is XWayland: only its windows are seen.
  void setSource(std::string source) { source_ = std::move(source); }

 private:
  // X ids (Window, Atom) are unsigned long; Xlib's header stays out of
  // this one, as its macros (None, Status, ...) clash with other names.
  using XId = unsigned long;
  explicit X11ActiveWindowWatch(Display* display);
  XId activeWindow();
  std::optional<WindowClass> classOf(XId window);
  std::vector<XId> windowList(XId property);

  Display* display_;
  XId root_;
  XId activeAtom_;
  XId clientListAtom_;
  Handler handler_;
  std::optional<std::optional<WindowClass>> reported_;  // the last class handed to the handler
  std::string source_ = "through X11 (the window manager's _NET_ACTIVE_WINDOW)";
};

}  // namespace qk5
