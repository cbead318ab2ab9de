// Port: which program's window is the active one, and which programs have
// windows open. One implementation per desktop in the platform layer (X11,
// the wlroots foreign-toplevel protocol, a KWin script, a GNOME Shell
// extension). The host drives it from its own event loop (no thread, no
// timer): when fd() is readable it calls process(), which reports a change
// of the active window to the handler. A source without a descriptor of its
// own is fed by the desktop over the companion's session-bus object: the
// host hands each report to report().
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/app_profiles.h"

namespace qk5 {

class ActiveWindowWatch {
 public:
  using Handler = std::function<void(const std::optional<WindowClass>& active)>;
  virtual ~ActiveWindowWatch() = default;

  // Called from process() (or report()) with the class of the new active
  // window (nothing when no window is active or it has no class), only when
  // it changed.
  virtual void setHandler(Handler handler) = 0;
  // The descriptor to wait on for reading; -1 for a source fed over the bus.
  virtual int fd() const = 0;
  // Reads what arrived; calls the handler when the active window changed.
  virtual void process() = 0;
  // The active window's class now (nothing as above), without waiting for
  // an event.
  virtual std::optional<WindowClass> active() = 0;
  // The classes of the programs with windows open, each once, sorted by
  // instance name.
  virtual std::vector<WindowClass> openPrograms() = 0;
  // active() and openPrograms() wait for answers on the connection, and
  // events that arrive meanwhile are read with them, so the descriptor no
  // longer shows them: a host calls process() after them.

  // How the windows are followed, as the end of "windows followed ...":
  // "through KWin", "through X11 (_NET_ACTIVE_WINDOW)".
  virtual std::string source() const { return {}; }
  // True for a source fed over the companion's bus (report() below).
  virtual bool fedByBus() const { return false; }
  // The program now in front, as the desktop reported it to the companion's
  // bus object (an app id or a WM_CLASS; empty: no window). Calls the
  // handler when it changed. Sources with a descriptor ignore it.
  virtual void report(std::string_view /*program*/) {}
  // The companion now owns its name on the session bus: a source that has
  // the desktop report to it starts the reports here (they would be lost
  // before).
  virtual void hostReady() {}
};

}  // namespace qk5
