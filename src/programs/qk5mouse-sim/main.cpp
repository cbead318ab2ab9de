// qk5mouse-sim: a simulated QK5 mouse on a Unix socket, for development,
// demos and tests.
//
//   qk5mouse-sim --socket PATH [--log FILE]      serve the mouse
//   qk5mouse-sim ctl PATH COMMAND [ARGS]         control a running simulator
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "programs/qk5mouse-sim/server.h"

namespace {

constexpr const char* kUsage =
    "usage: qk5mouse-sim --socket PATH [--log FILE]\n"
    "       qk5mouse-sim ctl PATH COMMAND [ARGS]\n"
    "commands: press CODE [STATE] | release CODE | input HEX... | flood COUNT [HEX...] |\n"
    "          unplug | plug | state | wait-reports N [TIMEOUT_MS] | slow MS | quit\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "ctl") {
    if (args.size() < 3) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return qk5::sim::runControl(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  std::string socketPath, logPath;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--socket" && i + 1 < args.size()) {
      socketPath = args[++i];
    } else if (args[i] == "--log" && i + 1 < args.size()) {
      logPath = args[++i];
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "qk5mouse-sim: unexpected argument '%s'\n%s", args[i].c_str(), kUsage);
      return 2;
    }
  }
  if (socketPath.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return qk5::sim::runServer(socketPath, logPath);
}
