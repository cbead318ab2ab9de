// Port: which program's window is the active one, and which programs have
// windows open. Implemented over X11 in the platform layer; the host drives
// it from its own event loop (no thread, no timer): when fd() is readable it
// calls process(), which reports a change of the active window to the
// handler.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/config/app_profiles.h"

namespace qk5 {

class ActiveWindowWatch {
 public:
  using Handler = std::function<void(const std::optional<WindowClass>& active)>;
  virtual ~ActiveWindowWatch() = default;

  // Called from process() with the class of the new active window (nothing
  // when no window is active or it has no class), only when it changed.
  virtual void setHandler(Handler handler) = 0;
  // The descriptor to wait on for reading.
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
};

}  // namespace qk5
