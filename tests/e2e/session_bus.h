// A private session bus for the end-to-end tests (dbus-daemon --session),
// and gdbus to look at what the programs under test put on it.
#pragma once

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "process.h"

namespace qk5::test {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    if (!onPath("dbus-daemon")) return;
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!out) return;
    char line[512] = {};
    if (std::fgets(line, sizeof line, out)) address_ = line;
    if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    ::pclose(out);
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == ' '))
      address_.pop_back();
  }
  ~PrivateSessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool started() const { return !address_.empty() && pid_ > 0; }
  const std::string& address() const { return address_; }

  // gdbus with this bus as the session bus.
  RunResult gdbus(std::vector<std::string> args, const std::filesystem::path& outputBase) const {
    args.insert(args.begin(), {"/usr/bin/gdbus"});
    return runProgram(args, {{"DBUS_SESSION_BUS_ADDRESS", address_}}, outputBase);
  }

 private:
  std::string address_;
  int pid_ = -1;
};

}  // namespace qk5::test
