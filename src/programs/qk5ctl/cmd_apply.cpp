// qk5ctl apply [N] [--config FILE]: load a profile and push it to the mouse
// exactly as the window's apply command does.
#include <cstdio>
#include <memory>

#include "core/session/app_state.h"
#include "programs/qk5ctl/cli_common.h"
#include "programs/qk5ctl/commands.h"

namespace qk5::cli {
namespace {

constexpr const char* kApplyUsage =
    "usage: qk5ctl apply [N] [--config FILE]\n"
    "  N         profile number (default: CurConfig of the config file)\n"
    "  --config  config file (default: config.ini in the program folder)\n";

}  // namespace

int applyCommand(const Args& args) {
  Options options;
  if (!parseOptions("apply", args, true, kApplyUsage, options)) return kUsage;
  const auto config = configFile("apply", options.config);
  if (!config) return kFileProblem;

  auto state = std::make_unique<AppState>();
  if (!loadConfig("apply", *config, options.profile, *state)) return kFileProblem;
  return pushToMouse("apply", *state);
}

}  // namespace qk5::cli
