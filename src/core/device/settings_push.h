// Applying the whole configuration at once (the settings push) and the
// shutdown sequence that tells the mouse the host is leaving.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/config/ini_file.h"

namespace qk5 {

class ChangeSink;
class FeatureReport;
class SystemSettings;
struct AppSettings;
struct MouseSettings;

// The reports of one push: six button maps, the wheel status, four DPI
// levels, the LED mode, the fire time and the report rate.
inline constexpr int kPushReportCount = 14;

// When a push records what it sends (CurConfig, Config6 and the current
// profile, in one replace of config.ini), and what it does with a report the
// mouse does not take.
enum class PushPolicy {
  // The window's: the record first, then every step, whatever the mouse
  // takes; a report that fails is lost silently.
  RecordFirst,
  // qk5ctl's: the reports first, stopping at the first one the mouse does not
  // take (the rest would only wait for it too), and the record only once all
  // went through, so config.ini never claims a profile the mouse does not
  // run.
  RecordWhenSent,
  // An automatic switch (the profile of the program in front): every step
  // as the window's, nothing recorded, so config.ini keeps the user's own
  // choice.
  NoRecord,
};

// What a push did.
struct PushResult {
  int sent = 0;    // reports the mouse took
  int failed = 0;  // reports it did not take
  // The record in config.ini; none when it was not attempted (RecordWhenSent
  // after a failed report).
  std::optional<Result> recorded;
  bool allSent() const { return sent == kPushReportCount; }
};

// The fields of `settings` a push derives from the user's (the cycle
// buttons, the DPI codes, the LED mode sent), as the push sets them.
void deriveSentFields(MouseSettings& settings);

// Records CurConfig, section Config6 and the current profile's section of
// `app`'s config file (when the policy says); sends the button map (six
// reports), the wheel status, the four DPI levels and the LED mode; tells the
// sink (when given) that the settings changed; sets the pointer speed and
// wheel lines when they can be read; sends the fire time and the report rate.
// Rebuilds the derived fields of `settings`. Without a mouse every step of
// RecordFirst still runs; nothing is sent.
PushResult pushSettings(FeatureReport& reports, MouseSettings& settings, const AppSettings& app,
                        SystemSettings* system, ChangeSink* sink = nullptr,
                        PushPolicy policy = PushPolicy::RecordFirst);

// Where a push records and under which profile number: fixed when the push is
// asked for, so a push on a worker thread never reads what the owner of the
// settings changes meanwhile.
struct PushTarget {
  std::filesystem::path configFile;
  int32_t profile = 0;
};
// The same push of `settings` (a snapshot the caller owns) recorded into
// `target`.
PushResult pushSettings(FeatureReport& reports, MouseSettings& settings, const PushTarget& target,
                        SystemSettings* system, ChangeSink* sink = nullptr,
                        PushPolicy policy = PushPolicy::RecordFirst);

struct ShutdownHooks {
  std::function<void()> removeTrayIcon;  // step 1
  std::function<void()> endProgram;      // step 4: destroy the window / leave the run loop
};

// Removes the tray icon, sends the host-exit report, sets the pointer speed
// to 10 (when it can be read) and ends the program, in this order.
void runShutdownSequence(FeatureReport& reports, SystemSettings* system,
                         const ShutdownHooks& hooks);

}  // namespace qk5
