// qk5ctl reset [--apply] [--config FILE]: the window's reset command. Profile 1
// gets the built-in defaults and profiles 2..5 their reset templates, the
// current profile is reloaded, and the default macros of the language replace
// the user macros of that language. With --apply the result is then pushed to
// the mouse as the window does (which also records Config6).
#include <cstdio>
#include <memory>
#include <string>

#include "core/base/text.h"
#include "core/macro/macro_file.h"
#include "core/session/app_state.h"
#include "core/session/commands.h"
#include "programs/qk5ctl/cli_common.h"
#include "programs/qk5ctl/commands.h"
#include "programs/qk5ctl/companion_route.h"

namespace qk5::cli {
namespace {

constexpr const char* kResetUsage =
    "usage: qk5ctl reset [--apply] [--config FILE]\n"
    "  --apply   push the reset current profile to the mouse afterwards\n"
    "  --config  config file (default: config.ini in the program folder)\n"
    "Profiles 1..5 and the user macro file of the language are written together: when\n"
    "either cannot be written, nothing is reset (exit 2, naming the file and the reason).\n"
    "When the language's default macros (skins/INI_EN or INI_CN/defMacro.dat) are missing\n"
    "or unreadable, only the profiles are reset and your macros are kept (exit 0, with a\n"
    "warning).\n";

}  // namespace

int resetCommand(const Args& args) {
  bool apply = false;
  Args rest;
  for (const std::string& arg : args) {
    if (arg == "--apply") {
      apply = true;
    } else if (arg == "--help" || arg == "-h") {
      putOut(kResetUsage);
      return kOk;
    } else {
      rest.push_back(arg);
    }
  }
  Options options;
  if (!parseOptions("reset", rest, false, kResetUsage, options)) return kUsage;
  const auto config = configFile("reset", options.config);
  if (!config) return kFileProblem;

  auto state = std::make_unique<AppState>();
  if (!loadConfig("reset", *config, std::nullopt, *state)) return kFileProblem;
  const CompanionRoute route = routeFor("reset", *config);
  if (route.refused) return *route.refused;
  const ResetResult result = qk5::resetCommand(*state);
  if (!result.profiles) {
    std::fprintf(stderr, "qk5ctl reset: %s.\nNothing was reset.\n",
                 result.profiles.message().c_str());
    return kFileProblem;
  }
  const std::string notice = resetMacrosNotice(result);
  if (!notice.empty()) std::fprintf(stderr, "qk5ctl reset: %s\n", notice.c_str());
  // The macro file could not be put in place after config.ini was: the
  // notice says what changed.
  if (!result.macrosPlaced) return kFileProblem;
  std::fputs(result.macrosWritten ? "qk5ctl reset: profiles 1..5 and the user macros reset.\n"
                                  : "qk5ctl reset: profiles 1..5 reset.\n",
             stderr);
  if (const int code = reloadCompanion("reset", route.companion.get(), kOk);
      code != kOk || !apply)
    return code;
  if (route.companion) {
    if (const auto code =
            applyThroughCompanion("reset", *route.companion, state->app.currentProfile.load()))
      return *code;
  }
  return pushToMouse("reset", *state);
}

}  // namespace qk5::cli
