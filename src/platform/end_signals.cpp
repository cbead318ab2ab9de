#include "platform/end_signals.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>

namespace qk5 {

sigset_t endSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

int blockEndSignals() {
  const sigset_t set = endSignals();
  // The descriptor exists before the signals are blocked, so a failure
  // leaves the default handling (the process ends) in place.
  const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) {
    std::fprintf(stderr,
                 "qk5mouse: cannot watch for signals (%s); Ctrl+C ends without "
                 "restoring the pointer speed.\n",
                 strerror(errno));
    return -1;
  }
  const int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (rc != 0) {
    std::fprintf(stderr, "qk5mouse: cannot block signals: %s\n", strerror(rc));
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qk5
