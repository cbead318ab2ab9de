/*
 * Carries the path shared by the qk5ctl commands: arguments become Options, Options become a
 * config path, the path fills an AppState, and that state is pushed to the mouse. A step that
 * fails prints the reason on stderr and hands back an empty value, false or an exit code, so the
 * caller has only to stop. Standard output is tracked apart from this: printOut and putOut note a
 * failed write in outputError, and finishOutput turns it into the exit code. finishOutput closes
 * stdout, so it has to come after the last write.
 */
#include "programs/qk5ctl/cli_common.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/config/app_settings.h"
#include "core/config/data_folder.h"
#include "core/config/ini_file.h"
#include "core/config/profile.h"
#include "core/device/device_link.h"
#include "core/device/settings_push.h"
#include "core/session/app_state.h"
#include "core/session/mouse_session.h"
#include "platform/host_hid_bus.h"
#include "platform/no_mouse_report.h"
#include "platform/system_settings.h"

namespace qk5::cli {

// The sign and range are left to the caller: "-3" gives -3, while "+3", " 3", an empty text and a
// number too large for int give nothing.
std::optional<int> parseNumber(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // For "12x" from_chars succeeds with 12 and stops at the x, so only the ptr test turns it down.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool parseOptions(const char* command, const Args& args, bool allowProfile, const char* usage,
                  Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A --config that is the last word has no file to take; it falls through to the
    // unexpected-argument message. When the option is repeated, the last file counts.
    if (arg == "--config" && i + 1 < args.size()) {
      options.config = args[++i];
    } else if (allowProfile && !options.profile && parseNumber(arg)) {
      // Filled once: in "2 3" the 2 is taken, and the 3 is reported as unexpected.
      options.profile = parseNumber(arg);
    } else {
      std::fprintf(stderr, "qk5ctl %s: unexpected argument '%s'\n%s", command, arg.c_str(), usage);
      return false;
    }
  }
  return true;
}

std::optional<std::filesystem::path> configFile(const char* command,
                                                const std::optional<std::filesystem::path>& given) {
  // A path given by the user is never swapped for the default one, even when it turns out not to
  // be a file.
  const std::filesystem::path config = given ? *given : programFolder() / kConfigFileName;
  if (ini::fileExists(config)) return config;
  const std::string what = ini::describeNonFile(config);
  std::fprintf(stderr, "qk5ctl %s: config file '%s' %s.\n", command, config.c_str(), what.c_str());
  std::fputs(given ? "Check the name of the file given with --config.\n"
                   : "Give the settings file with --config FILE, or set QK5MOUSE_DIR "
                     "to the folder that holds config.ini.\n",
             stderr);
  return std::nullopt;
}

std::optional<SettingsLoad> loadConfig(const char* command, const std::filesystem::path& config,
                                       std::optional<int> profile, AppState& state) {
  SettingsLoad loaded = loadSettingsFromConfig(state.app, state.settings, config, profile);
  if (!loaded) {
    std::fprintf(stderr, "qk5ctl %s: %s.\nNothing was sent to the mouse.\n", command,
                 loaded.message().c_str());
    return std::nullopt;
  }
  // Only a notice: the load still counts as done and the caller goes on with the profile that was
  // loaded.
  if (loaded.missingCurrent)
    std::fprintf(stderr, "qk5ctl %s: %s.\n", command, missingCurrentNotice(loaded, config).c_str());
  return loaded;
}

int pushToMouse(const char* command, AppState& state) {
  auto bus = makeHostHidBus();
  auto system = makeSystemSettings();
  // The session gets bare pointers, so bus and system are declared before it and are destroyed
  // after it.
  MouseSession session(state, MouseSessionPorts{.bus = bus.get(), .system = system.get()});
  if (!session.connect()) return reportNoMouse(command, *bus, session.link(), state.app.language);
  // Copied before the push, so each message below names the same profile.
  const int profile = state.app.currentProfile;
  const PushResult pushed = session.push(PushPolicy::RecordWhenSent);
  if (!pushed.allSent()) {
    std::fprintf(stderr,
                 "qk5ctl %s: profile %d did not reach the mouse: %d of %d reports went through "
                 "before it stopped answering (unplugged, or not responding).\n"
                 "CurConfig and Config6 in config.ini were not changed. Check the mouse "
                 "('qk5ctl devices') and run the command again.\n",
                 command, profile, pushed.sent, kPushReportCount);
    return kNoMouse;
  }
  // Two levels: an absent result means no recording was reported and passes on to success, while a
  // result that is present but false means config.ini could not be written.
  if (pushed.recorded && !*pushed.recorded) {
    std::fprintf(stderr,
                 "qk5ctl %s: profile %d was sent to the mouse, but recording it in config.ini "
                 "failed: %s.\nCurConfig and Config6 still name what was applied before, and "
                 "the next start sends that again.\n",
                 command, profile, pushed.recorded->message().c_str());
    return kFileProblem;
  }
  std::fprintf(stderr, "qk5ctl %s: profile %d sent to the mouse.\n", command, profile);
  return kOk;
}

int reportNoMouse(const char* command, const HostHidBus& bus, const DeviceLink& link,
                  Language language) {
  const NoMouseReport report = describeNoMouse(bus, link, language);
  for (const std::string& message : report.messages)
    std::fprintf(stderr, "qk5ctl %s: %s\n", command, message.c_str());
  // The detail line is for an unplugged mouse. The hint to run 'qk5ctl devices' is dropped when
  // the link has seen the mouse, or when that is the command already running.
  if (report.kind == NoMouseKind::NotPlugged)
    std::fprintf(stderr, "%s%s\n", report.detail.c_str(),
                 link.mouseSeen() || std::strcmp(command, "devices") == 0
                     ? ""
                     : " Run 'qk5ctl devices' to see what is there.");
  return kNoMouse;
}

namespace {

int outputError = 0;  // errno of the first write to standard output that failed

void noteOutputError() {
  // Later errors do not replace the first. EIO stands in when the failed call left errno at 0,
  // since 0 here means that nothing was lost.
  if (outputError == 0) outputError = errno != 0 ? errno : EIO;
}

}  // namespace

void printOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Cleared so that a failure is not blamed on an errno left over from an earlier call.
  errno = 0;
  if (std::vprintf(format, args) < 0) noteOutputError();
  va_end(args);
}

// Writes by length and without a format, so a percent sign in the text is harmless.
void putOut(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) noteOutputError();
}

int finishOutput(int code) {
  errno = 0;
  // stdout is buffered, so a full disk may show up only at this flush. ferror also catches a write
  // that failed earlier, even if the flush itself succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) noteOutputError();
  // The EBADF test below must see the errno of fclose, not that of the flush.
  errno = 0;
  // A standard output closed from the start (qk5ctl >&-) that nothing was
  // written to is no loss.
  if (std::fclose(stdout) != 0 && errno != EBADF) noteOutputError();
  if (outputError == 0) return code;
  std::fprintf(stderr, "qk5ctl: cannot write standard output: %s\n", std::strerror(outputError));
  return code == kOk ? kFileProblem : code;
}

}  // namespace qk5::cli
