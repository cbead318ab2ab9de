// A dbus-daemon of a test's own (`dbus-daemon --session`), stopped when the
// object goes, and a client connection to it. Tests make it the session or
// the system bus of a program under test through the environment, or of this
// process with BusAddressOverride.
#pragma once

#include <signal.h>
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qk5::test {

class PrivateBus {
 public:
  PrivateBus() {
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null",
                        "r");
    if (!out) return;
    char line[512] = {};
    if (std::fgets(line, sizeof line, out)) address_ = line;
    if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    ::pclose(out);
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == ' '))
      address_.pop_back();
    if (pid_ <= 0) address_.clear();
  }
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // False when dbus-daemon (package dbus) is missing or did not start.
  bool started() const { return !address_.empty(); }
  const std::string& address() const { return address_; }

  // A client connection that owns `name` when one is given; null when it
  // fails.
  sd_bus* connect(const char* name = nullptr) const {
    sd_bus* bus = nullptr;
    if (address_.empty() || sd_bus_new(&bus) < 0) return nullptr;
    sd_bus_set_address(bus, address_.c_str());
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0 || (name && sd_bus_request_name(bus, name, 0) < 0)) {
      sd_bus_unref(bus);
      return nullptr;
    }
    return bus;
  }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

// Sets an environment variable (DBUS_SESSION_BUS_ADDRESS,
// DBUS_SYSTEM_BUS_ADDRESS) for the life of the object, then restores it.
class BusAddressOverride {
 public:
  BusAddressOverride(const char* variable, const std::string& address) : variable_(variable) {
    if (const char* old = std::getenv(variable)) {
      hadOld_ = true;
      old_ = old;
    }
    ::setenv(variable, address.c_str(), 1);
  }
  ~BusAddressOverride() {
    if (hadOld_) {
      ::setenv(variable_, old_.c_str(), 1);
    } else {
      ::unsetenv(variable_);
    }
  }
  BusAddressOverride(const BusAddressOverride&) = delete;
  BusAddressOverride& operator=(const BusAddressOverride&) = delete;

 private:
  const char* variable_;
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace qk5::test
