/*
 * Chooses the HID bus from the environment, where an empty QK5MOUSE_SIM counts the same as an
 * unset one.
 */
#include "platform/host_hid_bus.h"

#include <cstdlib>

#include "platform/linux_hid_bus.h"
#include "platform/sim_hid_bus.h"

namespace qk5 {

std::unique_ptr<HostHidBus> makeHostHidBus() {
  const char* sim = std::getenv("QK5MOUSE_SIM");
  if (sim && *sim) return std::make_unique<SimHidBus>(sim);
  return std::make_unique<LinuxHidBus>();
}

}  // namespace qk5
