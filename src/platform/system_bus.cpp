/*
 * Exchanges short messages with services over D-Bus through sd-bus. The two RealtimeKit requests
 * and the KDE announcement each open a connection, use it and drop it before returning, with
 * BusRef and ErrorRef cleaning up on every return path. The RealtimeKit requests first read the
 * service's limit, fit the wish to it, and only then ask; a failure leaves granted false and the
 * reason in detail. SleepWatcher instead keeps its connection, and each sleep signal goes from
 * SleepSignal::handler to onSignal, which checks the sender before it runs the callback.
 */
#include "platform/system_bus.h"

#include <poll.h>
#include <sys/resource.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/base/trace.h"

namespace qk5 {
namespace {

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindObject = "/org/freedesktop/login1";
constexpr const char* kLogindInterface = "org.freedesktop.login1.Manager";
constexpr const char* kPrepareForSleep = "PrepareForSleep";

constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusObject = "/org/freedesktop/DBus";
constexpr const char* kBusInterface = "org.freedesktop.DBus";

// A system bus connection of its own for one short exchange: sd-bus objects
// belong to one thread, and the callers are worker threads.
struct BusRef {
  sd_bus* bus = nullptr;
  // The flush matters for signals: sending may only queue them, and closing without it could lose
  // the message. A null bus is accepted, so a failed open needs no special case.
  ~BusRef() { sd_bus_flush_close_unref(bus); }
};

struct ErrorRef {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ErrorRef() { sd_bus_error_free(&error); }
  // Prefers the message that came with the D-Bus error. Failures without one leave only the
  // negative errno that sd-bus returns, hence the sign change.
  std::string text(int rc) const {
    if (error.message) return error.message;
    return std::strerror(-rc);
  }
};

// Returns an empty string on success and the reason otherwise; callers store it as their detail
// and test it for emptiness.
std::string openSystemBus(BusRef& ref) {
  const int rc = sd_bus_open_system(&ref.bus);
  if (rc < 0) return std::string("no system bus (") + std::strerror(-rc) + ")";
  return {};
}

}  // namespace

bool announceKdeMouseSettings() {
  BusRef ref;
  if (const int rc = sd_bus_open_user(&ref.bus); rc < 0) {
    trace("settings: no session bus to announce the KDE change (%s)", std::strerror(-rc));
    return false;
  }
  // KGlobalSettings::ChangeType SettingsChanged and SettingsCategory SETTINGS_MOUSE.
  constexpr int32_t kSettingsChanged = 3;
  constexpr int32_t kSettingsMouse = 0;
  const int rc = sd_bus_emit_signal(ref.bus, "/KGlobalSettings", "org.kde.KGlobalSettings",
                                    "notifyChange", "ii", kSettingsChanged, kSettingsMouse);
  if (rc < 0) trace("settings: KDE change not announced (%s)", std::strerror(-rc));
  // True means that the signal was handed to the bus, not that an application received it, since
  // signals have no reply.
  return rc >= 0;
}

namespace {

// T must fit the D-Bus type code, because sd-bus writes through an untyped pointer: 'x' needs an
// int64_t and 'i' an int32_t. On failure the value is not to be used and why holds the reason.
template <typename T>
bool rtkitProperty(sd_bus* bus, const char* name, char type, T* value, std::string* why) {
  ErrorRef error;
  const int rc = sd_bus_get_property_trivial(bus, rtkit::kService, rtkit::kObject,
                                             rtkit::kInterface, name, &error.error, type, value);
  if (rc < 0) {
    *why = std::string("RealtimeKit: ") + error.text(rc);
    return false;
  }
  return true;
}

}  // namespace

RealtimeKitAnswer rtkitMakeThreadRealtime(pid_t tid, uint32_t priority) {
  RealtimeKitAnswer answer;
  BusRef ref;
  answer.detail = openSystemBus(ref);
  if (!answer.detail.empty()) return answer;

  int64_t rttimeMax = 0;
  int32_t maxPriority = 0;
  if (!rtkitProperty(ref.bus, "RTTimeUSecMax", 'x', &rttimeMax, &answer.detail) ||
      !rtkitProperty(ref.bus, "MaxRealtimePriority", 'i', &maxPriority, &answer.detail))
    return answer;
  if (maxPriority < 1 || rttimeMax <= 0) {
    answer.detail = "RealtimeKit grants no real-time priority here";
    return answer;
  }
  // A wish for 50 where the service allows 20 asks for 20. The cast is harmless because
  // maxPriority is at least 1 here.
  priority = std::min<uint32_t>(priority, static_cast<uint32_t>(maxPriority));

  // A real-time thread that never blocks could lock up the machine;
  // RealtimeKit only helps processes bounded by RLIMIT_RTTIME (CPU time
  // without blocking). The listener and the player block between every
  // report, so the bound never bites.
  rlimit limit{};
  // An unreadable limit counts as unlimited, so the code below lowers it.
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) limit = {RLIM_INFINITY, RLIM_INFINITY};
  const rlim_t bound = static_cast<rlim_t>(rttimeMax);
  // With a bound of 200000, an unlimited process gets 200000 for both limits, while one with
  // 100000 soft and 150000 hard is left alone. The limit covers the whole process, and an
  // unprivileged process cannot raise its hard limit again.
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > bound || limit.rlim_cur > bound) {
    const rlimit lowered{std::min(limit.rlim_cur, bound), std::min(limit.rlim_max, bound)};
    if (setrlimit(RLIMIT_RTTIME, &lowered) != 0) {
      answer.detail = std::string("cannot set RLIMIT_RTTIME: ") + std::strerror(errno);
      return answer;
    }
  }

  ErrorRef error;
  // The arguments are variadic, so their types must match the signature exactly: "t" takes 64 bits
  // and "u" takes 32. The limit above has to be in place before this call.
  const int rc = sd_bus_call_method(ref.bus, rtkit::kService, rtkit::kObject, rtkit::kInterface,
                                    "MakeThreadRealtime", &error.error, nullptr, "tu",
                                    static_cast<uint64_t>(tid), priority);
  if (rc < 0) {
    answer.detail = std::string("RealtimeKit refused: ") + error.text(rc);
    return answer;
  }
  answer.granted = true;
  return answer;
}

RealtimeKitAnswer rtkitMakeThreadHighPriority(pid_t tid, int nice, int* niceSet) {
  RealtimeKitAnswer answer;
  BusRef ref;
  answer.detail = openSystemBus(ref);
  if (!answer.detail.empty()) return answer;
  int32_t minNice = 0;
  if (!rtkitProperty(ref.bus, "MinNiceLevel", 'i', &minNice, &answer.detail)) return answer;
  // Lower nice values mean higher priority, so the service's minimum is a floor: a wish of -19
  // with a minimum of -15 becomes -15.
  nice = std::max(nice, static_cast<int>(minNice));
  // Zero is the normal level, so a result of zero or more would gain nothing and is not requested.
  if (nice >= 0) {
    answer.detail = "RealtimeKit grants no higher priority here";
    return answer;
  }
  ErrorRef error;
  const int rc = sd_bus_call_method(ref.bus, rtkit::kService, rtkit::kObject, rtkit::kInterface,
                                    "MakeThreadHighPriority", &error.error, nullptr, "ti",
                                    static_cast<uint64_t>(tid), static_cast<int32_t>(nice));
  if (rc < 0) {
    answer.detail = std::string("RealtimeKit refused: ") + error.text(rc);
    return answer;
  }
  answer.granted = true;
  // Reports the level after the floor was applied, which may differ from the one asked for. It is
  // written only on success, and the caller may pass null.
  if (niceSet) *niceSet = nice;
  return answer;
}

// ---------------------------------------------------------------------------

struct SleepSignal {
  static int handler(sd_bus_message* message, void* watcher, sd_bus_error*) {
    // The pointer is the one given to sd_bus_match_signal in open, so the watcher must stay at
    // that address while the match exists. Moving the unique_ptr does not move the object.
    static_cast<SleepWatcher*>(watcher)->onSignal(message);
    return 0;
  }
};

std::unique_ptr<SleepWatcher> SleepWatcher::open(std::function<void()> resumed) {
  std::unique_ptr<SleepWatcher> watcher(new SleepWatcher(std::move(resumed)));
  int rc = sd_bus_open_system(&watcher->bus_);
  if (rc < 0) {
    trace("sleep: no system bus (%s); no push after sleep", std::strerror(-rc));
    watcher->bus_ = nullptr;
    return nullptr;
  }
  // The bus routes only logind's signal here; fromLogind() checks the
  // sender again, so a signal from anyone else never triggers a push.
  rc =
      sd_bus_match_signal(watcher->bus_, &watcher->slot_, kLogindService, kLogindObject,
                          kLogindInterface, kPrepareForSleep, &SleepSignal::handler, watcher.get());
  if (rc < 0) {
    trace("sleep: cannot watch %s (%s)", kPrepareForSleep, std::strerror(-rc));
    return nullptr;
  }
  trace("sleep: watching %s on the system bus", kPrepareForSleep);
  return watcher;
}

// A message carries its sender's unique connection name, not the well-known service name. The bus
// is therefore asked who owns the service name now, and the two unique names are compared. Any
// failure counts as a mismatch.
bool SleepWatcher::fromLogind(sd_bus_message* message) {
  const char* sender = sd_bus_message_get_sender(message);
  if (!sender) return false;
  ErrorRef error;
  sd_bus_message* reply = nullptr;
  const int rc = sd_bus_call_method(bus_, kBusService, kBusObject, kBusInterface, "GetNameOwner",
                                    &error.error, &reply, "s", kLogindService);
  if (rc < 0) return false;
  const char* owner = nullptr;
  // owner points into reply, so the comparison has to finish before reply is released.
  const bool same =
      sd_bus_message_read(reply, "s", &owner) >= 0 && owner && std::strcmp(owner, sender) == 0;
  sd_bus_message_unref(reply);
  return same;
}

void SleepWatcher::onSignal(sd_bus_message* message) {
  // sd-bus stores a D-Bus boolean in an int; a bool here would be too small for the write.
  int sleeping = 0;
  if (sd_bus_message_read(message, "b", &sleeping) < 0) return;
  if (!fromLogind(message)) {
    trace("sleep: %s from %s ignored: not the login manager", kPrepareForSleep,
          sd_bus_message_get_sender(message) ? sd_bus_message_get_sender(message) : "?");
    return;
  }
  trace("sleep: the computer %s", sleeping ? "goes to sleep" : "woke up");
  // The signal comes with true before sleep and false after waking, and only the second one runs
  // the callback. An empty function is skipped, as calling it would throw.
  if (!sleeping && resumed_) resumed_();
}

}  // namespace qk5
