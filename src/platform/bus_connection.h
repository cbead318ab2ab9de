// An sd-bus connection driven from another program's event loop (a
// QSocketNotifier, a poll loop): the descriptor and events to wait for, the
// timeout, and a call that handles every message that arrived.
#pragma once

typedef struct sd_bus sd_bus;
typedef struct sd_bus_slot sd_bus_slot;

namespace qk5 {

class BusConnection {
 public:
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  int fd() const;
  short events() const;
  // Milliseconds until the messages must be handled even without events;
  // -1: never.
  int timeoutMs() const;

 protected:
  BusConnection() = default;
  ~BusConnection();
  // Handles every message that has arrived; a failure of the connection goes
  // to the trace, prefixed with `what`.
  void processMessages(const char* what);

  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;  // the connection's one match or object
};

}  // namespace qk5
