// The HID buses of this platform, with what the host's main loop needs to
// deliver change notifications on its own thread: a file descriptor to watch
// (QSocketNotifier in the window, poll() in qk5ctl) and a dispatch call.
#pragma once

#include <memory>
#include <string>

#include "core/device/hid_bus.h"

namespace qk5 {

class HostHidBus : public HidBus {
 public:
  // Readable while change notifications wait for dispatchChanges(); -1 until
  // watchChanges() succeeded.
  virtual int changeFd() const = 0;
  // Hands every waiting notification to the watchChanges() callback. Call it
  // on the main thread when changeFd() is readable; it never blocks.
  virtual void dispatchChanges() = 0;
  // What the user should know when the bus itself is unusable (for example
  // the simulator cannot be reached); empty when all is well.
  virtual std::string problem() const { return {}; }
  // A short name for messages: "hidraw bus" or "simulated mouse at PATH".
  virtual std::string description() const = 0;
};

// The simulated mouse when QK5MOUSE_SIM names its socket, hidraw otherwise.
std::unique_ptr<HostHidBus> makeHostHidBus();

}  // namespace qk5
