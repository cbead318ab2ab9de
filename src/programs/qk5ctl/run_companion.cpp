/*
 * Answers requests from other programs on behalf of a running poll loop and keeps the record of
 * what the mouse is running. Applies and reloads are passed to the ProfileOwner; pushed() and
 * mouseReported() then bring the record up to date, and publish() hands the resulting status to
 * the publisher. LoopTasks and WakeUpSink carry work and wake-ups from elsewhere to the loop by
 * writing to event descriptors.
 */
#include "programs/qk5ctl/run_companion.h"

#include <unistd.h>

#include <cstdio>

#include "core/base/trace.h"
#include "core/config/own_settings.h"
#include "core/device/settings_push.h"
#include "core/session/app_state.h"
#include "core/session/profile_owner.h"
#include "core/session/push_worker.h"

namespace qk5::cli {

// readout_ is computed from dpiLevel_, which works because the class declares dpiLevel_ first and
// members are initialised in declaration order.
RunCompanion::RunCompanion(AppState& state, ProfileOwner& owner)
    : state_(state),
      owner_(owner),
      inForce_(state.app.currentProfile),
      userProfile_(state.app.currentProfile),
      dpiLevel_(state.settings.dpiLevel),
      readout_(mouseReadout(state.settings, dpiLevel_)) {
  const OwnSettingsRead own = readOwnSettings(ownSettingsPath(state_.app.configPath));
  // A failed read does not stop the command; the setting is still taken from what the read
  // returned.
  if (!own.read)
    std::fprintf(stderr, "qk5ctl run: %s; changes are shown on screen.\n",
                 own.read.message().c_str());
  showChanges_ = own.settings.showChanges;
}

void RunCompanion::mouseReported() {
  dpiLevel_ = state_.settings.dpiLevel;
  readout_ = mouseReadout(state_.settings, dpiLevel_);
}

void RunCompanion::pushed(const PushJob& sent, const PushResult& result) {
  inForce_ = sent.target.profile;
  // Moves only when a record was made and succeeded. If the user's profile is 2 and a push of 4 is
  // not recorded, inForce_ becomes 4 and userProfile_ stays 2.
  if (result.recorded && *result.recorded) userProfile_ = sent.target.profile;
  program_ = sent.program;
  mouseReported();
}

CompanionStatus RunCompanion::status() const {
  CompanionStatus status{.profile = inForce_,
                         .userProfile = userProfile_,
                         .program = program_,
                         .dpiLevel = dpiLevel_,
                         .language = state_.app.language,
                         .windowShown = false,
                         .showChanges = showChanges_,
                         .configFile = state_.app.configPath};
  setReadout(status, readout_);
  return status;
}

CompanionReply RunCompanion::setShowChanges(bool on) {
  // The file is written first, so after a failed save the value in memory still agrees with what
  // was there before.
  if (const Result saved = saveShowChanges(ownSettingsPath(state_.app.configPath), on); !saved)
    return CompanionReply::failed(CompanionFault::File, saved.message());
  showChanges_ = on;
  return {};
}

void RunCompanion::applyProfile(int32_t profile, std::function<void(CompanionReply)> done) {
  std::fprintf(stderr, "qk5ctl run: profile %d applied at another program's request.\n",
               static_cast<int>(profile));
  // No answer is given here; the owner takes over `done`.
  owner_.applyRequested(profile, std::move(done));
}

CompanionReply RunCompanion::reload() {
  CompanionReload reloaded = owner_.reload();
  if (!reloaded.reply)
    std::fprintf(stderr, "qk5ctl run: reload: %s.\n", reloaded.reply.message().c_str());
  return std::move(reloaded.reply);
}

CompanionReply RunCompanion::showWindow() {
  return CompanionReply::failed(CompanionFault::NoWindow,
                                "the mouse is driven by 'qk5ctl run', which has no window; end it "
                                "and start qk5mouse to get one");
}

void RunCompanion::publish(CompanionSignals* announcer) {
  publisher_.setSignals(announcer);
  publisher_.update(status());
}

void LoopTasks::post(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // An eventfd takes an eight-byte number and adds it to its counter. The task is queued before
  // this write, so the woken thread finds it.
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void LoopTasks::runPosted() {
  uint64_t count = 0;
  // The counter is cleared before the queue is taken. The other way round, a task posted between
  // the two steps would lose its wake-up and stay queued.
  [[maybe_unused]] ssize_t r = ::read(fd_, &count, sizeof count);
  std::deque<std::function<void()>> tasks;
  {
    const std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  // Runs without the lock, so a task may itself call post(); that one waits for the next wake-up.
  for (auto& task : tasks) task();
}

void WakeUpSink::settingsChanged() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

}  // namespace qk5::cli
