/*
 * Lets a foreign event loop drive an sd-bus connection: it waits on fd() for events(), at most
 * timeoutMs(), and then processMessages empties what has arrived.
 */
#include "platform/bus_connection.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/base/trace.h"

namespace qk5 {

BusConnection::~BusConnection() {
  // The slot belongs to the connection, so it is released first.
  sd_bus_slot_unref(slot_);
  sd_bus_flush_close_unref(bus_);
}

int BusConnection::fd() const {
  return sd_bus_get_fd(bus_);
}

short BusConnection::events() const {
  const int events = sd_bus_get_events(bus_);
  // On an error the loop still waits for input, so it can wake and processMessages can trace the
  // failure.
  return events < 0 ? POLLIN : static_cast<short>(events);
}

int BusConnection::timeoutMs() const {
  uint64_t until = 0;
  if (sd_bus_get_timeout(bus_, &until) < 0 || until == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t nowUs =
      static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
  if (until <= nowUs) return 0;
  // Rounded up: 1 µs left gives 1 ms, where 0 would make the loop spin until the deadline.
  return static_cast<int>(std::min<uint64_t>((until - nowUs + 999) / 1000, INT32_MAX));
}

void BusConnection::processMessages(const char* what) {
  for (;;) {
    // One call handles one step; 0 means nothing is left.
    const int rc = sd_bus_process(bus_, nullptr);
    if (rc <= 0) {
      if (rc < 0) trace("%s: %s", what, std::strerror(-rc));
      return;
    }
  }
}

}  // namespace qk5
