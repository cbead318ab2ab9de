#include "gui/application.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "core/base/trace.h"
#include "core/session/app_info.h"

namespace qk5 {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromUtf8(qk5::applicationName()));
  setApplicationVersion(QString::fromUtf8(qk5::applicationVersion()));
  // The window hides to the tray and message boxes come and go while it is
  // hidden: only the shutdown sequence ends the program.
  setQuitOnLastWindowClosed(false);
}

Application::~Application() {
  if (signalFd_ >= 0) ::close(signalFd_);
}

void Application::watchInstance(int fd, std::function<bool()> takeRequest) {
  takeRequest_ = std::move(takeRequest);
  instanceNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(instanceNotifier_, &QSocketNotifier::activated, this, [this] {
    if (takeRequest_()) emit showRequested();
  });
}

void Application::watchSignals(int signalFd) {
  if (signalFd < 0) return;
  signalFd_ = signalFd;
  signalNotifier_ = new QSocketNotifier(signalFd_, QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
    signalfd_siginfo info;
    bool got = false;
    while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      trace("signal %u received", info.ssi_signo);
      got = true;
    }
    if (got) emit endRequested();
  });
}

}  // namespace qk5
