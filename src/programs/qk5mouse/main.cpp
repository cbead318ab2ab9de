// qk5mouse [-HIDE]: the skinned window and tray companion. One per user: a
// later start brings the running window back (or, while `qk5ctl run` drives
// the mouse, says so) and ends.
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/session/app_info.h"
#include "core/session/app_state.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/program_icon.h"

int main(int argc, char** argv) {
  // System-wide keyboard capture and pointer injection need X11 (XWayland
  // on a Wayland desktop).
  qputenv("QT_QPA_PLATFORM", "xcb");
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fputs(
        "qk5mouse: no X display (DISPLAY is not set); the window needs X11 or "
        "XWayland. Without a display use `qk5ctl run`.\n",
        stderr);
    return 1;
  }
  const bool startHidden = qk5::startHiddenSwitch(argc, argv);
  // Before any thread exists, Qt's own included.
  const int signalFd = qk5::blockEndSignals();

  CORV_ZIviruApp app(argc, argv);
  int exitCode = 0;
  if (!app.claimInstance(exitCode)) return exitCode;
  app.watchSignals(signalFd);
  app.watchResume();
  const QIcon icon = qk5::programIcon();
  QApplication::setWindowIcon(icon);

  auto state = std::make_unique<qk5::AppState>();
  CORV_ZIviruDlg window(*state);
  window.setWindowIcon(icon);
  QObject::connect(&app, &CORV_ZIviruApp::showRequested, &window, &CORV_ZIviruDlg::restoreWindow);
  QObject::connect(&app, &CORV_ZIviruApp::endRequested, &window, &CORV_ZIviruDlg::shutdownDriver);
  QObject::connect(&app, &CORV_ZIviruApp::resumed, &window, &CORV_ZIviruDlg::resume);
  if (const auto code = window.startUp()) return *code;
  window.showFirst(startHidden);
  return app.exec();
}
