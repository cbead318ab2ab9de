// A private session bus for the end-to-end tests (dbus-daemon --session),
// and gdbus to look at what the programs under test put on it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "process.h"
#include "support/private_bus.h"

namespace qk5::test {

// A private bus that the programs under test get as their session bus.
class PrivateSessionBus : public PrivateBus {
 public:
  // gdbus with this bus as the session bus.
  RunResult gdbus(std::vector<std::string> args, const std::filesystem::path& outputBase) const {
    args.insert(args.begin(), {"/usr/bin/gdbus"});
    return runProgram(args, {{"DBUS_SESSION_BUS_ADDRESS", address()}}, outputBase);
  }
};

}  // namespace qk5::test
