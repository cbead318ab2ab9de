// qk5ctl through the running companion: when the window or `qk5ctl run`
// drives the mouse with the same config file, an apply goes through it (one
// program drives the mouse, and the window shows what the mouse has), and
// after a command changed the files it reads them again. Without a companion
// (no session bus, nobody owns the name, or it serves another config file)
// the commands work on their own. A companion that owns the name but does
// not answer stops the command before it changes anything: qk5ctl never
// writes to the mouse while another program may be writing to it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/companion_bus.h"

namespace qk5::cli {

struct CompanionRoute {
  // The running companion that records into the config file; null when the
  // command works on its own.
  std::unique_ptr<CompanionClient> companion;
  // Set (the exit code, the reason said on stderr) when a companion owns the
  // name but did not answer: the command must change nothing.
  std::optional<int> refused;
};

// Asks the session bus, before `command` changes anything, who serves `config`.
CompanionRoute routeFor(const char* command, const std::filesystem::path& config);

// Asks `companion` to apply `profile` and says what happened. The exit code;
// nothing when the companion ended meanwhile and nobody owns the name any
// more: the caller then pushes on its own.
std::optional<int> applyThroughCompanion(const char* command, CompanionClient& companion,
                                         int profile);

// After `command` changed the files: `companion` (when one serves them)
// reads them again. `code` when it did or none runs; kFileProblem, after
// saying why, when it could not read them; kNoMouse when it did not answer.
int reloadCompanion(const char* command, CompanionClient* companion, int code);

}  // namespace qk5::cli
