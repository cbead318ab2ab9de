// The application object: the single-instance rule, the signals that end the
// program and the wake-up after sleep, each turned into a Qt signal on the
// main thread for the main window to act on.
#pragma once

#include <QApplication>
#include <memory>

class QSocketNotifier;

namespace qk5 {
class SingleInstance;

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

  // The single-instance rule. True when this process now holds the identity;
  // otherwise `exitCode` is how this start ends: 0 after the running window
  // was asked to come back, 1 when `qk5ctl run` (or a holder that does not
  // answer) drives the mouse, with the reason on stderr.
  bool claimInstance(int& exitCode);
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
  std::unique_ptr<qk5::SingleInstance> instance_;
  QSocketNotifier* instanceNotifier_ = nullptr;
  int signalFd_ = -1;
  QSocketNotifier* signalNotifier_ = nullptr;
};
