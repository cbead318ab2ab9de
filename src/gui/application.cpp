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

void CORV_ZIviruApp::watchInstance(int fd, std::function<bool()> takeRequest) {
  takeRequest_ = std::move(takeRequest);
  instanceNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(instanceNotifier_, &QSocketNotifier::activated, this, [this] {
    if (takeRequest_()) emit showRequested();
  });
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
