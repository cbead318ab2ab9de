// What both companions (the window and `qk5ctl run`) do the same way for the
// session bus: every request checked before it reaches them, the reload after
// another program changed the files, and the announcements of changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/device/companion_control.h"
#include "core/session/mouse_session.h"

namespace qk5 {

struct AppState;

inline constexpr int32_t kFirstCompanionProfile = 1;
inline constexpr int32_t kLastCompanionProfile = 5;

// Whether `profile` is one the companion can be asked to apply: one of the
// user's profiles 1..5 (as the window's profile buttons) that `configFile`
// holds. A BadArgument reply saying which and why otherwise, or File when the
// file cannot be read.
CompanionReply checkProfileRequest(const std::filesystem::path& configFile, int32_t profile);

// The companion's own control behind the checks: applyProfile reaches it
// only with a profile checkProfileRequest accepts.
class CheckedCompanion : public CompanionControl {
 public:
  explicit CheckedCompanion(CompanionControl& inner) : inner_(inner) {}
  CompanionStatus status() const override { return inner_.status(); }
  void applyProfile(int32_t profile, std::function<void(CompanionReply)> done) override;
  CompanionReply reload() override { return inner_.reload(); }
  CompanionReply showWindow() override { return inner_.showWindow(); }
  CompanionReply setShowChanges(bool on) override { return inner_.setShowChanges(on); }

 private:
  CompanionControl& inner_;
};

// What a reload read: the reply (File naming the file and the reason when
// something could not be read) and the macro files' reads.
struct CompanionReload {
  CompanionReply reply;
  MacroLoad macros;
};

// The reply to a push of `profile` that `sent` reports of a whole push
// reached: NoMouse naming the profile when not all went through.
CompanionReply pushReply(int32_t profile, int sent);

// Which CompanionChange bits differ between two statuses.
uint8_t companionChanges(const CompanionStatus& before, const CompanionStatus& after);

// Who else follows the status (the on-screen notices, the tray's tooltip):
// told of every change, with the status before it.
class CompanionWatcher {
 public:
  virtual ~CompanionWatcher() = default;
  virtual void statusChanged(const CompanionStatus& before, const CompanionStatus& now) = 0;
};

// Announces what changed since the last status it saw. The first status is
// the starting point and announces nothing.
class CompanionPublisher {
 public:
  void setSignals(CompanionSignals* announcer) { signals_ = announcer; }
  // Watchers are told in the order they were added; each must outlive the
  // publisher or never see another update.
  void addWatcher(CompanionWatcher* watcher) { watchers_.push_back(watcher); }
  void update(const CompanionStatus& now);

 private:
  CompanionSignals* signals_ = nullptr;
  std::vector<CompanionWatcher*> watchers_;
  std::optional<CompanionStatus> last_;
};

// Whether a companion that records into `companionConfig` serves a command
// that works on `config`: the same file, however it is named (links, ./ and
// ../). A file that cannot be examined is no match.
bool sameConfigFile(const std::filesystem::path& companionConfig,
                    const std::filesystem::path& config);

}  // namespace qk5
