// Applying the whole configuration at once (the settings push) and the
// shutdown sequence that tells the mouse the host is leaving.
#pragma once

#include <functional>

namespace qk5 {

class ChangeSink;
class FeatureReport;
class SystemSettings;
struct AppSettings;
struct MouseSettings;

// Saves CurConfig, section Config6 and, at the end, the current profile's
// section of `app`'s config file; sends the button map (six reports), the
// wheel status, the four DPI levels and the LED mode; tells the sink (when
// given) that the settings changed; sets the pointer speed and wheel lines
// when they can be read; sends the fire time and the report rate. Rebuilds
// the derived fields of `settings`. Without a mouse every step still runs;
// nothing is sent.
void pushSettings(FeatureReport& reports, MouseSettings& settings, const AppSettings& app,
                  SystemSettings* system, ChangeSink* sink = nullptr);

struct ShutdownHooks {
  std::function<void()> removeTrayIcon;  // step 1
  std::function<void()> endProgram;      // step 4: destroy the window / leave the run loop
};

// Removes the tray icon, sends the host-exit report, sets the pointer speed
// to 10 (when it can be read) and ends the program, in this order.
void shutdownDriver(FeatureReport& reports, SystemSettings* system, const ShutdownHooks& hooks);

}  // namespace qk5
