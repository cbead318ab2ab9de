// The one-instance rule shared by the window and `qk5ctl run`: whoever binds
// the abstract Unix socket "\0qk5mouse-<uid>" drives the mouse; nobody else
// does while it lives. Abstract names vanish with their process, so a crash
// leaves nothing stale behind.
//
// Protocol: a later start connects and sends "show\n"; the holder answers
// with its role, "window\n" (it shows its window) or "companion\n" (`qk5ctl
// run`, which has no window to show), and closes the connection.
#pragma once

#include <memory>
#include <string>

namespace qk5 {

class SingleInstance {
 public:
  // What the holder of the identity is.
  enum class Role { Window, Companion };
  // Who answered a show request.
  enum class Answer {
    None,        // nobody holds the identity
    Window,      // the window; it shows itself
    Companion,   // `qk5ctl run`
    Unanswered,  // a holder that said nothing intelligible in time
  };

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The instance lock, or nothing when another process holds it. `role` is
  // what takeRequest() answers.
  static std::unique_ptr<SingleInstance> acquire(const std::string& name = defaultName(),
                                                 Role role = Role::Window);
  // "qk5mouse-<uid>", plus "-sim-<hash of the socket path>" when
  // QK5MOUSE_SIM selects a simulated mouse.
  static std::string defaultName();
  // Asks the running instance to show itself and answers what it is. Waits
  // for the answer at most `timeoutMs`.
  static Answer notifyRunning(const std::string& name = defaultName(), int timeoutMs = 2000);

  // Listening socket: readable when another start asked the window to show.
  int fd() const { return fd_; }
  // Takes one waiting request and answers it with this holder's role; true
  // when it asked to show the window. Never blocks for long: a client that
  // sends nothing is dropped after a short wait.
  bool takeRequest();
  Role role() const { return role_; }

 private:
  SingleInstance(int fd, Role role) : fd_(fd), role_(role) {}
  int fd_;
  Role role_;
};

}  // namespace qk5
