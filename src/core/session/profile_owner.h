// The one owner of the profile in force. Every change of it (the user's
// apply, another program's apply over the session bus, a reload after
// another program changed the files, an automatic switch for the program in
// front, the push after sleep) is a request handled here, in order, on the
// owner's thread: the window's main thread, or `qk5ctl run`'s poll loop. A
// request changes the settings in memory on that thread and hands the push
// worker a snapshot of them with the profile it records under, so a push
// sends and records exactly what its request saw, whatever comes after it.
// Results come back to the owner's thread through `post`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/base/result.h"
#include "core/device/companion_control.h"
#include "core/session/companion.h"
#include "core/session/push_worker.h"

namespace qk5 {

struct AppState;
class MouseSession;

class ProfileOwner {
 public:
  // Runs `task` later on the owner's thread.
  using Post = std::function<void(std::function<void()> task)>;

  // After the start-up push: pushes of later requests go through the owner.
  ProfileOwner(AppState& state, MouseSession& session, Post post);
  ~ProfileOwner();  // stop()
  ProfileOwner(const ProfileOwner&) = delete;
  ProfileOwner& operator=(const ProfileOwner&) = delete;

  // Set before the first request; called on the owner's thread.
  // The user applied `profile` (their own apply, or another program's on
  // their behalf): the follower counts from it.
  std::function<void(int32_t profile)> onUserApplied;
  // A push ended: what it sent and what the mouse took.
  std::function<void(const PushJob& sent, const PushResult& result)> onPushed;

  // The push after the mouse was found: the settings shown, recorded first,
  // once the mouse has had kFirstPushDelay since `connected`. It runs on the
  // worker while the window comes up; every later request follows it.
  void pushAfterConnect(std::chrono::steady_clock::time_point connected,
                        std::function<void(const PushResult&)> done);
  // The user's apply of the settings shown (Apply, a reset, the tray): the
  // record first, as the window always did.
  void applyShown();
  // Another program's apply: profile 1..5 is read from config.ini as its
  // button does (edits not applied are dropped), then pushed; it is recorded
  // only when the whole push went through, so a failed push leaves CurConfig
  // and Config6 as they were. `done` gets the reply once the push has run.
  void applyRequested(int32_t profile, std::function<void(CompanionReply)> done);
  // After another program changed the files: the profile shown and the macro
  // files read again. config.ini is read whole first; when it cannot be read
  // or holds no section for the profile, nothing changes and the reply names
  // the file and the reason. Nothing is sent, unless a push of the profile is
  // running or waiting: then the profile as read now is pushed after it, so
  // the mouse never keeps a mix of the two.
  CompanionReload reload();
  // An automatic switch for `program` (its rule names `profile`): the
  // profile read from config.ini becomes the profile shown and is pushed
  // without recording anything. `done` runs once it was
  // pushed, or at once when config.ini cannot be read or lacks the profile
  // (nothing changes then; the result names the file).
  void switchTo(int32_t profile, std::string program, std::function<void(const Result&)> done);
  // After sleep: the settings shown again, recorded when they are the user's
  // own profile, not when a program's rule is in force (`ruleProgram`).
  void resume(const std::optional<std::string>& ruleProgram);

  // No more requests; the pushes waiting still run, then the worker ends, so
  // the shutdown sequence's report is the last the mouse gets.
  void stop();
  bool stopped() const { return stopped_; }
  // Pushes asked for and not yet reported back.
  int pushesOutstanding() const { return outstanding_; }

 private:
  void push(PushPolicy policy, std::function<void(const PushJob&, const PushResult&)> done,
            std::string program = {}, std::chrono::steady_clock::time_point notBefore = {});

  AppState& state_;
  Post post_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  PushWorker worker_;
  int outstanding_ = 0;
  PushPolicy lastPolicy_ = PushPolicy::RecordFirst;  // of the last push asked for
  std::string lastProgram_;                          // of the last push asked for
  bool stopped_ = false;
};

}  // namespace qk5
