// The application object: the later starts of the program, the signals that
// end it and the wake-up after sleep, each turned into a Qt signal on the main
// thread for the main window to act on.
#pragma once

#include <QApplication>
#include <functional>

class QSocketNotifier;

namespace qk5 {

// Blocks SIGINT, SIGTERM and SIGHUP and answers a signalfd that reports
// them, or -1 (with the reason on stderr) leaving the default handling in
// place. Call it before any thread exists, Qt's included, so that every
// thread inherits the blocked mask.
int blockEndSignals();
}  // namespace qk5

class CORV_ZIviruApp : public QApplication {
  Q_OBJECT

 public:
  CORV_ZIviruApp(int& argc, char** argv);
  ~CORV_ZIviruApp() override;

  // Reports the requests of later starts as showRequested(): `fd` is readable
  // when one waits, and `takeRequest` answers it, true when it asked for the
  // window (the single-instance lock main() holds).
  void watchInstance(int fd, std::function<bool()> takeRequest);
  // Reports the signals of `signalFd` (from qk5::blockEndSignals) as endRequested().
  void watchSignals(int signalFd);
  // Reports logind's end of a sleep as resumed(); without a system bus the
  // program runs on without it.
  void watchResume();

 signals:
  void showRequested();  // a later start asked for the window
  void endRequested();   // SIGINT, SIGTERM or SIGHUP
  void resumed();        // the computer woke up

 private slots:
  void onPrepareForSleep(bool start);

 private:
  std::function<bool()> takeRequest_;
  QSocketNotifier* instanceNotifier_ = nullptr;
  int signalFd_ = -1;
  QSocketNotifier* signalNotifier_ = nullptr;
};
