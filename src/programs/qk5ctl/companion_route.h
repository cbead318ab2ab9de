// qk5ctl through the running companion: when the window or `qk5ctl run`
// drives the mouse with the same config file, an apply goes through it (one
// program drives the mouse, and the window shows what the mouse has), and
// after a command changed the files it reads them again. Without a companion
// (no session bus, nobody owns the name, or it serves another config file)
// the commands work on their own.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/companion_bus.h"

namespace qk5::cli {

// The running companion that records into `config`; null otherwise.
std::unique_ptr<CompanionClient> companionServing(const std::filesystem::path& config);

// Asks `companion` to apply `profile` and says what happened. The exit code;
// nothing when the companion could not be reached (it ended meanwhile): the
// caller then pushes on its own.
std::optional<int> applyThroughCompanion(const char* command, CompanionClient& companion,
                                         int profile);

// After `command` changed `config` (or the macro files beside it): the
// companion serving it, if any, reads them again. `code` when it did or none
// runs; kFileProblem, after saying why, when it could not read them.
int reloadCompanion(const char* command, const std::filesystem::path& config, int code);

}  // namespace qk5::cli
