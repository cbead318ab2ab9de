#include "programs/qk5ctl/run_companion.h"

#include <unistd.h>

#include <cstdio>

#include "core/base/trace.h"
#include "core/config/own_settings.h"
#include "core/device/settings_push.h"
#include "core/session/app_state.h"
#include "core/session/mouse_session.h"

namespace qk5::cli {

RunCompanion::RunCompanion(AppState& state, MouseSession& session)
    : state_(state),
      session_(session),
      dpiLevel_(state.settings.dpiLevel),
      readout_(mouseReadout(state.settings, dpiLevel_)),
      userProfile_(state.app.currentProfile) {
  const OwnSettingsRead own = readOwnSettings(ownSettingsPath(state_.app.configPath));
  if (!own.read)
    std::fprintf(stderr, "qk5ctl run: %s; changes are shown on screen.\n",
                 own.read.message().c_str());
  showChanges_ = own.settings.showChanges;
}

void RunCompanion::mouseReported() {
  dpiLevel_ = state_.settings.dpiLevel;
  readout_ = mouseReadout(state_.settings, dpiLevel_);
}

void RunCompanion::followed(const std::string& program) {
  program_ = program;
  if (program.empty()) userProfile_ = state_.app.currentProfile;
  mouseReported();
}

CompanionStatus RunCompanion::status() const {
  CompanionStatus status{.profile = state_.app.currentProfile,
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
  if (const Result saved = saveShowChanges(ownSettingsPath(state_.app.configPath), on); !saved)
    return CompanionReply::failed(CompanionFault::File, saved.message());
  showChanges_ = on;
  return {};
}

void RunCompanion::applyProfile(int32_t profile, std::function<void(CompanionReply)> done) {
  if (CompanionReply selected = selectRequestedProfile(state_, profile); !selected) {
    done(std::move(selected));
    return;
  }
  // As the window's apply: the record first, then every report.
  const PushResult pushed = session_.push();
  userProfile_ = profile;
  program_.clear();
  mouseReported();
  std::fprintf(stderr, "qk5ctl run: profile %d applied at another program's request.\n",
               static_cast<int>(profile));
  done(pushReply(profile, pushed.sent));
}

CompanionReply RunCompanion::reload() {
  CompanionReload reloaded = reloadFromFiles(state_);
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

void WakeUpSink::settingsChanged() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

}  // namespace qk5::cli
