// qk5ctl profile show [N] [--template] [--config FILE]: one profile as the
// program loads it, as the 22 KEY=value lines in the order a profile is written.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "settings/app_settings.h"
#include "settings/mouse_settings.h"
#include "settings/profile.h"

namespace qk5::cli {
namespace {

constexpr const char* kProfileUsage =
    "usage: qk5ctl profile show [N] [--template] [--config FILE]\n"
    "  N           profile number (default: CurConfig of the config file)\n"
    "  --template  read the reset template of profile N instead of the profile\n"
    "  --config    config file (default: config.ini in the program folder)\n";

// What the arguments of show select; an unset member means its default is worked out after
// parsing, once the config file is known.
struct ShowOptions {
  std::optional<int> profile;
  bool fromTemplate = false;
  std::optional<std::filesystem::path> config;
};

// Prints the problem, the detail and the usage text to stderr, and returns kUsage so that callers
// can return the call itself.
int usageError(const char* problem, const std::string& detail) {
  std::fprintf(stderr, "qk5ctl profile: %s%s\n%s", problem, detail.c_str(), kProfileUsage);
  return kUsage;
}

}  // namespace

int profileCommand(const Args& args) {
  if (args.empty()) return usageError("missing subcommand", "");
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(kProfileUsage, stdout);
    return kOk;
  }
  if (args[0] != "show") return usageError("unknown subcommand ", "'" + args[0] + "'");

  ShowOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--template") {
      options.fromTemplate = true;
    } else if (arg == "--config") {
      // The file name is the next argument, taken whatever it looks like, and ++i steps over it so
      // the loop does not read it as a profile number.
      if (i + 1 >= args.size()) return usageError("--config needs a file name", "");
      options.config = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-' && !parseNumber(arg)) {
      // A dash word that parses as a number is not an option and goes on to the branches below.
      return usageError("unknown option ", "'" + arg + "'");
    } else if (options.profile) {
      // Tested before the number branch, so in 'show 2 3' the 3 ends here instead of replacing the
      // 2.
      return usageError("more than one profile number: ", "'" + arg + "'");
    } else if (const auto n = parseNumber(arg)) {
      options.profile = *n;
    } else {
      return usageError("not a profile number: ", "'" + arg + "'");
    }
  }

  const auto config = configFile("profile", options.config);
  if (!config) return kFileProblem;

  const InitSettings init = readInitSettings(*config);
  // value_or tests presence, not value, so even a given 0 would win over the current profile.
  const int n = options.profile.value_or(init.currentProfile);
  MouseSettings settings;
  readProfile(*config, n, options.fromTemplate, init.language, settings);
  std::fputs(profileText(settings).c_str(), stdout);
  return kOk;
}

}  // namespace qk5::cli
