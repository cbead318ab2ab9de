// qk5mouse [-HIDE]: the skinned window and tray companion. One per user: a
// later start brings the running window back (or, while `qk5ctl run` drives
// the mouse, says so) and ends.
//
// The composition root: main() claims the single-instance lock, builds the
// platform objects (HID bus, pointer mover, launcher, thread priority,
// desktop settings, the ending signals, the session-bus name; after the
// window's first frame the active-window watch, the sleep watcher and the
// session-bus service) and hands them to the window, which knows only the
// core's ports.
#include <QIcon>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "core/base/exit_code.h"
#include "core/base/trace.h"
#include "core/session/app_info.h"
#include "core/session/app_state.h"
#include "core/session/companion.h"
#include "core/session/screen_notice.h"
#include "gui/application.h"
#include "gui/bus_pump.h"
#include "gui/main_window.h"
#include "gui/program_icon.h"
#include "gui/window_companion.h"
#include "platform/active_window_source.h"
#include "platform/companion_bus.h"
#include "platform/desktop_notices.h"
#include "platform/end_signals.h"
#include "platform/host_hid_bus.h"
#include "platform/no_mouse_report.h"
#include "platform/pointer_mover.h"
#include "platform/program_launcher.h"
#include "platform/single_instance.h"
#include "platform/system_bus.h"
#include "platform/system_settings.h"
#include "platform/thread_priority.h"
#include "platform/x11_threads.h"

namespace {

// The single-instance rule. The lock when this process now holds the
// identity; otherwise nothing, and `exitCode` is how this start ends: 0 after
// the running window was asked to come back, 1 when `qk5ctl run` (or a holder
// that does not answer) drives the mouse, with the reason on stderr.
std::unique_ptr<qk5::SingleInstance> claimInstance(int& exitCode) {
  using qk5::SingleInstance;
  const std::string name = SingleInstance::defaultName();
  // Two quick starts may race for the name: whoever loses asks the winner.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (auto instance = SingleInstance::acquire(name, SingleInstance::Role::Window))
      return instance;
    switch (SingleInstance::notifyRunning(name)) {
      case SingleInstance::Answer::Window:
        qk5::trace("instance: the running window shows itself");
        exitCode = qk5::kOk;
        return nullptr;
      case SingleInstance::Answer::Companion:
        std::fputs("qk5mouse: the mouse is driven by `qk5ctl run`; stop `qk5ctl run` first\n",
                   stderr);
        exitCode = qk5::kUsage;
        return nullptr;
      case SingleInstance::Answer::Unanswered:
        std::fputs(
            "qk5mouse: another process holds the mouse and does not answer; end it "
            "first\n",
            stderr);
        exitCode = qk5::kUsage;
        return nullptr;
      case SingleInstance::Answer::None:
        break;  // it ended meanwhile: try again
    }
  }
  std::fputs("qk5mouse: cannot take the single-instance lock\n", stderr);
  exitCode = qk5::kUsage;
  return nullptr;
}

// The platform objects the window's session drives, and the companion's
// name on the session bus. Each opens a connection and waits for answers
// (the HID bus or the simulated mouse, an X connection for pointer moves, one
// for the pointer speed, the bus daemon), so they are made on a helper
// thread while Qt starts.
struct PlatformObjects {
  std::unique_ptr<qk5::HostHidBus> bus;
  std::unique_ptr<qk5::PointerMover> pointer;
  std::unique_ptr<qk5::SystemSettings> system;
  std::unique_ptr<qk5::CompanionService> companionBus;
};

PlatformObjects makePlatformObjects() {
  return {qk5::makeHostHidBus(), qk5::makePointerMover(), qk5::makeSystemSettings(),
          qk5::CompanionService::claim()};
}

// The desktop's source of the window in front, said once on stderr.
std::unique_ptr<qk5::ActiveWindowWatch> chooseActiveWindowSource() {
  qk5::ActiveWindowChoice choice = qk5::makeActiveWindowWatch(qk5::SessionFacts::fromEnvironment());
  std::fprintf(stderr, "qk5mouse: %s.\n", choice.describe().c_str());
  return std::move(choice.watch);
}

}  // namespace

int main(int argc, char** argv) {
  // QK5MOUSE_TRACE=1 shows the start-up's steps with their times.
  qk5::traceStartUp("main");
  // System-wide keyboard capture and pointer injection need X11 (XWayland
  // on a Wayland desktop).
  qputenv("QT_QPA_PLATFORM", "xcb");
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fputs(
        "qk5mouse: no X display (DISPLAY is not set); the window needs X11 or "
        "XWayland. Without a display use `qk5ctl run`.\n",
        stderr);
    return qk5::kUsage;
  }
  const bool startHidden = qk5::startHiddenSwitch(argc, argv);
  // Before any thread exists, Qt's own included.
  const int signalFd = qk5::blockEndSignals();

  int exitCode = qk5::kOk;
  const std::unique_ptr<qk5::SingleInstance> instance = claimInstance(exitCode);
  if (!instance) return exitCode;
  qk5::traceStartUp("single instance");
  qk5::initXlibThreads();
  std::future<PlatformObjects> platformAhead = std::async(std::launch::async, makePlatformObjects);

  qk5::Application app(argc, argv);
  qk5::traceStartUp("application");
  app.watchInstance(instance->fd(), [&instance] { return instance->takeRequest(); });
  app.watchSignals(signalFd);
  const QIcon icon = qk5::programIcon();
  QApplication::setWindowIcon(icon);
  qk5::traceStartUp("program icon");

  // The platform objects outlive the window, whose session uses them until
  // it is destroyed.
  PlatformObjects platform = platformAhead.get();
  const std::unique_ptr<qk5::HostHidBus>& bus = platform.bus;
  qk5::LinuxProgramLauncher launcher;
  qk5::LinuxThreadPriority priority;
  qk5::traceStartUp("platform objects");
  // The program in front, which the profile follows: its source is chosen
  // after the first frame (below).
  std::unique_ptr<qk5::ActiveWindowWatch> activeWindow;
  qk5::WindowPorts ports{
      .bus = bus.get(),
      .system = platform.system.get(),
      .pointer = platform.pointer.get(),
      .launcher = &launcher,
      .priority = &priority,
      .describeNoMouse =
          [&bus](const qk5::DeviceLink& link, qk5::Language language) {
            qk5::NoMouseReport report = qk5::describeNoMouse(*bus, link, language);
            return qk5::NoMouseText{std::move(report.messages), std::move(report.detail)};
          },
  };

  auto state = std::make_unique<qk5::AppState>();
  qk5::MainWindow window(*state, std::move(ports));
  window.setWindowIcon(icon);
  qk5::traceStartUp("window built");
  QObject::connect(&app, &qk5::Application::showRequested, &window,
                   &qk5::MainWindow::restoreWindow);
  QObject::connect(&app, &qk5::Application::endRequested, &window, &qk5::MainWindow::shutDown);
  if (const auto code = window.startUp()) return *code;
  // Arrivals and removals of HID devices are handed out on this thread.
  if (bus->changeFd() >= 0) {
    auto* changes = new QSocketNotifier(bus->changeFd(), QSocketNotifier::Read, &window);
    QObject::connect(changes, &QSocketNotifier::activated, &window,
                     [&bus] { bus->dispatchChanges(); });
  }
  qk5::WindowCompanion companion(window);
  qk5::CheckedCompanion checkedCompanion(companion);
  // Other programs of the user (qk5ctl, scripts, launchers) drive the window
  // over the session bus; without a session bus it runs as before (traced).
  // The name was claimed while Qt started, so qk5ctl never takes this window
  // for absent and drives the mouse beside it; its calls wait in the
  // connection and are served after the first frame.
  std::unique_ptr<qk5::CompanionService> companionBus = std::move(platform.companionBus);
  if (companionBus && !companionBus->serve(checkedCompanion)) companionBus.reset();
  qk5::traceStartUp("session bus name");
  std::unique_ptr<qk5::SleepWatcher> sleep;
  std::unique_ptr<qk5::DesktopNotices> notices;
  std::unique_ptr<qk5::ScreenNotices> noticeWatch;

  // What the first frame does not need, once the window is on screen: each
  // costs a connection or round trips to the X server or a bus daemon.
  window.afterFirstFrame([&] {
    // The profile follows the program in front, as the desktop tells it (X11,
    // a Wayland compositor, KWin, GNOME Shell).
    activeWindow = chooseActiveWindowSource();
    window.followActiveWindow(activeWindow.get());
    qk5::traceStartUp("active-window watch");

    // After the computer slept the mouse may have lost its configuration:
    // the login manager's wake-up, taken from its owner of the name only,
    // pushes it again. Without a system bus there is no such notice (traced).
    sleep = qk5::SleepWatcher::open([&window] { window.resume(); });
    if (sleep) {
      auto* wakeUps = new QSocketNotifier(sleep->fd(), QSocketNotifier::Read, &window);
      QObject::connect(wakeUps, &QSocketNotifier::activated, &window,
                       [&sleep] { sleep->dispatch(); });
      // What the bus read while it was set up.
      sleep->dispatch();
    }
    qk5::traceStartUp("sleep watcher");

    // Calls that came since the name was claimed are served from here on.
    if (companionBus) {
      companion.setSignals(companionBus.get());
      auto* reads = new QSocketNotifier(companionBus->fd(), QSocketNotifier::Read, &window);
      auto* writes = new QSocketNotifier(companionBus->fd(), QSocketNotifier::Write, &window);
      writes->setEnabled(false);
      companionBus->setWriteWatch([writes](bool wanted) { writes->setEnabled(wanted); });
      QObject::connect(reads, &QSocketNotifier::activated, &window,
                       [&companionBus] { companionBus->process(); });
      QObject::connect(writes, &QSocketNotifier::activated, &window,
                       [&companionBus] { companionBus->process(); });
    }
    qk5::traceStartUp("session bus");

    // What the mouse just did (a DPI button, an automatic switch, an apply
    // from elsewhere) as a notice on screen; nothing without a session bus.
    notices = qk5::DesktopNotices::open({.applicationName = qk5::applicationName(),
                                         .desktopEntry = "qk5mouse",
                                         .icon = "qk5mouse"});
    if (notices) {
      auto* pump = new qk5::BusPump({.fd = notices->fd(),
                                     .events = [&notices] { return notices->events(); },
                                     .timeoutMs = [&notices] { return notices->timeoutMs(); },
                                     .process = [&notices] { notices->process(); }},
                                    &window);
      notices->setWakeUp([pump] { pump->rearm(); });
      noticeWatch = std::make_unique<qk5::ScreenNotices>(*notices);
      companion.addWatcher(noticeWatch.get());
    }
    // A desktop that reports the window in front over the bus starts now
    // that the name is owned.
    if (activeWindow) qk5::connectBusReports(companionBus.get(), *activeWindow, "qk5mouse");
    // What the connection read while the window started, now that every
    // handler is in place.
    if (companionBus) companionBus->process();
    qk5::traceStartUp("notices and desktop reports");
  });
  window.showFirst(startHidden);
  qk5::traceStartUp("shown");
  return app.exec();
}
