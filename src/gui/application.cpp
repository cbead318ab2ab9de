#include "gui/application.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QPalette>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleFactory>

#include "core/base/trace.h"
#include "core/session/app_info.h"

namespace qk5 {

// The skin's colours (the dark panels, the light text, the cyan accent) for
// everything Qt draws itself: the header's context menu, the program-profiles
// dialog, message boxes, file dialogs, tooltips. The skinned pictures and the
// owner-drawn menu items paint their own pixels and are not touched.
QPalette skinPalette() {
  const QColor background(0x16, 0x1A, 0x20);
  const QColor deep(0x10, 0x13, 0x17);
  const QColor panel(0x1C, 0x21, 0x29);
  const QColor border(0x2A, 0x31, 0x3C);
  const QColor text(0xE6, 0xEA, 0xF0);
  const QColor muted(0x6E, 0x76, 0x82);
  const QColor accent(0x00, 0xC2, 0xFF);
  const QColor accentDeep(0x00, 0x86, 0xB3);
  // The selection: the skin's "down" fill a shade deeper, so white text on
  // it reads (contrast 4.9:1; the skin's own fill gives 4.1:1).
  const QColor selection(0x00, 0x7A, 0xA3);

  QPalette p;
  p.setColor(QPalette::Window, background);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, deep);
  p.setColor(QPalette::AlternateBase, panel);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::PlaceholderText, muted);
  p.setColor(QPalette::Button, panel);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(0xFF, 0x6B, 0x6B));
  p.setColor(QPalette::Light, QColor(0x3A, 0x43, 0x50));
  p.setColor(QPalette::Midlight, border);
  p.setColor(QPalette::Mid, border);
  p.setColor(QPalette::Dark, QColor(0x0B, 0x0D, 0x10));
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::Highlight, selection);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, accent);
  p.setColor(QPalette::LinkVisited, accentDeep);
  p.setColor(QPalette::ToolTipBase, panel);
  p.setColor(QPalette::ToolTipText, text);
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
    p.setColor(QPalette::Disabled, role, muted);
  p.setColor(QPalette::Disabled, QPalette::Highlight, border);
  p.setColor(QPalette::Disabled, QPalette::Button, background);
  return p;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromUtf8(qk5::applicationName()));
  setApplicationVersion(QString::fromUtf8(qk5::applicationVersion()));
  // One style whatever the desktop's theme, so the colours above read the
  // same everywhere (a desktop style may draw its own light panels).
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) setStyle(fusion);
  setPalette(skinPalette());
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
