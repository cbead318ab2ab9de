// Subcommands of qk5ctl. Each gets the arguments after its own name and
// returns the process exit code.
#pragma once

#include <string>
#include <vector>

#include "core/base/exit_code.h"

namespace qk5::cli {

using Args = std::vector<std::string>;

int devicesCommand(const Args& args);
int profileCommand(const Args& args);  // profile show | set | copy | export | import
int resetCommand(const Args& args);
int applyCommand(const Args& args);
int runCommand(const Args& args);
int macrosCommand(const Args& args);      // macros show
int layoutCommand(const Args& args);      // layout fields | layout check
int appProfileCommand(const Args& args);  // app-profile set | remove | list
int notifyCommand(const Args& args);      // notify on | off | status

}  // namespace qk5::cli
