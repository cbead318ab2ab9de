// The application object: the later starts of the program and the signals
// that end it, each turned into a Qt signal on the main thread for the main
// window to act on.
#pragma once

#include <QApplication>
#include <functional>

class QSocketNotifier;
class QPalette;

namespace qk5 {

// The palette set at start-up: the skin's dark panels, light text and accent.
QPalette skinPalette();

class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);
  ~Application() override;

  // Reports the requests of later starts as showRequested(): `fd` is readable
  // when one waits, and `takeRequest` answers it, true when it asked for the
  // window (the single-instance lock main() holds).
  void watchInstance(int fd, std::function<bool()> takeRequest);
  // Reports the signals of `signalFd` (a signalfd of the ending signals) as
  // endRequested().
  void watchSignals(int signalFd);

 signals:
  void showRequested();  // a later start asked for the window
  void endRequested();   // SIGINT, SIGTERM or SIGHUP

 private:
  std::function<bool()> takeRequest_;
  QSocketNotifier* instanceNotifier_ = nullptr;
  int signalFd_ = -1;
  QSocketNotifier* signalNotifier_ = nullptr;
};

}  // namespace qk5
