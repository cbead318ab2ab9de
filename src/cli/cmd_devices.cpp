// qk5ctl devices | apply [N] [--config FILE] | run [--config FILE]: the
// commands that talk to the mouse (hidraw, or qk5mouse-sim with QK5MOUSE_SIM).
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "device/device_link.h"
#include "device/feature_report.h"
#include "device/input_listener.h"
#include "device/macro_player.h"
#include "device/play_requests.h"
#include "device/settings_push.h"
#include "macro/macro_file.h"
#include "macro/macro_store.h"
#include "platform/host_hid_bus.h"
#include "platform/pointer_mover.h"
#include "platform/program_launcher.h"
#include "platform/single_instance.h"
#include "platform/system_settings.h"
#include "platform/thread_priority.h"
#include "settings/app_settings.h"
#include "settings/ini_file.h"
#include "settings/mouse_settings.h"
#include "settings/profile.h"
#include "settings/trace.h"

namespace qk5::cli {
namespace {

constexpr const char* kWindowTitle = "QK5 GAMING MOUSE";
// Looked up in the application folder, unlike the user macros, whose full path comes from
// userMacroPath().
constexpr const char* kConstMacroFile = "constMacro.dat";
// Language for messages printed when no config file has been loaded; plugInMessage gives the
// English text for any value but 0.
constexpr int kEnglish = 1;
// The window waits this long between finding the mouse and the first push.
constexpr auto kPushDelay = std::chrono::milliseconds(5);

constexpr const char* kApplyUsage =
    "usage: qk5ctl apply [N] [--config FILE]\n"
    "  N         profile number (default: CurConfig of the config file)\n"
    "  --config  config file (default: config.ini in the program folder)\n";
constexpr const char* kRunUsage =
    "usage: qk5ctl run [--config FILE]\n"
    "  --config  config file (default: config.ini in the program folder)\n";

// An empty member means the argument was not given, and the command then falls back to the default
// named in its usage text.
struct Options {
  std::optional<int> profile;
  std::optional<std::filesystem::path> config;
};

// Returns a value only when the entire text is consumed: "3" gives 3, but "3a", an empty text and
// a number too large for an int give nothing. "-1" parses too, so a result says nothing about
// whether such a profile exists.
std::optional<int> parseNumber(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Parses [N] [--config FILE]; false after printing the problem.
bool parseOptions(const char* command, const Args& args, bool allowProfile, const char* usage,
                  Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The word after --config is taken as the file name unseen, so "--config 3" names a file
    // called 3 and not a profile. The extra ++i keeps that word from being parsed again, and a
    // repeated --config replaces the earlier one.
    if (arg == "--config" && i + 1 < args.size()) {
      options.config = args[++i];
    } else if (allowProfile && !options.profile && parseNumber(arg)) {
      options.profile = parseNumber(arg);
    } else {
      std::fprintf(stderr, "qk5ctl %s: unexpected argument '%s'\n%s", command, arg.c_str(), usage);
      return false;
    }
  }
  return true;
}

// The application settings as the window's start-up reads them. False, after
// saying so, when the config file is missing.
bool loadConfig(const char* command, const Options& options) {
  const std::filesystem::path config =
      options.config ? *options.config : programFolder() / "config.ini";
  // Checked before loading, so that a missing file ends the command with a message and the shared
  // application settings stay untouched.
  if (!ini::fileExists(config)) {
    std::fprintf(stderr, "qk5ctl %s: config file '%s' does not exist.\n", command, config.c_str());
    std::fputs(options.config ? "Check the name of the file given with --config.\n"
                              : "Give the settings file with --config FILE, or set QK5MOUSE_DIR "
                                "to the folder that holds config.ini.\n",
               stderr);
    return false;
  }
  if (options.config)
    loadAppSettingsFromConfig(config);
  else
    loadAppSettings();
  return true;
}

std::string plugInMessage(int language) {
  if (language != 0) return std::string("Please plug-in【") + kWindowTitle + "】USB Mouse";
  return std::string("请插入【") + kWindowTitle + "】USB鼠标";
}

// Tells the user why there is no usable mouse; returns kNoMouse.
int reportNoMouse(const char* command, const HostHidBus& bus, const DeviceLink& link,
                  int language) {
  // The causes are tried from the most basic up: a bus that cannot be used, then interfaces that
  // could not be opened, then a mouse that is absent or incomplete. The callers come here after
  // enumerate() has failed, because the link's answers describe that attempt.
  if (!bus.problem().empty()) {
    std::fprintf(stderr, "qk5ctl %s: %s\n", command, bus.problem().c_str());
    return kNoMouse;
  }
  const auto failures = link.openFailures();
  if (!failures.empty()) {
    for (const OpenFailure& f : failures)
      std::fprintf(stderr, "qk5ctl %s: %s\n", command, accessProblemMessage(f, language).c_str());
    return kNoMouse;
  }
  std::fprintf(stderr, "qk5ctl %s: %s\n", command, plugInMessage(language).c_str());
  // Separates a mouse that is present but lacks one of its two interfaces from no mouse at all.
  // The hint to run 'qk5ctl devices' is left out when that is the command already running.
  if (link.mouseSeen())
    std::fprintf(stderr, "The mouse was found (%s) but not both of its vendor interfaces.\n",
                 bus.description().c_str());
  else
    std::fprintf(
        stderr, "No HID interface %04x:%04x on the %s.%s\n", kMouseVendorId, kMouseProductId,
        bus.description().c_str(),
        std::strcmp(command, "devices") == 0 ? "" : " Run 'qk5ctl devices' to see what is there.");
  return kNoMouse;
}

// The text is printed directly behind the last number of the listing line, which is why it starts
// with two spaces. Interfaces of other devices get an empty string and so no note.
const char* roleOf(const HidInterface& in) {
  // Both ids must match before the usage page counts, since another vendor's device may use the
  // same page numbers.
  if (in.vendorId != kMouseVendorId || in.productId != kMouseProductId) return "";
  if (in.caps.usagePage == kReadUsagePage && in.caps.usage == kVendorUsage)
    return "  mouse: read interface (input reports)";
  if (in.caps.usagePage == kWriteUsagePage && in.caps.usage == kVendorUsage)
    return "  mouse: write interface (feature reports)";
  return "  mouse: not used";
}

}  // namespace

int devicesCommand(const Args& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "qk5ctl devices: unexpected argument '%s'\nusage: qk5ctl devices\n",
                 args[0].c_str());
    return kUsage;
  }
  auto bus = makeHostHidBus();
  std::printf("HID interfaces on the %s:\n", bus->description().c_str());
  if (!bus->problem().empty()) {
    std::fprintf(stderr, "qk5ctl devices: %s\n", bus->problem().c_str());
    return kNoMouse;
  }
  // The listing covers the interfaces of every device on the bus and is printed before the link
  // looks for the mouse, so it is there to read even when the mouse turns out not to be usable.
  const std::vector<HidInterface> interfaces = listInterfaces(*bus);
  if (interfaces.empty()) std::printf("  (none)\n");
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    const HidInterface& in = interfaces[i];
    std::printf(
        "  #%zu %s collection %zu  %04x:%04x  usage page %04x usage %04x  input %u  "
        "feature %u%s\n",
        i, in.path.c_str(), in.collectionIndex, in.vendorId, in.productId, in.caps.usagePage,
        in.caps.usage, in.caps.inputReportByteLength, in.caps.featureReportByteLength, roleOf(in));
  }
  DeviceLink link(*bus);
  // This command loads no config file, so there is no language setting to follow and the message
  // is in English.
  if (!link.enumerate()) return reportNoMouse("devices", *bus, link, kEnglish);
  std::printf("Mouse %04x:%04x ready: input reports of %zu bytes, feature reports of %zu bytes.\n",
              kMouseVendorId, kMouseProductId, link.inputReportLength(),
              link.featureReportLength());
  return kOk;
}

int applyCommand(const Args& args) {
  Options options;
  if (!parseOptions("apply", args, true, kApplyUsage, options)) return kUsage;
  if (!loadConfig("apply", options)) return kFileProblem;
  AppSettings& app = appSettings();
  // Has to come before readProfile: "apply 3" reads profile 3 whatever CurConfig says, and without
  // a number the loaded value stands.
  if (options.profile) app.currentProfile = *options.profile;
  readProfile(app.configPath, app.currentProfile, false);

  auto bus = makeHostHidBus();
  DeviceLink link(*bus);
  // The settings are already read at this point, so a wrong argument or a missing config file is
  // reported without touching the mouse.
  if (!link.enumerate()) return reportNoMouse("apply", *bus, link, app.language);
  FeatureReport reports(link);
  auto system = makeSystemSettings();
  pushSettings(reports, mouseSettings(), system.get());
  std::fprintf(stderr, "qk5ctl apply: profile %d sent to the mouse.\n",
               static_cast<int>(app.currentProfile));
  return kOk;
}

int runCommand(const Args& args) {
  Options options;
  if (!parseOptions("run", args, false, kRunUsage, options)) return kUsage;

  // Taken before the config is read or a thread starts, so a second driver stops here without side
  // effects. The object is a local of this function and so is held until after the shutdown
  // sequence.
  auto instance = SingleInstance::acquire();
  if (!instance) {
    std::fputs(
        "qk5ctl run: another qk5mouse or 'qk5ctl run' already drives the mouse. End it first "
        "(its tray menu, or Ctrl+C in its terminal).\n",
        stderr);
    return kNoMouse;
  }
  if (!loadConfig("run", options)) return kFileProblem;
  AppSettings& app = appSettings();
  readProfile(app.configPath, app.currentProfile, false);
  // A missing macro file is not fatal, here or below: the command says so and carries on, because
  // the profile can still be applied.
  if (!readUserMacros(userMacroPath()))
    std::fprintf(stderr, "qk5ctl run: no macro file %s; no user macros.\n",
                 userMacroPath().c_str());
  if (!readConstMacros(app.folder / kConstMacroFile))
    std::fprintf(stderr, "qk5ctl run: no macro file %s; no constant macros.\n",
                 (app.folder / kConstMacroFile).c_str());

  // SIGINT and SIGTERM (and SIGHUP, when the terminal goes away) arrive
  // through a descriptor on this thread, so every way of ending takes the
  // shutdown sequence; the worker threads inherit the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Must stay ahead of listener.start() and player.start(). A thread started with these signals
  // unblocked could receive one and end the process by the default action, skipping the shutdown
  // sequence.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  // An event counter that the listener's handler raises to wake the poll below. It is never read
  // back, as the first wake-up already ends the loop.
  const int goneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  auto bus = makeHostHidBus();
  auto pointer = makePointerMover();
  LinuxProgramLauncher launcher;
  LinuxThreadPriority priority;
  auto system = makeSystemSettings();
  // The objects from here on refer to earlier ones: reports to the link, the listener and player
  // to the requests they share. Locals are destroyed in reverse order, so each must stay declared
  // after what it uses.
  DeviceLink link(*bus);
  FeatureReport reports(link);
  PlayRequests requests;
  InputListener listener(link, requests, mouseSettings(), macroStore(), steadyClock(), &priority);
  MacroPlayer player(reports, requests, mouseSettings(), macroStore(), app,
                     PlayerPorts{pointer.get(), &launcher, &steadyClock(), &priority});
  // Atomic, so the removal handler may set it from whichever thread it is called on. The handler
  // holds it by reference and is therefore valid only while this function runs.
  std::atomic<bool> removed{false};
  link.setRemovalHandler([&] { removed = true; });
  // Without change notifications a read that finds the node gone is the
  // sign of removal; it is handed to this thread.
  listener.setGoneHandler([goneFd] {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(goneFd, &one, sizeof one);
  });
  // Both threads start before enumerate() has looked for the mouse, so they have to cope with a
  // link that is not ready, and finish() can stop them the same way on every exit.
  listener.start();
  player.start();

  // Both exits below go through this one sequence. shutdownDriver comes first because it works
  // through reports, which needs the link still open; the link is closed only after both threads
  // have been stopped.
  auto finish = [&](int code) {
    shutdownDriver(reports, system.get(), ShutdownHooks{});
    listener.stop();
    player.stop();
    link.close();
    return code;
  };

  if (!link.enumerate()) {
    // The message is produced before finish() because it asks the link what went wrong, and
    // finish() closes the link.
    const int code = reportNoMouse("run", *bus, link, app.language);
    return finish(code);
  }
  std::this_thread::sleep_for(kPushDelay);
  pushSettings(reports, mouseSettings(), system.get());
  std::fprintf(stderr,
               "qk5ctl run: profile %d applied; playing macros until the mouse is removed "
               "or Ctrl+C.\n",
               static_cast<int>(app.currentProfile));

  bool signalled = false;
  while (!removed && !signalled) {
    // revents starts at 0 in each entry. When a signal handler interrupts poll it returns -1 with
    // EINTR and leaves them alone, so the checks below do nothing and the loop waits again.
    pollfd fds[3] = {{signalFd, POLLIN, 0}, {goneFd, POLLIN, 0}, {bus->changeFd(), POLLIN, 0}};
    // A bus without change notifications has a negative changeFd() and only the first two entries
    // are polled. The timeout of -1 waits without limit.
    const int n = ::poll(fds, fds[2].fd >= 0 ? 3 : 2, -1);
    if (n < 0 && errno != EINTR) break;
    // Dispatching here runs the bus's change handling on this thread; the loop condition then sees
    // whether removed was set.
    if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) bus->dispatchChanges();
    if (fds[1].revents & POLLIN) {
      trace("run: the read interface is gone");
      removed = true;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      [[maybe_unused]] ssize_t r = ::read(signalFd, &info, sizeof info);
      signalled = true;
    }
  }
  // If removal and a signal arrive in the same pass, both flags are set and the signal is the one
  // named.
  std::fprintf(stderr, "qk5ctl run: %s; shutting down.\n",
               signalled ? "signal received" : "the mouse was removed");
  // Runs before the descriptors are closed, since the listener's gone handler writes to goneFd and
  // must not find that number closed or reused.
  const int code = finish(kOk);
  ::close(signalFd);
  ::close(goneFd);
  return code;
}

}  // namespace qk5::cli
