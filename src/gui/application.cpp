#include "gui/application.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QSocketNotifier>
#include <cstdio>

#include "core/base/trace.h"
#include "core/session/app_info.h"
#include "platform/single_instance.h"

namespace qk5 {

namespace {
sigset_t endSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}
}  // namespace

int blockEndSignals() {
  const sigset_t set = endSignals();
  // The descriptor exists before the signals are blocked, so a failure
  // leaves the default handling (the process ends) in place.
  const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) {
    std::fprintf(stderr,
                 "qk5mouse: cannot watch for signals (%s); Ctrl+C ends without "
                 "restoring the pointer speed.\n",
                 strerror(errno));
    return -1;
  }
  const int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (rc != 0) {
    std::fprintf(stderr, "qk5mouse: cannot block signals: %s\n", strerror(rc));
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qk5

CORV_ZIviruApp::CORV_ZIviruApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromUtf8(qk5::applicationName()));
  setApplicationVersion(QString::fromUtf8(qk5::applicationVersion()));
  // The window hides to the tray and message boxes come and go while it is
  // hidden: only the shutdown sequence ends the program.
  setQuitOnLastWindowClosed(false);
}

CORV_ZIviruApp::~CORV_ZIviruApp() {
  if (signalFd_ >= 0) ::close(signalFd_);
}

bool CORV_ZIviruApp::claimInstance(int& exitCode) {
  using qk5::SingleInstance;
  const std::string name = SingleInstance::defaultName();
  // Two quick starts may race for the name: whoever loses asks the winner.
  for (int attempt = 0; attempt < 3; ++attempt) {
    instance_ = SingleInstance::acquire(name, SingleInstance::Role::Window);
    if (instance_) {
      instanceNotifier_ = new QSocketNotifier(instance_->fd(), QSocketNotifier::Read, this);
      connect(instanceNotifier_, &QSocketNotifier::activated, this, [this] {
        if (instance_->takeRequest()) emit showRequested();
      });
      return true;
    }
    switch (SingleInstance::notifyRunning(name)) {
      case SingleInstance::Answer::Window:
        qk5::trace("instance: the running window shows itself");
        exitCode = 0;
        return false;
      case SingleInstance::Answer::Companion:
        std::fputs("qk5mouse: the mouse is driven by `qk5ctl run`; stop `qk5ctl run` first\n",
                   stderr);
        exitCode = 1;
        return false;
      case SingleInstance::Answer::Unanswered:
        std::fputs(
            "qk5mouse: another process holds the mouse and does not answer; end it "
            "first\n",
            stderr);
        exitCode = 1;
        return false;
      case SingleInstance::Answer::None:
        break;  // it ended meanwhile: try again
    }
  }
  std::fputs("qk5mouse: cannot take the single-instance lock\n", stderr);
  exitCode = 1;
  return false;
}

void CORV_ZIviruApp::watchSignals(int signalFd) {
  if (signalFd < 0) return;
  signalFd_ = signalFd;
  signalNotifier_ = new QSocketNotifier(signalFd_, QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
    signalfd_siginfo info;
    bool got = false;
    while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      qk5::trace("signal %u received", info.ssi_signo);
      got = true;
    }
    if (got) emit endRequested();
  });
}

void CORV_ZIviruApp::watchResume() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    qk5::trace("resume: no system bus (%s); no push after sleep",
               qPrintable(bus.lastError().message()));
    return;
  }
  const bool ok = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                              "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                              SLOT(onPrepareForSleep(bool)));
  qk5::trace("resume: %s logind's PrepareForSleep", ok ? "watching" : "cannot watch");
}

void CORV_ZIviruApp::onPrepareForSleep(bool start) {
  qk5::trace("resume: PrepareForSleep(%s)", start ? "true" : "false");
  if (!start) emit resumed();
}
