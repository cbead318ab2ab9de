// The window as the companion other programs drive over the session bus. An
// outside apply does what a click on the profile button and then Apply do:
// the profile is read from config.ini (changes not applied are dropped) and
// pushed by the window's owner of the profile in force, so the window shows
// the profile the mouse runs; the bus's reply waits for that push. A reload
// reads the current profile and the macro files again, as choosing the
// profile and the language again would.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "core/device/companion_control.h"
#include "core/session/companion.h"
#include "core/session/screen_notice.h"

namespace qk5 {

class MainWindow;
struct PushJob;
struct PushResult;

class WindowCompanion : public QObject, public CompanionControl {
  Q_OBJECT

 public:
  // After the window's start-up: its first push is what the mouse runs.
  explicit WindowCompanion(MainWindow& window);
  ~WindowCompanion() override;

  // Where changes are announced (the bus service; none without a bus).
  void setSignals(CompanionSignals* announcer);
  // Also told of every change (the on-screen notices, the tray's tooltip).
  void addWatcher(CompanionWatcher* watcher) { publisher_.addWatcher(watcher); }

  CompanionStatus status() const override;
  void applyProfile(int32_t profile, std::function<void(CompanionReply)> done) override;
  CompanionReply reload() override;
  CompanionReply showWindow() override;
  CompanionReply setShowChanges(bool on) override;

  // On the window's thread, after each push of the owner of the profile in
  // force: the profile the mouse runs (and the program whose rule put it in
  // force), and the user's when it was recorded.
  void pushed(const PushJob& sent, const PushResult& result);
  // On the window's thread: the mouse reported a change (a DPI level it
  // switched itself, a push), or the window was shown or hidden.
  void mouseReported();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void publish();

  MainWindow& window_;
  CompanionPublisher publisher_;
  int32_t inForce_ = 0;      // the profile the mouse runs
  int32_t userProfile_ = 0;  // CurConfig: the user's own, recorded by their applies
  std::string program_;      // whose rule put inForce_ in force; empty for the user's
  int32_t dpiLevel_ = 0;
  MouseReadout readout_;
  bool showChanges_ = true;
};

}  // namespace qk5
