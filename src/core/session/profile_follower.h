// The profile that follows the program in front: turns "the active window
// changed" into "profile N is in force", N from the first rule naming the
// window's class or instance, else the user's current profile.
//
// Pushes never overlap and focus changes that come faster than pushes are
// coalesced: while a push runs only the latest target is kept, and it is
// pushed when the running one ends, unless it is what was pushed last. The
// follower only decides; the host carries the push out (on a worker thread
// or in place) and reports its end with pushFinished(). All calls come from
// one thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/config/app_profiles.h"

namespace qk5 {

class ProfileFollower {
 public:
  // `startPush(n)`: send profile n to the mouse as an automatic switch, then
  // call pushFinished() (it may do so before returning). `userProfile` is
  // the profile the mouse runs when the follower starts.
  ProfileFollower(std::function<void(int profile)> startPush, int userProfile);

  // The rules in force; a malformed file's match nothing.
  void setRules(AppProfileRules rules);
  const AppProfileRules& rules() const { return rules_; }
  // The user's current profile (CurConfig): what the mouse runs when no rule
  // matches. Takes effect at the next change of the active window.
  void setUserProfile(int profile) { userProfile_ = profile; }
  int userProfile() const { return userProfile_; }

  // The active window is now `window` (nothing: no window is active).
  void activeWindowChanged(const std::optional<WindowClass>& window);
  // The push started last has ended.
  void pushFinished();
  // The user pushed `profile` themselves (apply): the mouse runs it now.
  void userApplied(int profile);

  // What the active window calls for.
  int target() const;
  // The program (as its rule names it) whose rule calls for target(); empty
  // when no rule matches and the user's profile is the target.
  std::string targetProgram() const;
  // The profile the mouse runs or is being sent (the last push started).
  int inForce() const { return lastPushed_; }
  bool pushing() const { return pushing_; }

 private:
  void pushIfNeeded(int profile);

  std::function<void(int)> startPush_;
  AppProfileRules rules_;
  std::optional<WindowClass> window_;
  int userProfile_;
  int lastPushed_;
  bool pushing_ = false;
  std::optional<int> waiting_;  // the latest target seen while a push ran
};

}  // namespace qk5

namespace qk5 {

struct AppSettings;

// The follower as the companion runs it: at each change of the active window
// the rules file (AppProfiles.ini beside config.ini) is read again when it
// changed, and the user's current profile is taken from config.ini's
// CurConfig (an automatic switch never writes it, an apply does), so an edit
// by qk5ctl, by the dialog or by hand counts from the next change on.
class FocusFollowing {
 public:
  // `report(message)`: a rules file read again and found malformed (or
  // unreadable); the rules are off until it is fixed.
  FocusFollowing(const AppSettings& app, std::function<void(int profile)> startPush,
                 std::function<void(const std::string& message)> report);

  void activeWindowChanged(const std::optional<WindowClass>& window);
  void pushFinished() { follower_.pushFinished(); }
  void userApplied(int profile) { follower_.userApplied(profile); }
  const ProfileFollower& follower() const { return follower_; }
  const std::filesystem::path& rulesFile() const { return cache_.file(); }

 private:
  const AppSettings& app_;
  AppProfilesCache cache_;
  std::optional<FileStamp> configStamp_;  // config.ini when CurConfig was last read
  std::function<void(const std::string&)> report_;
  ProfileFollower follower_;
};

}  // namespace qk5
