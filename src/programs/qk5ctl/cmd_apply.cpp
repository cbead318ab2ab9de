// qk5ctl apply [N] [--config FILE]: load a profile and push it to the mouse
// as the window's apply command does. Only a profile the mouse can be given
// is sent: 1..5 or 6, and only when config.ini holds it; anything else would
// send a profile of zeros (every button off, the left one too).
#include <cstdio>
#include <memory>
#include <string>

#include "core/config/profile.h"
#include "core/session/app_state.h"
#include "programs/qk5ctl/cli_common.h"
#include "programs/qk5ctl/commands.h"
#include "programs/qk5ctl/companion_route.h"

namespace qk5::cli {
namespace {

constexpr const char* kApplyUsage =
    "usage: qk5ctl apply [N] [--config FILE]\n"
    "  N         profile number: 1..5 your profiles, 6 what the mouse last ran\n"
    "            (default: CurConfig of the config file; profile 1 when the file\n"
    "            has no such profile)\n"
    "  --config  config file (default: config.ini in the program folder)\n"
    "Exit status: 0 sent and recorded; 1 a bad argument; 2 a file problem (nothing sent),\n"
    "or the mouse took the profile but config.ini could not record it; 3 no usable mouse,\n"
    "or the mouse stopped answering during the push (CurConfig and Config6 unchanged).\n";

constexpr int kFirstSendable = 1;
constexpr int kLastSendable = kAppliedProfile;

// Exit 1 for a number that is not a profile the mouse can be given.
bool checkSendable(int n) {
  if (n >= kFirstSendable && n <= kLastSendable) return true;
  if (n == kExportedProfile)
    std::fprintf(stderr,
                 "qk5ctl apply: profile %d is the one profile of an export file, not one to send. "
                 "Store it as a profile first ('qk5ctl profile import FILE N'), then apply N.\n",
                 n);
  else
    std::fprintf(stderr,
                 "qk5ctl apply: %d is not a profile number to send: 1..5 (your profiles) or 6 "
                 "(what the mouse last ran).\n",
                 n);
  std::fputs("Nothing was sent to the mouse.\n", stderr);
  return false;
}

}  // namespace

int applyCommand(const Args& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    putOut(kApplyUsage);
    return kOk;
  }
  Options options;
  if (!parseOptions("apply", args, true, kApplyUsage, options)) return kUsage;
  if (options.profile && !checkSendable(*options.profile)) return kUsage;
  const auto config = configFile("apply", options.config);
  if (!config) return kFileProblem;

  auto state = std::make_unique<AppState>();
  const auto loaded = loadConfig("apply", *config, options.profile, *state);
  if (!loaded) return kFileProblem;
  if (!loaded->profileFound) {
    std::fprintf(stderr,
                 "qk5ctl apply: '%s' has no [Config%d] section, so there is no profile %d to "
                 "send.\nNothing was sent to the mouse.\n",
                 config->c_str(), *options.profile, *options.profile);
    return kFileProblem;
  }
  // While a companion drives the mouse with this config file it sends the
  // profile: two programs must not write to the mouse at once.
  const CompanionRoute route = routeFor("apply", *config);
  if (route.refused) return *route.refused;
  if (route.companion) {
    if (const auto code =
            applyThroughCompanion("apply", *route.companion, state->app.currentProfile.load()))
      return *code;
  }
  return pushToMouse("apply", *state);
}

}  // namespace qk5::cli
