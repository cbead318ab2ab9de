/*
 * Lets one process hold an abstract Unix socket name and lets later starts talk to it. acquire
 * binds and listens, and the object it returns keeps the name until its destructor closes the
 * socket. A later start calls notifyRunning, which connects, sends the show request and reads one
 * line back. The holder calls takeRequest to accept that connection, check the request and answer
 * with its role. Both sides must build the same name to meet.
 */
#include "platform/single_instance.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/base/trace.h"

namespace qk5 {

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kWindowAnswer[] = "window\n";
constexpr char kCompanionAnswer[] = "companion\n";

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// An abstract address: a leading NUL, then the name (not NUL-terminated).
socklen_t abstractAddress(const std::string& name, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  // One byte of sun_path goes to the leading NUL, so a name that does not fit in the rest is cut.
  const std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  // The kernel compares abstract names over the exact length given, NUL bytes included, so passing
  // sizeof addr instead would make a different name.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

}  // namespace

std::string SingleInstance::defaultName() {
  std::string name = "qk5mouse-" + std::to_string(::getuid());
  // A simulated mouse is a mouse of its own: programs driving different
  // simulators (parallel tests) do not exclude each other.
  if (const char* sim = std::getenv("QK5MOUSE_SIM"); sim && *sim) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "-sim-%016zx", std::hash<std::string>{}(sim));
    name += hash;
  }
  return name;
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& name, Role role) {
  // Non-blocking, so that accept4 in takeRequest returns at once when no client is waiting.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  sockaddr_un addr;
  const socklen_t len = abstractAddress(name, addr);
  // bind is both the test and the claim: the kernel refuses a name in use, so two starts at the
  // same moment cannot both get it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) < 0 || ::listen(fd, 4) < 0) {
    trace("instance: %s is held by another process (%s)", name.c_str(), std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  trace("instance: holding %s", name.c_str());
  return std::unique_ptr<SingleInstance>(new SingleInstance(fd, role));
}

SingleInstance::~SingleInstance() {
  ::close(fd_);
}

SingleInstance::Answer SingleInstance::notifyRunning(const std::string& name, int timeoutMs) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Answer::None;
  sockaddr_un addr;
  const socklen_t len = abstractAddress(name, addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return Answer::None;
  }
  // The connect succeeded, so someone holds the name and the result can no longer be None.
  Answer answer = Answer::Unanswered;
  if (::send(fd, kShowRequest, sizeof kShowRequest - 1, MSG_NOSIGNAL) ==
      static_cast<ssize_t>(sizeof kShowRequest - 1)) {
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The answer is one short line; read until it is complete or the holder
    // closes the connection.
    char buf[32] = {};
    std::size_t got = 0;
    // Stopping at 31 bytes keeps the last byte of buf zero, so startsWith sees a terminated
    // string.
    while (got < sizeof buf - 1 && !std::memchr(buf, '\n', got)) {
      const ssize_t n = ::recv(fd, buf + got, sizeof buf - 1 - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (startsWith(buf, kWindowAnswer))
      answer = Answer::Window;
    else if (startsWith(buf, kCompanionAnswer))
      answer = Answer::Companion;
  }
  ::close(fd);
  trace("instance: %s answered %s", name.c_str(),
        answer == Answer::Window      ? "window"
        : answer == Answer::Companion ? "companion"
                                      : "nothing");
  return answer;
}

bool SingleInstance::takeRequest() {
  int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return false;
  // The request is a few bytes sent right after connecting; don't hang on a
  // client that sends nothing.
  timeval timeout{0, 200000};
  ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  char buf[16] = {};
  ssize_t n = ::recv(c, buf, sizeof buf - 1, 0);
  // A timeout gives -1 and a closed connection 0; either way the client gets no answer.
  const bool show = n > 0 && startsWith(buf, kShowRequest);
  if (show) {
    const char* answer = role_ == Role::Window ? kWindowAnswer : kCompanionAnswer;
    // A failed answer does not change the result, because the request itself did arrive.
    [[maybe_unused]] ssize_t sent = ::send(c, answer, std::strlen(answer), MSG_NOSIGNAL);
  }
  ::close(c);
  return show;
}

}  // namespace qk5
