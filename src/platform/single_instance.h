// The one-instance rule shared by the window and `qk5ctl run`: whoever binds
// the abstract Unix socket "\0qk5mouse-<uid>" drives the mouse; nobody else
// does while it lives. Abstract names vanish with their process, so a crash
// leaves nothing stale behind.
#pragma once

#include <memory>
#include <string>

namespace qk5 {

class SingleInstance {
 public:
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The instance lock, or nothing when another process holds it.
  static std::unique_ptr<SingleInstance> acquire(const std::string& name = defaultName());
  // "qk5mouse-<uid>", plus "-sim-<hash of the socket path>" when
  // QK5MOUSE_SIM selects a simulated mouse.
  static std::string defaultName();
  // Asks the running instance to show itself; false when none answers.
  static bool notifyRunning(const std::string& name = defaultName());

  // Listening socket: readable when another start asked the window to show.
  int fd() const { return fd_; }
  // Takes one waiting request; true when it asked to show the window.
  bool takeRequest();

 private:
  explicit SingleInstance(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace qk5
