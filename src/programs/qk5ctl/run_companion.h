// `qk5ctl run` as the companion other programs drive over the session bus:
// it applies and reloads as the window does, through the same owner of the
// profile in force, but has no window to show. It runs on the command's own
// thread, between the poll loop's wake-ups.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "core/device/change_sink.h"
#include "core/device/companion_control.h"
#include "core/session/companion.h"
#include "core/session/screen_notice.h"

namespace qk5 {
struct AppState;
class ProfileOwner;
struct PushJob;
struct PushResult;
}  // namespace qk5

namespace qk5::cli {

class RunCompanion : public CompanionControl {
 public:
  // After the first push: the DPI level shown starts as the one it sent.
  RunCompanion(AppState& state, ProfileOwner& owner);

  CompanionStatus status() const override;
  void applyProfile(int32_t profile, std::function<void(CompanionReply)> done) override;
  CompanionReply reload() override;
  CompanionReply showWindow() override;
  CompanionReply setShowChanges(bool on) override;

  // Also told of every change (the on-screen notices).
  void addWatcher(CompanionWatcher* watcher) { publisher_.addWatcher(watcher); }

  // The player mirrored a DPI level the mouse switched itself.
  void mouseReported();
  // After each push of the owner: the profile the mouse runs (and the
  // program whose rule put it in force), and the user's when it was recorded.
  void pushed(const PushJob& sent, const PushResult& result);
  // Announces what changed since the last call (the first call only takes the
  // starting point).
  void publish(CompanionSignals* announcer);

 private:
  AppState& state_;
  ProfileOwner& owner_;
  CompanionPublisher publisher_;
  int32_t inForce_ = 0;      // the profile the mouse runs
  int32_t userProfile_ = 0;  // CurConfig: the user's own, recorded by their applies
  // The level the mouse runs: a reload reads the file's DPI_LEVEL into the
  // settings without sending it.
  int32_t dpiLevel_ = 0;
  MouseReadout readout_;
  std::string program_;  // whose rule put inForce_ in force; empty for the user's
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

// Work handed to the poll loop's thread from the push worker: post() queues
// a task and makes fd() readable; runPosted() runs what is queued.
class LoopTasks {
 public:
  explicit LoopTasks(int eventFd) : fd_(eventFd) {}
  void post(std::function<void()> task);
  void runPosted();

 private:
  int fd_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace qk5::cli
