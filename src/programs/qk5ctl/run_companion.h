// `qk5ctl run` as the companion other programs drive over the session bus:
// it applies and reloads as the window does, but has no window to show. It
// runs on the command's own thread, between the poll loop's wake-ups.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "core/device/change_sink.h"
#include "core/device/companion_control.h"
#include "core/session/companion.h"
#include "core/session/screen_notice.h"

namespace qk5 {
struct AppState;
class MouseSession;
}  // namespace qk5

namespace qk5::cli {

class RunCompanion : public CompanionControl {
 public:
  // After the first push: the DPI level shown starts as the one it sent.
  RunCompanion(AppState& state, MouseSession& session);

  CompanionStatus status() const override;
  void applyProfile(int32_t profile, std::function<void(CompanionReply)> done) override;
  CompanionReply reload() override;
  CompanionReply showWindow() override;
  CompanionReply setShowChanges(bool on) override;

  // Also told of every change (the on-screen notices).
  void addWatcher(CompanionWatcher* watcher) { publisher_.addWatcher(watcher); }

  // The player mirrored a DPI level the mouse switched itself.
  void mouseReported();
  // The profile of `program`'s rule is now in force (an automatic switch);
  // an empty name: the user's own profile again.
  void followed(const std::string& program);
  // Announces what changed since the last call (the first call only takes the
  // starting point).
  void publish(CompanionSignals* announcer);

 private:
  AppState& state_;
  MouseSession& session_;
  CompanionPublisher publisher_;
  // The level the mouse runs: a reload reads the file's DPI_LEVEL into the
  // settings without sending it.
  int32_t dpiLevel_ = 0;
  MouseReadout readout_;
  int32_t userProfile_ = 0;
  std::string program_;
  bool showChanges_ = true;
};

// The player's reports of a DPI level the mouse switched itself, turned into
// a wake-up of the poll loop: the eventfd becomes readable.
class WakeUpSink : public ChangeSink {
 public:
  explicit WakeUpSink(int eventFd) : fd_(eventFd) {}
  void settingsChanged() override;

 private:
  int fd_;
};

}  // namespace qk5::cli
