/*
 * Stub command that prints that it is not available and returns the usage code.
 */
#include <cstdio>

#include "cli/commands.h"

namespace qk5::cli {

int layoutCommand(const Args&) {
  std::fputs("qk5ctl: not available yet\n", stderr);
  return kUsage;
}

}  // namespace qk5::cli
