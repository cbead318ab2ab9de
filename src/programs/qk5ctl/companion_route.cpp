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
  return kFileProblem;
}

}  // namespace

std::unique_ptr<CompanionClient> companionServing(const std::filesystem::path& config) {
  auto companion = CompanionClient::find();
  if (!companion) return nullptr;
  const auto served = companion->configFile();
  if (!served || !sameConfigFile(*served, config)) {
    trace("qk5ctl: the running companion serves %s, not %s: working without it",
          served ? served->c_str() : "an unknown file", config.c_str());
    return nullptr;
  }
  return companion;
}

std::optional<int> applyThroughCompanion(const char* command, CompanionClient& companion,
                                         int profile) {
  const CompanionCall call = companion.applyProfile(profile);
  if (!call.reached) {
    trace("qk5ctl %s: the running companion did not answer; pushing directly", command);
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

int reloadCompanion(const char* command, const std::filesystem::path& config, int code) {
  const auto companion = companionServing(config);
  if (!companion) return code;
  const CompanionCall call = companion->reload();
  if (!call.reached || call.reply) {
    if (call.reached) trace("qk5ctl %s: the running companion read the files again", command);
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
