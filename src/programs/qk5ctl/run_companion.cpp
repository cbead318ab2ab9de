#include "programs/qk5ctl/run_companion.h"

#include <unistd.h>

#include <cstdio>

#include "core/base/trace.h"
#include "core/device/settings_push.h"
#include "core/session/app_state.h"
#include "core/session/mouse_session.h"

namespace qk5::cli {

RunCompanion::RunCompanion(AppState& state, MouseSession& session)
    : state_(state), session_(session), dpiLevel_(state.settings.dpiLevel) {}

void RunCompanion::mouseReported() {
  dpiLevel_ = state_.settings.dpiLevel;
}

CompanionStatus RunCompanion::status() const {
  return CompanionStatus{.profile = state_.app.currentProfile,
                         .dpiLevel = dpiLevel_,
                         .language = state_.app.language,
                         .windowShown = false,
                         .configFile = state_.app.configPath};
}

void RunCompanion::applyProfile(int32_t profile, std::function<void(CompanionReply)> done) {
  if (CompanionReply selected = selectRequestedProfile(state_, profile); !selected) {
    done(std::move(selected));
    return;
  }
  // As the window's apply: the record first, then every report.
  const PushResult pushed = session_.push();
  dpiLevel_ = state_.settings.dpiLevel;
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
