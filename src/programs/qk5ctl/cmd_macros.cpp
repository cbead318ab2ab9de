// qk5ctl macros show [FILE]: the user macros of a macro file, each as a header
// line and then its step-list lines exactly as the macro page lists them.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/config/app_settings.h"
#include "core/config/ini_file.h"
#include "core/macro/macro_file.h"
#include "core/macro/macro_store.h"
#include "core/macro/step_text.h"
#include "programs/qk5ctl/cli_common.h"
#include "programs/qk5ctl/commands.h"

namespace qk5::cli {

namespace {

constexpr const char* kMacrosUsage =
    "usage: qk5ctl macros show [FILE]\n"
    "  FILE  a macro file (.dat); default: the user macro file of the program folder's\n"
    "        language (Macro_EN.dat or Macro_CN.dat, as VER_SEL in config.ini says)\n";

}  // namespace

int macrosCommand(const Args& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    putOut(kMacrosUsage);
    return kOk;
  }
  // "show" may be followed by one file at most; a third word brings the usage text and kUsage.
  if (args.empty() || args[0] != "show" || args.size() > 2) {
    std::fputs(kMacrosUsage, stderr);
    return kUsage;
  }

  std::filesystem::path path;
  if (args.size() == 2) {
    path = args[1];
  } else {
    // The default path depends on the language setting, so the application settings have to be
    // loaded before userMacroPath is asked.
    AppSettings app;
    loadAppSettings(app, programFolder());
    path = userMacroPath(app);
  }
  if (!ini::fileExists(path)) {
    const std::string what = ini::describeNonFile(path);
    // Compares with the exact wording of describeNonFile: if that text changes, a missing file
    // gets the short message here instead of the advice below. A folder, for example, is named as
    // what it is.
    if (what != "does not exist") {
      std::fprintf(stderr, "qk5ctl: macro file '%s' %s.\n", path.string().c_str(), what.c_str());
      return kFileProblem;
    }
    std::fprintf(stderr,
                 "qk5ctl: macro file '%s' not found.\n"
                 "Give an existing macro file: qk5ctl macros show FILE, or set QK5MOUSE_DIR to "
                 "the program folder that holds Macro_EN.dat and Macro_CN.dat.\n",
                 path.string().c_str());
    return kFileProblem;
  }

  auto store = std::make_unique<MacroStore>();
  const MacroFileRead read = readUserMacros(path, *store);
  // Only an unreadable file stops the command; any other outcome goes on to the listing.
  if (read.unreadable()) {
    std::fprintf(stderr, "qk5ctl: %s.\n", read.read.message().c_str());
    return kFileProblem;
  }
  // The lines come ready-made from userMacroListing and are passed as an argument, not as the
  // format, so percent signs in them print unchanged.
  for (const std::string& line : userMacroListing(*store)) printOut("%s\n", line.c_str());
  return kOk;
}

}  // namespace qk5::cli
