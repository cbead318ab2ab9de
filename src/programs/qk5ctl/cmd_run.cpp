// qk5ctl run [--config FILE]: the resident companion without a window. Loads
// the settings, profile and macros as the window's start-up does, finds the
// mouse, pushes, then plays macros until the mouse is removed or a signal
// arrives, and ends with the shutdown sequence.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/base/trace.h"
#include "core/session/app_info.h"
#include "core/session/app_state.h"
#include "core/session/mouse_session.h"
#include "core/session/profile_follower.h"
#include "core/session/profile_owner.h"
#include "core/session/screen_notice.h"
#include "platform/active_window_source.h"
#include "platform/companion_bus.h"
#include "platform/desktop_notices.h"
#include "platform/end_signals.h"
#include "platform/host_hid_bus.h"
#include "platform/pointer_mover.h"
#include "platform/program_launcher.h"
#include "platform/single_instance.h"
#include "platform/system_bus.h"
#include "platform/system_settings.h"
#include "platform/thread_priority.h"
#include "programs/qk5ctl/cli_common.h"
#include "programs/qk5ctl/commands.h"
#include "programs/qk5ctl/run_companion.h"

namespace qk5::cli {
namespace {

constexpr const char* kRunUsage =
    "usage: qk5ctl run [--config FILE]\n"
    "  --config  config file (default: config.ini in the program folder)\n";

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void reportMissingMacros(const MacroLoad& load) {
  if (load.user.unreadable())
    std::fprintf(stderr, "qk5ctl run: %s; no user macros.\n", load.user.read.message().c_str());
  else if (!load.user.existed)
    std::fprintf(stderr, "qk5ctl run: no macro file %s; no user macros.\n", load.userPath.c_str());
  if (load.constant.unreadable())
    std::fprintf(stderr, "qk5ctl run: %s; no constant macros.\n",
                 load.constant.read.message().c_str());
  else if (!load.constant.existed)
    std::fprintf(stderr, "qk5ctl run: no macro file %s; no constant macros.\n",
                 load.constPath.c_str());
}

}  // namespace

int runCommand(const Args& args) {
  Options options;
  if (!parseOptions("run", args, false, kRunUsage, options)) return kUsage;

  auto instance =
      SingleInstance::acquire(SingleInstance::defaultName(), SingleInstance::Role::Companion);
  if (!instance) {
    std::fputs(
        "qk5ctl run: another qk5mouse or 'qk5ctl run' already drives the mouse. End it first "
        "(its tray menu, or Ctrl+C in its terminal).\n",
        stderr);
    return kNoMouse;
  }
  const auto config = configFile("run", options.config);
  if (!config) return kFileProblem;

  // SIGINT and SIGTERM (and SIGHUP, when the terminal goes away) arrive
  // through a descriptor on this thread, so every way of ending takes the
  // shutdown sequence; the worker threads inherit the blocked mask. Both
  // descriptors exist before the signals are blocked, so a failure leaves
  // the default handling in place.
  const sigset_t signals = endSignals();
  const Fd gone{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  const Fd signal{::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK)};
  const Fd reported{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};  // the player's DPI reports
  const Fd posted{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};    // the push worker's results
  if (gone.fd < 0 || signal.fd < 0 || reported.fd < 0 || posted.fd < 0) {
    std::fprintf(stderr, "qk5ctl run: cannot watch for signals: %s\n", strerror(errno));
    return kFileProblem;
  }
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto state = std::make_unique<AppState>();
  auto bus = makeHostHidBus();
  auto pointer = makePointerMover();
  LinuxProgramLauncher launcher;
  LinuxThreadPriority priority;
  auto system = makeSystemSettings();
  WakeUpSink sink(reported.fd);
  MouseSession session(*state, MouseSessionPorts{.bus = bus.get(),
                                                 .system = system.get(),
                                                 .pointer = pointer.get(),
                                                 .launcher = &launcher,
                                                 .priority = &priority,
                                                 .sink = &sink});
  // The removal comes from the bus dispatch on this thread or from the
  // listener thread; either way it wakes the loop below.
  session.setRemovalHandler([fd = gone.fd] {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  });
  // Read before the threads start: a config file that cannot be read ends
  // the command before anything is sent.
  if (!loadConfig("run", *config, std::nullopt, *state)) return kFileProblem;
  session.startThreads();
  reportMissingMacros(session.loadMacros());

  if (!session.connect()) {
    const int code = reportNoMouse("run", *bus, session.link(), state->app.language);
    session.shutdown();
    return code;
  }
  session.pushAfterConnect();
  std::fprintf(stderr,
               "qk5ctl run: profile %d applied; playing macros until the mouse is removed "
               "or Ctrl+C.\n",
               static_cast<int>(state->app.currentProfile));

  // This loop owns the profile in force: every later push (another
  // program's apply, a reload during a push, a switch for the program in
  // front, the push after sleep) is a request to the owner, whose worker
  // thread pushes and reports back here, so the bus is answered meanwhile.
  LoopTasks tasks(posted.fd);
  ProfileOwner owner(*state, session,
                     [&tasks](std::function<void()> task) { tasks.post(std::move(task)); });
  std::unique_ptr<FocusFollowing> following;

  // After the computer slept the mouse may have lost its configuration:
  // push it again when the login manager says the computer woke up. Without
  // a system bus there is no such notice (traced) and nothing else changes.
  // A program's profile in force is pushed again as it was: recording it
  // would make it the user's own.
  const auto sleepWatch = SleepWatcher::open([&owner, &following] {
    trace("run: the computer woke up; pushing the settings again");
    const ProfileFollower* follower = following ? &following->follower() : nullptr;
    owner.resume(follower && follower->inForce() != follower->userProfile()
                     ? std::optional<std::string>(follower->targetProgram())
                     : std::nullopt);
  });

  // Other programs of the user drive it over the session bus (apply, reload);
  // without a session bus it runs as before.
  RunCompanion companion(*state, owner);
  CheckedCompanion checked(companion);
  auto service = CompanionService::open(checked);
  owner.onPushed = [&companion, &service](const PushJob& sent, const PushResult& result) {
    companion.pushed(sent, result);
    companion.publish(service.get());
  };
  owner.onUserApplied = [&following](int32_t profile) {
    if (following) following->userApplied(profile);
  };
  // What the mouse just did as a notice on screen (a desktop session's
  // notification service); nothing without a session bus.
  const std::unique_ptr<DesktopNotices> notices = DesktopNotices::open(
      {.applicationName = applicationName(), .desktopEntry = "qk5mouse", .icon = "qk5mouse"});
  std::unique_ptr<ScreenNotices> noticeWatch;
  if (notices) {
    noticeWatch = std::make_unique<ScreenNotices>(*notices);
    companion.addWatcher(noticeWatch.get());
  }
  companion.publish(service.get());

  // The profile follows the program in front (AppProfiles.ini), told by the
  // desktop's source (X11, a Wayland compositor, KWin, GNOME Shell). Focus
  // changes that arrive during a switch's push wait in the follower and only
  // the last counts.
  ActiveWindowChoice windows = makeActiveWindowWatch(SessionFacts::fromEnvironment());
  std::unique_ptr<ActiveWindowWatch>& activeWindow = windows.watch;
  std::fprintf(stderr, "qk5ctl run: %s.\n", windows.describe().c_str());
  if (activeWindow) {
    following = std::make_unique<FocusFollowing>(
        state->app,
        [&owner, &following](int profile) {
          owner.switchTo(profile, following->follower().targetProgram(),
                         [&following](const Result& switched) {
                           if (!switched)
                             std::fprintf(stderr, "qk5ctl run: %s.\n", switched.message().c_str());
                           if (following) following->pushFinished();
                         });
        },
        [](const std::string& problem) {
          std::fprintf(stderr, "qk5ctl run: %s.\n", problem.c_str());
        });
    activeWindow->setHandler([&following](const std::optional<WindowClass>& window) {
      following->activeWindowChanged(window);
    });
    following->activeWindowChanged(activeWindow->active());
    activeWindow->process();
    connectBusReports(service.get(), *activeWindow, "qk5ctl run");
    companion.publish(service.get());
  }

  // A later qk5mouse asks the holder of the identity to show its window;
  // this one has none and answers "companion", so that start explains itself.
  bool removed = false, signalled = false;
  while (!removed && !signalled) {
    pollfd fds[10] = {
        {signal.fd, POLLIN, 0},
        {gone.fd, POLLIN, 0},
        {instance->fd(), POLLIN, 0},
        {bus->changeFd(), POLLIN, 0},
        {sleepWatch ? sleepWatch->fd() : -1, sleepWatch ? sleepWatch->events() : short{0}, 0},
        {service ? service->fd() : -1, service ? service->events() : short{0}, 0},
        {reported.fd, POLLIN, 0},
        {activeWindow ? activeWindow->fd() : -1, POLLIN, 0},
        {posted.fd, POLLIN, 0},
        {notices ? notices->fd() : -1, notices ? notices->events() : short{0}, 0}};
    // poll() skips negative descriptors; the earliest deadline of the buses.
    int timeout = sleepWatch ? sleepWatch->timeoutMs() : -1;
    for (const int deadline :
         {service ? service->timeoutMs() : -1, notices ? notices->timeoutMs() : -1})
      if (deadline >= 0) timeout = timeout < 0 ? deadline : std::min(timeout, deadline);
    const int n = ::poll(fds, 10, timeout);
    if (n < 0 && errno != EINTR) break;
    if (sleepWatch && (n == 0 || fds[4].revents != 0)) sleepWatch->dispatch();
    if (fds[8].revents & POLLIN) tasks.runPosted();
    if (service && (n == 0 || fds[5].revents != 0)) service->process();
    if (fds[6].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t r = ::read(reported.fd, &count, sizeof count);
      companion.mouseReported();
    }
    companion.publish(service.get());
    if (fds[3].fd >= 0 && (fds[3].revents & POLLIN)) bus->dispatchChanges();
    if (fds[7].fd >= 0 && (fds[7].revents & (POLLHUP | POLLERR))) {
      // The display went away: the profile stays as it is. The connection
      // is left unclosed, as closing a dead one ends the process in Xlib.
      std::fputs(
          "qk5ctl run: the display closed; the profile no longer follows the active "
          "window.\n",
          stderr);
      [[maybe_unused]] ActiveWindowWatch* dropped = activeWindow.release();
    } else if (fds[7].fd >= 0 && (fds[7].revents & POLLIN)) {
      activeWindow->process();
      companion.publish(service.get());
    }
    // Its replies, and a gathered notice whose time has come.
    if (notices) notices->process();
    if (fds[2].revents & POLLIN) {
      if (instance->takeRequest()) trace("run: another start asked for a window; answered");
    }
    if (fds[1].revents & POLLIN) {
      trace("run: the mouse is gone");
      removed = true;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      [[maybe_unused]] ssize_t r = ::read(signal.fd, &info, sizeof info);
      signalled = true;
    }
  }
  std::fprintf(stderr, "qk5ctl run: %s; shutting down.\n",
               signalled ? "signal received" : "the mouse was removed");
  // The name goes first: nothing may ask for a push during the shutdown; the
  // pushes asked for still run, before the shutdown sequence.
  service.reset();
  owner.stop();
  session.shutdown();
  return kOk;
}

}  // namespace qk5::cli
