// qk5ctl notify on|off|status [--config FILE]: whether the companion shows on
// screen what the mouse just did (a DPI level, a report rate, a profile put
// in force). The choice lives in qk5mouse.conf beside the config file; a
// companion running with that config file is told through the session bus,
// and saves it itself.
#include <cstdio>
#include <optional>
#include <string>

#include "core/config/own_settings.h"
#include "programs/qk5ctl/cli_common.h"
#include "programs/qk5ctl/commands.h"
#include "programs/qk5ctl/companion_route.h"

namespace qk5::cli {
namespace {

constexpr const char* kNotifyUsage =
    "usage: qk5ctl notify on|off|status [--config FILE]\n"
    "  on      show DPI, report rate and profile changes on screen (the default)\n"
    "  off     show nothing\n"
    "  status  print on or off\n"
    "  --config  config file whose folder holds qk5mouse.conf (default: config.ini in\n"
    "            the program folder)\n"
    "A running qk5mouse or 'qk5ctl run' with the same config file follows at once.\n"
    "Exit status: 0 done; 1 a bad argument; 2 qk5mouse.conf could not be read or written.\n";

}  // namespace

int notifyCommand(const Args& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    putOut(kNotifyUsage);
    return kOk;
  }
  if (args.empty() || (args[0] != "on" && args[0] != "off" && args[0] != "status")) {
    std::fprintf(stderr, "qk5ctl notify: say on, off or status.\n%s", kNotifyUsage);
    return kUsage;
  }
  const std::string action = args[0];
  Options options;
  if (!parseOptions("notify", Args(args.begin() + 1, args.end()), false, kNotifyUsage, options))
    return kUsage;
  const auto config = configFile("notify", options.config);
  if (!config) return kFileProblem;
  const std::filesystem::path file = ownSettingsPath(*config);
  CompanionRoute route = routeFor("notify", *config);
  if (route.refused) return *route.refused;
  const std::unique_ptr<CompanionClient>& companion = route.companion;

  if (action == "status") {
    if (companion) {
      if (const std::optional<bool> on = companion->showChanges()) {
        printOut("%s\n", *on ? "on" : "off");
        return kOk;
      }
    }
    const OwnSettingsRead read = readOwnSettings(file);
    if (!read.read) {
      std::fprintf(stderr, "qk5ctl notify: %s.\n", read.read.message().c_str());
      return kFileProblem;
    }
    printOut("%s\n", read.settings.showChanges ? "on" : "off");
    return kOk;
  }

  const bool on = action == "on";
  if (companion) {
    const CompanionCall set = companion->setShowChanges(on);
    if (set.reached) {
      if (!set.reply) {
        std::fprintf(stderr, "qk5ctl notify: %s.\n", set.reply.message().c_str());
        return kFileProblem;
      }
      return kOk;
    }
    // It ended meanwhile: the file alone.
  }
  if (const Result saved = saveShowChanges(file, on); !saved) {
    std::fprintf(stderr, "qk5ctl notify: %s.\n", saved.message().c_str());
    return kFileProblem;
  }
  return kOk;
}

}  // namespace qk5::cli
