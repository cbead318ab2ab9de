// The D-Bus system bus, for the two services `qk5ctl run` and the worker
// threads use without Qt: RealtimeKit (org.freedesktop.RealtimeKit1), which
// grants real-time scheduling to threads of unprivileged users, and
// systemd-logind's PrepareForSleep signal, after which the mouse may have
// lost its configuration. sd-bus; the bus address comes from
// DBUS_SYSTEM_BUS_ADDRESS when set. A missing bus or service is not an
// error: the callers carry on without it (traced).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/bus_connection.h"

typedef struct sd_bus_message sd_bus_message;

namespace qk5 {

namespace rtkit {
inline constexpr const char* kService = "org.freedesktop.RealtimeKit1";
inline constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
inline constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";
}  // namespace rtkit

struct RealtimeKitAnswer {
  bool granted = false;
  std::string detail;  // why not, for the trace and `qk5ctl devices`
};

// Asks RealtimeKit to run thread `tid` of this process under SCHED_RR at
// `priority` (capped at the service's MaxRealtimePriority). RealtimeKit only
// grants it to a process whose RLIMIT_RTTIME is at most its RTTimeUSecMax,
// so that limit is lowered to it first when needed.
RealtimeKitAnswer rtkitMakeThreadRealtime(pid_t tid, uint32_t priority);

// Asks RealtimeKit for the nice level `nice` (raised to the service's
// MinNiceLevel when lower) for thread `tid`; `granted` tells the level set
// through `niceSet`.
RealtimeKitAnswer rtkitMakeThreadHighPriority(pid_t tid, int nice, int* niceSet);

// Tells the running KDE applications of this session that the mouse settings
// (kdeglobals WheelScrollLines among them) changed, as KDE's own settings
// module does: the signal org.kde.KGlobalSettings.notifyChange(SettingsChanged,
// SETTINGS_MOUSE) on the session bus. False when there is no session bus.
bool announceKdeMouseSettings();

// Calls `resumed` after the computer wakes from sleep: systemd-logind's
// PrepareForSleep(false), accepted only from the current owner of
// org.freedesktop.login1. For a poll() loop: watch fd() for events(), and
// call dispatch() when it is ready; dispatch() never blocks for long.
class SleepWatcher : public BusConnection {
 public:
  // Null (traced) when the system bus cannot be reached.
  static std::unique_ptr<SleepWatcher> open(std::function<void()> resumed);

  void dispatch() { processMessages("sleep: system bus"); }

 private:
  explicit SleepWatcher(std::function<void()> resumed) : resumed_(std::move(resumed)) {}
  friend struct SleepSignal;  // the sd-bus callback
  void onSignal(sd_bus_message* message);
  bool fromLogind(sd_bus_message* message);

  std::function<void()> resumed_;
};

}  // namespace qk5
