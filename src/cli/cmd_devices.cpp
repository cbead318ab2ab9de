#include <cstdio>

#include "cli/commands.h"

namespace qk5::cli {

int devicesCommand(const Args&) {
  std::fputs("qk5ctl: not available yet\n", stderr);
  return kUsage;
}

int applyCommand(const Args&) {
  std::fputs("qk5ctl: not available yet\n", stderr);
  return kUsage;
}

int runCommand(const Args&) {
  std::fputs("qk5ctl: not available yet\n", stderr);
  return kUsage;
}

}  // namespace qk5::cli
