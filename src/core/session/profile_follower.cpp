#include "core/session/profile_follower.h"

#include "core/base/trace.h"
#include "core/config/app_settings.h"
#include "core/config/ini_file.h"
#include "core/config/profile.h"

namespace qk5 {

ProfileFollower::ProfileFollower(std::function<void(int)> startPush, int userProfile)
    : startPush_(std::move(startPush)), userProfile_(userProfile), lastPushed_(userProfile) {}

void ProfileFollower::setRules(AppProfileRules rules) {
  rules_ = std::move(rules);
}

int ProfileFollower::target() const {
  if (window_)
    if (const std::optional<int> profile = rules_.match(*window_)) return *profile;
  return userProfile_;
}

std::string ProfileFollower::targetProgram() const {
  if (window_)
    if (const AppProfileRule* rule = rules_.matchingRule(*window_)) return rule->program;
  return {};
}

void ProfileFollower::activeWindowChanged(const std::optional<WindowClass>& window) {
  window_ = window;
  const int profile = target();
  trace("follow: active window '%s' '%s': profile %d", window ? window->instance.c_str() : "",
        window ? window->className.c_str() : "", profile);
  if (pushing_) {
    waiting_ = profile;
    return;
  }
  pushIfNeeded(profile);
}

void ProfileFollower::pushFinished() {
  pushing_ = false;
  if (!waiting_) return;
  const int profile = *waiting_;
  waiting_.reset();
  pushIfNeeded(profile);
}

void ProfileFollower::userApplied(int profile) {
  userProfile_ = profile;
  lastPushed_ = profile;
}

void ProfileFollower::pushIfNeeded(int profile) {
  if (profile == lastPushed_) return;
  lastPushed_ = profile;
  pushing_ = true;
  trace("follow: switching to profile %d", profile);
  startPush_(profile);
}

FocusFollowing::FocusFollowing(const AppSettings& app, std::function<void(int)> startPush,
                               std::function<void(const std::string&)> report)
    : app_(app),
      cache_(appProfilesPath(app.configPath.parent_path())),
      report_(std::move(report)),
      follower_(std::move(startPush), app.currentProfile) {}

void FocusFollowing::activeWindowChanged(const std::optional<WindowClass>& window) {
  bool reloaded = false;
  const AppProfileRules& rules = cache_.rules(&reloaded);
  if (reloaded) {
    if (rules.malformed() && report_) report_(rules.problem());
    follower_.setRules(rules);
  }
  // CurConfig also changes outside the follower (qk5ctl, an apply through
  // the bus): it is read again whenever config.ini changed, not at every
  // focus change.
  // A CurConfig naming a profile the file lacks is not taken: the session
  // runs profile 1 in its place (and said so once at the start), and a
  // switch back to a missing profile would fail at every focus change.
  if (const FileStamp now = FileStamp::of(app_.configPath); configStamp_ != now) {
    configStamp_ = now;
    auto lock = ini::lock();
    const IniDocument config = IniDocument::load(app_.configPath);
    lock.unlock();
    const int32_t current = readInitSettings(config).currentProfile;
    if (current >= kFirstRuleProfile && current <= kLastRuleProfile &&
        holdsProfile(config, profileSectionName(current, false, app_.templateLanguage)))
      follower_.setUserProfile(current);
  }
  follower_.activeWindowChanged(window);
}

}  // namespace qk5
