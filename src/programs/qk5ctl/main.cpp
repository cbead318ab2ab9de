// qk5ctl: the command-line companion of qk5mouse.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/config/data_folder.h"
#include "programs/qk5ctl/cli_common.h"
#include "programs/qk5ctl/commands.h"

namespace {

// One text serves both outcomes: main sends it to stderr after a usage error and prints it as
// normal output for --help. It is kept by hand apart from kCommands, so a command added to that
// table needs its lines here too.
constexpr const char* kUsage =
    "usage: qk5ctl COMMAND [ARGS]\n"
    "  devices                                  list HID interfaces and the mouse's roles\n"
    "  profile show [N] [--template] [--config FILE]\n"
    "                                           print a profile as KEY=value lines\n"
    "  profile set N KEY=VALUE... [--force] [--config FILE]\n"
    "                                           change keys of profile N (values checked)\n"
    "  profile copy FROM TO [--config FILE]     store profile FROM as profile TO\n"
    "  profile export N FILE [--config FILE]    write profile N to FILE (section Config7);\n"
    "                                           FILE must be an INI file or empty\n"
    "  profile import FILE N [--force] [--config FILE]\n"
    "                                           store section Config7 of FILE as profile N\n"
    "  reset [--apply] [--config FILE]          reset profiles 1..5 and the user macros (both\n"
    "                                           files or neither); --apply also pushes\n"
    "  apply [N] [--config FILE]                push profile N (1..6) to the mouse\n"
    "  run [--config FILE]                      run the listener and macro player without a "
    "window\n"
    "  macros show [FILE]                       list the macros of a macro file\n"
    "  layout fields FILE SECTION KEY           the seven fields of one layout value\n"
    "  layout check [SKINS_DIR] [--language en|cn]\n"
    "                                           check a skins folder\n"
    "  app-profile set PROGRAM N | remove PROGRAM | list [--config FILE]\n"
    "                                           profile N while PROGRAM's window is active\n"
    "  notify on|off|status [--config FILE]     show DPI, report rate and profile changes on\n"
    "                                           screen, or not\n"
    "Profile numbers: 1..5 your profiles, 6 what the mouse runs, 7 an export file's.\n"
    "Exit status: 0 success, 1 usage (bad argument, key or value; nothing written),\n"
    "2 file problem (named with the reason; files left as they were; also output that\n"
    "could not be written, and read-only files, which root leaves alone too),\n"
    "3 no usable mouse (also: the mouse stopped taking reports during a push).\n"
    "While qk5mouse or 'qk5ctl run' runs with the same config file, apply asks it to send\n"
    "the profile, and profile set/copy/import and reset ask it to read the files again.\n"
    "'qk5ctl COMMAND --help' shows more for profile, apply, macros, reset, layout and\n"
    "app-profile.\n";

// Pairs the word typed after qk5ctl with its handler. The handler receives only the arguments
// behind that word, and the code it returns goes through finishOutput to become the exit status.
struct Command {
  const char* name;
  int (*run)(const qk5::cli::Args&);
};

// Names are matched whole and the first match wins, so each must be unique; typing `app` selects
// neither `apply` nor `app-profile`.
constexpr Command kCommands[] = {
    {"devices", qk5::cli::devicesCommand}, {"profile", qk5::cli::profileCommand},
    {"apply", qk5::cli::applyCommand},     {"run", qk5::cli::runCommand},
    {"reset", qk5::cli::resetCommand},     {"macros", qk5::cli::macrosCommand},
    {"layout", qk5::cli::layoutCommand},   {"app-profile", qk5::cli::appProfileCommand},
    {"notify", qk5::cli::notifyCommand},
};

}  // namespace

int main(int argc, char** argv) {
  // Unqualified kUsage is the text above, while qk5::kUsage is the exit code for a bad call; the
  // two must not be swapped.
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return qk5::kUsage;
  }
  // Only the first argument is tested here. In `qk5ctl apply --help` it is `apply`, so the option
  // travels on to that command's handler.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    qk5::cli::putOut(kUsage);
    return qk5::cli::finishOutput(qk5::kOk);
  }
  for (const Command& c : kCommands) {
    // The string_view makes this a comparison of characters; two plain char pointers would be
    // compared by address.
    if (std::string_view(argv[1]) != c.name) continue;
    // An earlier version's data folder is moved over at the first start; say so once.
    if (const qk5::ProgramFolderState folders = qk5::resolveProgramFolder();
        !folders.moveMessage.empty())
      std::fprintf(stderr, "qk5ctl: %s\n", folders.moveMessage.c_str());
    // Skips the program name and the command name: for `qk5ctl apply 3`, argc is 3 and Args holds
    // just "3". With no further arguments both pointers are equal and Args is empty.
    return qk5::cli::finishOutput(c.run(qk5::cli::Args(argv + 2, argv + argc)));
  }
  // Reached only when no name matched. The data folder is resolved after a match, so neither a
  // mistyped command nor the general help gets as far as moving it.
  std::fprintf(stderr, "qk5ctl: unknown command '%s'\n%s", argv[1], kUsage);
  return qk5::kUsage;
}
