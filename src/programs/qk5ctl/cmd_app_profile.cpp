// qk5ctl app-profile: the rules that switch the mouse to a profile while a
// program's window is the active one, kept in AppProfiles.ini beside
// config.ini, through the same core code as the window's dialog.
//
//   set PROGRAM N     while PROGRAM's window is active the mouse runs profile N
//   remove PROGRAM    the rule of PROGRAM goes
//   list              the rules, one PROGRAM=N line each, in file order; on
//                     stderr, how this session's windows are followed
//
// Exit 1 for a bad argument (a PROGRAM that cannot be a window class, N not
// 1..5, remove of a program without a rule): nothing written. Exit 2 when
// the rules file cannot be read or written, or is malformed (named with the
// line): it is left as it was.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/text.h"
#include "core/config/app_profiles.h"
#include "core/config/app_settings.h"
#include "core/config/ini_file.h"
#include "platform/active_window_source.h"
#include "programs/qk5ctl/cli_common.h"
#include "programs/qk5ctl/commands.h"

namespace qk5::cli {
namespace {

constexpr const char* kAppProfileUsage =
    "usage: qk5ctl app-profile set PROGRAM N [--config FILE]\n"
    "       qk5ctl app-profile remove PROGRAM [--config FILE]\n"
    "       qk5ctl app-profile list [--config FILE]\n"
    "  PROGRAM   the program's Wayland app id, or the X11 class or instance name\n"
    "            (WM_CLASS) of its windows, any case: 'xprop WM_CLASS' and a click on\n"
    "            an X11 window shows both; 'list' names how windows are followed\n"
    "  N         the profile (1..5) the mouse runs while such a window is the active one;\n"
    "            otherwise it runs your current profile (CurConfig)\n"
    "  --config  the rules file is AppProfiles.ini beside this config file (default: in\n"
    "            the program folder)\n"
    "Exit status: 0 done, 1 bad arguments or no rule to remove (nothing written), 2 the\n"
    "rules file could not be read or written, or is malformed (left as it was).\n";

int usageError(const std::string& problem) {
  std::fprintf(stderr, "qk5ctl app-profile: %s\n%s", problem.c_str(), kAppProfileUsage);
  return kUsage;
}

int fileError(const char* sub, const std::string& problem) {
  std::fprintf(stderr, "qk5ctl app-profile %s: %s.\nNothing was changed.\n", sub,
               printable(problem).c_str());
  return kFileProblem;
}

// The source a companion started in this session follows windows through
// ("windows followed through KWin"), on stderr so the list stays a list.
void printSource() {
  const ActiveWindowChoice choice =
      makeActiveWindowWatch(SessionFacts::fromEnvironment(), ActiveWindowUse::Describe);
  std::fprintf(stderr, "qk5ctl app-profile list: %s.\n", choice.describe().c_str());
}

}  // namespace

int appProfileCommand(const Args& args) {
  if (args.empty()) return usageError("which subcommand: set, remove or list?");
  const std::string& sub = args[0];
  if (sub == "--help" || sub == "-h") {
    putOut(kAppProfileUsage);
    return kOk;
  }
  std::vector<std::string> words;
  std::optional<std::filesystem::path> config;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--config") {
      if (i + 1 >= args.size()) return usageError("--config needs a file name");
      config = args[++i];
    } else {
      words.push_back(args[i]);
    }
  }
  // The rules file lives beside the config file, which need not exist yet;
  // a folder (or anything else that is not a file) given as one is refused
  // as every command refuses it.
  if (config && std::filesystem::exists(*config) && !ini::fileExists(*config)) {
    std::fprintf(stderr,
                 "qk5ctl app-profile %s: config file '%s' %s.\nGive the config file "
                 "(config.ini) with --config, not its folder. Nothing was changed.\n",
                 sub.c_str(), printable(config->native()).c_str(),
                 ini::describeNonFile(*config).c_str());
    return kFileProblem;
  }
  const std::filesystem::path folder =
      config ? std::filesystem::absolute(*config).parent_path() : programFolder();
  const std::filesystem::path file = appProfilesPath(folder);

  if (sub == "list") {
    if (!words.empty()) return usageError("list takes no argument");
    const AppProfileRules rules = AppProfileRules::load(file);
    if (rules.malformed()) {
      std::fprintf(stderr, "qk5ctl app-profile list: %s.\n", printable(rules.problem()).c_str());
      return kFileProblem;
    }
    for (const AppProfileRule& rule : rules.rules())
      printOut("%s=%d\n", rule.program.c_str(), rule.profile);
    printSource();
    return kOk;
  }
  if (sub == "set") {
    if (words.size() != 2) return usageError("set needs PROGRAM and N");
    if (const std::string problem = programNameProblem(words[0]); !problem.empty())
      return usageError("the program name '" + printable(words[0]) + "' " + problem);
    const std::optional<int> n = parseNumber(words[1]);
    if (!n || *n < kFirstRuleProfile || *n > kLastRuleProfile)
      return usageError("'" + printable(words[1]) + "' is not a profile of 1 to 5");
    const AppProfilesChange change = setAppProfile(file, words[0], *n);
    if (!change) return fileError("set", change.file.message());
    std::fprintf(stderr, "qk5ctl app-profile set: %s runs profile %d while it is in front.\n",
                 words[0].c_str(), *n);
    return kOk;
  }
  if (sub == "remove") {
    if (words.size() != 1) return usageError("remove needs PROGRAM");
    const AppProfilesChange change = removeAppProfile(file, words[0]);
    if (!change.file) return fileError("remove", change.file.message());
    if (!change.found) {
      std::fprintf(stderr,
                   "qk5ctl app-profile remove: no rule for '%s' in '%s' ('qk5ctl app-profile "
                   "list' shows the rules).\n",
                   printable(words[0]).c_str(), printable(file.native()).c_str());
      return kUsage;
    }
    return kOk;
  }
  return usageError("unknown subcommand '" + printable(sub) + "'");
}

}  // namespace qk5::cli
