// qk5ctl profile: show, set, copy, export and import profiles, through the
// same core code as the window's header commands.
//
//   show [N] [--template]   profile N as the program loads it, as the 22 KEY=value
//                           lines in the order a profile is written
//   set N KEY=VALUE...      keys of profile N, checked against the settings
//                           model's ranges, all written in one replace
//   copy FROM TO            profile FROM stored as profile TO
//   export N FILE           profile N into section Config7 of FILE
//   import FILE N           section Config7 of FILE, checked, stored as profile N
//
// Every subcommand takes --config FILE (default: config.ini of the program
// folder). A bad argument, key or value exits 1 before any file is written; a
// file that cannot be read or written, or a profile that is not there to read
// (a section that would read as all zeros), exits 2 naming it and the reason,
// and leaves every file as it was. set and import refuse a profile the mouse
// would be hard to use with (no left click, no DPI level on, the current level
// off) unless --force is given.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text.h"
#include "core/config/ini_file.h"
#include "core/config/mouse_settings.h"
#include "core/config/profile.h"
#include "core/session/app_state.h"
#include "core/session/commands.h"
#include "programs/qk5ctl/cli_common.h"
#include "programs/qk5ctl/commands.h"
#include "programs/qk5ctl/companion_route.h"

namespace qk5::cli {
namespace {

constexpr const char* kProfileUsage =
    "usage: qk5ctl profile show [N] [--template] [--config FILE]\n"
    "       qk5ctl profile set N KEY=VALUE... [--force] [--config FILE]\n"
    "       qk5ctl profile copy FROM TO [--config FILE]\n"
    "       qk5ctl profile export N FILE [--config FILE]\n"
    "       qk5ctl profile import FILE N [--force] [--config FILE]\n"
    "  N           profile number: 1..5 the user's profiles, 6 what the mouse runs,\n"
    "              7 the profile of an export file given with --config\n"
    "              (show: default CurConfig of the config file)\n"
    "  KEY=VALUE   a key as written in the file, any case: K0..K5 (0..54), DPI_LEVEL (0..3),\n"
    "              WHEEL_STATUS (0..1), MACRO_MODE2 (0..9999), DPI_SET0..3 (0..11),\n"
    "              DPI_SET_EN0..3 (0..1), LED_STATUS (0..3), DPI_SPEED (0..9),\n"
    "              WHEEL_SPEED (0..9), USB_SPEED (0..3), FIRE_TIME (0..300)\n"
    "  --template  show: read the reset template of profile N instead of the profile\n"
    "  --force     set, import: store a profile even when no button is the left click\n"
    "              (function 1), no DPI level is on, or DPI_LEVEL is a level that is off\n"
    "  --config    config file (default: config.ini in the program folder)\n"
    "A profile read (show N, copy FROM, export N) must be in the file: a missing section\n"
    "is an error, not a profile of zeros. import needs a [Config7] section in FILE with all\n"
    "22 keys, each within the range above.\n"
    "export: FILE is created when missing; an existing FILE must read as an INI file (text\n"
    "        with a [section] line, or empty) and be writable: a read-only FILE is left alone,\n"
    "        also by root. A link is written through to the file it names.\n"
    "Exit status: 0 done, 1 bad arguments, keys or values, or a profile refused (nothing\n"
    "written), 2 a file could not be read or written, lacks the profile, or the output could\n"
    "not be written (every file left as it was).\n";

constexpr int kFirstProfileNumber = 1;
constexpr int kLastProfileNumber = kExportedProfile;

int usageError(const std::string& problem) {
  std::fprintf(stderr, "qk5ctl profile: %s\n%s", problem.c_str(), kProfileUsage);
  return kUsage;
}

int fileError(const char* sub, const std::string& problem, const char* outcome) {
  std::fprintf(stderr, "qk5ctl profile %s: %s.\n", sub, problem.c_str());
  if (*outcome != '\0') std::fprintf(stderr, "%s\n", outcome);
  return kFileProblem;
}

constexpr const char* kNothingChanged = "Nothing was changed.";

// The arguments after the subcommand: --config FILE and --template taken out,
// the rest in order.
struct Parsed {
  std::vector<std::string> words;
  std::optional<std::filesystem::path> config;
  bool fromTemplate = false;
  bool force = false;
};

// Which options a subcommand takes besides --config.
enum class Option { None, Template, Force };

std::optional<Parsed> parseArgs(const Args& args, Option option) {
  Parsed parsed;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--config") {
      if (i + 1 >= args.size()) {
        usageError("--config needs a file name");
        return std::nullopt;
      }
      parsed.config = args[++i];
    } else if (option == Option::Template && arg == "--template") {
      parsed.fromTemplate = true;
    } else if (option == Option::Force && arg == "--force") {
      parsed.force = true;
    } else if (arg.size() > 1 && arg[0] == '-' && !parseNumber(arg)) {
      usageError("unknown option '" + arg + "'");
      return std::nullopt;
    } else {
      parsed.words.push_back(arg);
    }
  }
  return parsed;
}

// A profile number of 1..7.
std::optional<int> profileNumber(const std::string& text) {
  const std::optional<int> n = parseNumber(text);
  if (!n || *n < kFirstProfileNumber || *n > kLastProfileNumber) {
    usageError("'" + text + "' is not a profile number (1..7)");
    return std::nullopt;
  }
  return n;
}

// Whether a load must find the profile it reads: a profile read to be shown,
// copied or exported must be there; the profile an import replaces need not.
enum class Need { Profile, Nothing };

// The application settings and profile `n` (default CurConfig) of the config
// file into `state`, from one read of the file.
int load(const char* sub, const Parsed& parsed, std::optional<int> n, AppState& state,
         Need need = Need::Profile) {
  const std::string command = "profile " + std::string(sub);
  const auto config = configFile(command.c_str(), parsed.config);
  if (!config) return kFileProblem;
  const SettingsLoad loaded =
      loadSettingsFromConfig(state.app, state.settings, *config, n, parsed.fromTemplate);
  if (!loaded) return fileError(sub, loaded.message(), "");
  if (loaded.missingCurrent)
    std::fprintf(stderr, "qk5ctl %s: %s.\n", command.c_str(),
                 missingCurrentNotice(loaded, *config).c_str());
  if (need == Need::Profile && !loaded.profileFound) {
    const std::u16string section = profileSectionName(state.app.currentProfile, parsed.fromTemplate,
                                                      state.app.templateLanguage);
    return fileError(sub, "no [" + utf16ToUtf8(section) + "] section in '" + config->string() + "'",
                     std::string_view(sub) == "show" ? "" : kNothingChanged);
  }
  return kOk;
}

// Refuses a profile the mouse would be hard to use with, naming each reason.
int refuse(const char* sub, const std::vector<std::string>& reasons) {
  for (const std::string& reason : reasons)
    std::fprintf(stderr, "qk5ctl profile %s: refused: %s.\n", sub, reason.c_str());
  std::fprintf(stderr, "qk5ctl profile %s: give --force to store it all the same. %s\n", sub,
               kNothingChanged);
  return kUsage;
}

int showCommand(const Args& args) {
  const auto parsed = parseArgs(args, Option::Template);
  if (!parsed) return kUsage;
  std::optional<int> n;
  for (const std::string& word : parsed->words) {
    if (n) return usageError("more than one profile number: '" + word + "'");
    n = profileNumber(word);
    if (!n) return kUsage;
  }
  auto state = std::make_unique<AppState>();
  if (const int code = load("show", *parsed, n, *state); code != kOk) return code;
  putOut(profileText(state->settings));
  return kOk;
}

int setCommand(const Args& args) {
  const auto parsed = parseArgs(args, Option::Force);
  if (!parsed) return kUsage;
  if (parsed->words.size() < 2) return usageError("set needs N and at least one KEY=VALUE");
  const auto n = profileNumber(parsed->words[0]);
  if (!n) return kUsage;
  std::vector<ProfileAssignment> values;
  bool bad = false;
  for (std::size_t i = 1; i < parsed->words.size(); ++i) {
    ProfileAssignment value = parseProfileAssignment(parsed->words[i]);
    if (value.key == nullptr) {
      std::fprintf(stderr, "qk5ctl profile set: %s\n", value.problem.c_str());
      bad = true;
    }
    values.push_back(std::move(value));
  }
  if (bad) {
    std::fprintf(stderr, "qk5ctl profile set: %s\n", kNothingChanged);
    return kUsage;
  }
  const auto config = configFile("profile set", parsed->config);
  if (!config) return kFileProblem;
  const CompanionRoute route = routeFor("profile set", *config);
  if (route.refused) return *route.refused;
  const ProfileValuesWrite written = writeProfileValues(*config, *n, values, parsed->force);
  if (!written.refused.empty()) return refuse("set", written.refused);
  if (!written.file) return fileError("set", written.file.message(), kNothingChanged);
  return reloadCompanion("profile set", route.companion.get(), kOk);
}

int copyCommand(const Args& args) {
  const auto parsed = parseArgs(args, Option::None);
  if (!parsed) return kUsage;
  if (parsed->words.size() != 2) return usageError("copy needs FROM and TO");
  const auto from = profileNumber(parsed->words[0]);
  const auto to = from ? profileNumber(parsed->words[1]) : std::nullopt;
  if (!from || !to) return kUsage;
  auto state = std::make_unique<AppState>();
  if (const int code = load("copy", *parsed, from, *state); code != kOk) return code;
  const CompanionRoute route = routeFor("profile copy", state->app.configPath);
  if (route.refused) return *route.refused;
  // Profile FROM picked, then saved while TO is current.
  state->app.currentProfile = *to;
  const Result saved = saveProfileCommand(*state);
  if (!saved) return fileError("copy", saved.message(), kNothingChanged);
  return reloadCompanion("profile copy", route.companion.get(), kOk);
}

int exportCommand(const Args& args) {
  const auto parsed = parseArgs(args, Option::None);
  if (!parsed) return kUsage;
  if (parsed->words.size() != 2) return usageError("export needs N and FILE");
  const auto n = profileNumber(parsed->words[0]);
  if (!n) return kUsage;
  auto state = std::make_unique<AppState>();
  if (const int code = load("export", *parsed, n, *state); code != kOk) return code;
  const Result saved = exportProfileCommand(*state, parsed->words[1]);
  if (!saved) return fileError("export", saved.message(), kNothingChanged);
  return kOk;
}

int importCommand(const Args& args) {
  const auto parsed = parseArgs(args, Option::Force);
  if (!parsed) return kUsage;
  if (parsed->words.size() != 2) return usageError("import needs FILE and N");
  const std::filesystem::path file = parsed->words[0];
  const auto n = profileNumber(parsed->words[1]);
  if (!n) return kUsage;
  // The window imports only a file its dialog found; here a missing file is
  // an error rather than an all-zero profile.
  if (!ini::fileExists(file))
    return fileError("import", "'" + file.string() + "' " + ini::describeNonFile(file),
                     kNothingChanged);
  auto state = std::make_unique<AppState>();
  if (const int code = load("import", *parsed, n, *state, Need::Nothing); code != kOk) return code;
  // The window's import, checked as profile set checks what it stores.
  const CheckedImport imported = importCheckedProfileCommand(*state, file);
  if (!imported.file) return fileError("import", imported.file.message(), kNothingChanged);
  if (!imported.badValues.empty()) {
    for (const std::string& problem : imported.badValues)
      std::fprintf(stderr, "qk5ctl profile import: %s [Config%d]: %s\n", file.c_str(),
                   kExportedProfile, problem.c_str());
    std::fprintf(stderr, "qk5ctl profile import: %s\n", kNothingChanged);
    return kUsage;
  }
  if (!parsed->force) {
    if (const auto reasons = unusableProfileReasons(state->settings); !reasons.empty())
      return refuse("import", reasons);
  }
  const CompanionRoute route = routeFor("profile import", state->app.configPath);
  if (route.refused) return *route.refused;
  const Result saved = saveProfileCommand(*state);
  if (!saved) return fileError("import", saved.message(), kNothingChanged);
  return reloadCompanion("profile import", route.companion.get(), kOk);
}

}  // namespace

int profileCommand(const Args& args) {
  if (args.empty()) return usageError("missing subcommand");
  const std::string& sub = args[0];
  if (sub == "--help" || sub == "-h") {
    putOut(kProfileUsage);
    return kOk;
  }
  if (sub == "show") return showCommand(args);
  if (sub == "set") return setCommand(args);
  if (sub == "copy") return copyCommand(args);
  if (sub == "export") return exportCommand(args);
  if (sub == "import") return importCommand(args);
  return usageError("unknown subcommand '" + sub + "'");
}

}  // namespace qk5::cli
