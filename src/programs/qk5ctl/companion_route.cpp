/*
 * Decides whether a subcommand works with a running companion or without one, and turns the
 * companion's answers into exit codes. A caller asks routeFor before it writes and stops when
 * refused is set. After writing, it hands the route's companion, which may be null, to
 * reloadCompanion. A command that also pushes then calls applyThroughCompanion, where an empty
 * result means the caller must push to the mouse itself.
 */
#include "programs/qk5ctl/companion_route.h"

#include <cstdio>
#include <string>

#include "core/base/trace.h"
#include "core/session/companion.h"
#include "programs/qk5ctl/commands.h"

namespace qk5::cli {
namespace {

int exitOf(CompanionFault fault) {
  switch (fault) {
    case CompanionFault::None:
      return kOk;
    case CompanionFault::BadArgument:
    case CompanionFault::NoWindow:
      return kUsage;
    case CompanionFault::File:
      return kFileProblem;
    case CompanionFault::NoMouse:
      return kNoMouse;
  }
  // Reached only by a value that matches no case; without a default label the compiler can warn
  // about an enumerator left out above.
  return kFileProblem;
}

// "the running companion (pid N)", as far as the bus said.
std::string companionName(const CompanionClient& companion) {
  return companion.pid() > 0 ? "the running companion (pid " + std::to_string(companion.pid()) + ")"
                             : std::string("the running companion");
}

// The sentence for a companion that owns the name and does not answer.
int notAnswering(const char* command, const CompanionClient& companion) {
  const std::string who = companionName(companion);
  std::fprintf(stderr,
               "qk5ctl %s: %s does not answer on the session bus. Nothing was sent to the mouse "
               "and no file was changed. End it (or continue it, if it was stopped) and try "
               "again.\n",
               command, who.c_str());
  return kNoMouse;
}

}  // namespace

CompanionRoute routeFor(const char* command, const std::filesystem::path& config) {
  CompanionRoute route;
  auto companion = CompanionClient::find();
  // An empty route, with neither member set, lets the caller go on alone.
  if (!companion) return route;
  const CompanionClient::ConfigAnswer served = companion->configFile();
  if (!served.answered) {
    route.refused = notAnswering(command, *companion);
    return route;
  }
  // A companion that names no file counts as serving another one, so it is not asked to reload
  // settings it may not use.
  if (!served.file || !sameConfigFile(*served.file, config)) {
    trace("qk5ctl: the running companion serves %s, not %s: working without it",
          served.file ? served.file->c_str() : "an unknown file", config.c_str());
    return route;
  }
  // Handed over only after both checks, so a non-null companion has answered and serves this
  // config file.
  route.companion = std::move(companion);
  return route;
}

std::optional<int> applyThroughCompanion(const char* command, CompanionClient& companion,
                                         int profile) {
  const CompanionCall call = companion.applyProfile(profile);
  if (!call.reached) {
    // A failed call has two meanings: a companion still running ends the command with an exit
    // code, while one that has gone leaves the push to the caller.
    if (companion.stillRunning()) return notAnswering(command, companion);
    trace("qk5ctl %s: the running companion ended meanwhile; pushing directly", command);
    return std::nullopt;
  }
  if (!call.reply) {
    std::fprintf(stderr, "qk5ctl %s: the running qk5mouse (or 'qk5ctl run') refused: %s.\n",
                 command, call.reply.message().c_str());
    if (call.reply.fault == CompanionFault::BadArgument)
      std::fputs("It applies your profiles 1..5. Nothing was sent to the mouse.\n", stderr);
    return exitOf(call.reply.fault);
  }
  std::fprintf(stderr,
               "qk5ctl %s: profile %d sent to the mouse by the running qk5mouse (or 'qk5ctl "
               "run').\n",
               command, profile);
  return kOk;
}

// The code passed in is the caller's result so far, and trouble here replaces it only when it is
// kOk: with a silent companion kOk becomes kNoMouse, but kUsage stays kUsage.
int reloadCompanion(const char* command, CompanionClient* companion, int code) {
  if (!companion) return code;
  const CompanionCall call = companion->reload();
  if (!call.reached) {
    // A companion that has ended holds no old settings, so the written files are enough.
    if (!companion->stillRunning()) return code;
    std::fprintf(stderr,
                 "qk5ctl %s: the files were written, but %s does not answer, so it still shows "
                 "what it read before.\n",
                 command, companionName(*companion).c_str());
    return code == kOk ? kNoMouse : code;
  }
  if (call.reply) {
    trace("qk5ctl %s: the running companion read the files again", command);
    return code;
  }
  std::fprintf(stderr,
               "qk5ctl %s: the files were written, but the running qk5mouse (or 'qk5ctl run') "
               "could not read them again: %s.\nIt keeps what it showed before; choose the "
               "profile in its window, or restart it, once the file can be read.\n",
               command, call.reply.message().c_str());
  return code == kOk ? kFileProblem : code;
}

}  // namespace qk5::cli
