/*
 * Vets requests to apply a profile against the config file, words the reply to a finished push,
 * and turns successive statuses into announcements. A request that fails the check is answered at
 * once through its callback and goes no further; one that passes is handed to the wrapped control
 * together with that callback. The publisher keeps the last status it was given, so each update is
 * compared with the one before it.
 */
#include "core/session/companion.h"

#include <string>
#include <system_error>
#include <utility>

#include "core/base/text.h"
#include "core/base/trace.h"
#include "core/config/ini_file.h"
#include "core/config/profile.h"
#include "core/device/settings_push.h"
#include "core/macro/macro_file.h"
#include "core/session/app_state.h"
#include "core/session/commands.h"

namespace qk5 {

CompanionReply checkProfileRequest(const std::filesystem::path& configFile, int32_t profile) {
  if (profile < kFirstCompanionProfile || profile > kLastCompanionProfile)
    return CompanionReply::failed(
        CompanionFault::BadArgument,
        std::to_string(profile) + " is not a profile to apply: give one of your profiles " +
            std::to_string(kFirstCompanionProfile) + ".." + std::to_string(kLastCompanionProfile));
  // The lock covers only the read; the checks below work on the loaded document and need no lock.
  auto lock = ini::lock();
  const IniDocument config = IniDocument::load(configFile);
  lock.unlock();
  if (config.failed()) return CompanionReply::failed(CompanionFault::File, config.problem());
  const std::u16string section = profileSectionName(profile, false, Language::Chinese);
  if (!holdsProfile(config, section))
    return CompanionReply::failed(CompanionFault::BadArgument,
                                  "'" + configFile.string() + "' has no [" + utf16ToUtf8(section) +
                                      "] section, so there is no profile " +
                                      std::to_string(profile) + " to apply");
  return {};
}

void CheckedCompanion::applyProfile(int32_t profile, std::function<void(CompanionReply)> done) {
  // The config path is taken from the status at each request. On refusal `done` runs before this
  // call returns, so a caller must be ready for its callback at once.
  CompanionReply checked = checkProfileRequest(inner_.status().configFile, profile);
  if (!checked) {
    trace("companion: apply %d refused: %s", profile, checked.message().c_str());
    done(std::move(checked));
    return;
  }
  inner_.applyProfile(profile, std::move(done));
}

CompanionReply pushReply(int32_t profile, int sent) {
  if (sent == kPushReportCount) return {};
  return CompanionReply::failed(CompanionFault::NoMouse,
                                "profile " + std::to_string(profile) +
                                    " did not reach the mouse: " + std::to_string(sent) + " of " +
                                    std::to_string(kPushReportCount) +
                                    " reports went through (unplugged, or not responding)");
}

uint8_t companionChanges(const CompanionStatus& before, const CompanionStatus& after) {
  // When the profile and the DPI level both differ, the result is kProfileChange |
  // kDpiLevelChange; statuses that differ in none of these six fields give 0.
  uint8_t changes = 0;
  if (before.profile != after.profile) changes |= kProfileChange;
  if (before.userProfile != after.userProfile) changes |= kUserProfileChange;
  if (before.dpiLevel != after.dpiLevel) changes |= kDpiLevelChange;
  if (before.language != after.language) changes |= kLanguageChange;
  if (before.windowShown != after.windowShown) changes |= kWindowShownChange;
  if (before.showChanges != after.showChanges) changes |= kShowChangesChange;
  return changes;
}

void CompanionPublisher::update(const CompanionStatus& now) {
  if (!last_) {
    last_ = now;
    return;
  }
  if (*last_ == now) return;
  // last_ is replaced before anyone is told, so an update made from inside a callback is compared
  // with the new status.
  const CompanionStatus before = std::exchange(*last_, now);
  const uint8_t changes = companionChanges(before, now);
  if (changes != 0 && signals_) signals_->changed(now, changes);
  // Watchers are told even when the mask is 0, since they compare the two statuses themselves.
  for (CompanionWatcher* watcher : watchers_) watcher->statusChanged(before, now);
}

bool sameConfigFile(const std::filesystem::path& companionConfig,
                    const std::filesystem::path& config) {
  // With an error_code, a path that cannot be examined sets `error` instead of throwing.
  std::error_code error;
  const bool same = std::filesystem::equivalent(companionConfig, config, error);
  return !error && same;
}

}  // namespace qk5
