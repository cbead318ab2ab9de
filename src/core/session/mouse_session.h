// The driver's life in one object: the start-up order (the listener and
// player threads, the settings and current profile, the macros, the
// enumeration, the 5 ms wait, the first push), the push on apply and on
// resume, the removal of the mouse, and the shutdown sequence. `qk5ctl run`,
// `qk5ctl apply` and the window all drive the mouse through it; the window
// runs its own start-up steps (layouts, window shape, menus) between these.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "core/config/ini_file.h"
#include "core/config/profile.h"
#include "core/device/device_link.h"
#include "core/device/feature_report.h"
#include "core/device/hid_bus.h"
#include "core/device/input_listener.h"
#include "core/device/macro_player.h"
#include "core/device/play_requests.h"
#include "core/device/settings_push.h"
#include "core/macro/macro_file.h"
#include "core/session/push_worker.h"

namespace qk5 {

class ChangeSink;
struct AppState;

struct MouseSessionPorts {
  HidBus* bus = nullptr;  // required
  SystemSettings* system = nullptr;
  PointerMover* pointer = nullptr;
  ProgramLauncher* launcher = nullptr;
  ThreadPriority* priority = nullptr;  // the listener's and the player's
  Clock* clock = &steadyClock();
  ChangeSink* sink = nullptr;  // told when the settings shown have changed
};

// What reading the two macro files found, with the paths read.
struct MacroLoad {
  std::filesystem::path userPath;
  MacroFileRead user;
  std::filesystem::path constPath;
  MacroFileRead constant;
};

// The window waits this long between finding the mouse and the first push.
inline constexpr auto kFirstPushDelay = std::chrono::milliseconds(5);

class MouseSession {
 public:
  // The removal handler and the ports are fixed before startThreads().
  MouseSession(AppState& state, MouseSessionPorts ports);
  // Stops the threads and closes the link without the shutdown sequence:
  // `qk5ctl apply` leaves the mouse as it configured it.
  ~MouseSession() = default;
  MouseSession(const MouseSession&) = delete;
  MouseSession& operator=(const MouseSession&) = delete;

  // Start-up steps, in the order a host calls them.
  // Clears the play flags, then starts the listener and the player threads.
  void startThreads();
  // The application settings of `configFile` (the program folder is its
  // folder), then profile `profile` (default: CurConfig) into the settings,
  // from one read. A missing or unreadable file changes nothing and says why:
  // the caller must not push then (zeros would turn every button off). A
  // CurConfig naming a profile the file lacks starts on profile 1; the result
  // says so, and the host tells the user (missingCurrentNotice).
  SettingsLoad loadSettings(const std::filesystem::path& configFile,
                            std::optional<int> profile = {});
  // The user macros of the language, then the constant macros.
  MacroLoad loadMacros();
  // The enumeration; true when both vendor interfaces are open.
  bool connect();
  // Waits kFirstPushDelay, then pushes.
  void pushAfterConnect();

  // The whole configuration to the mouse (apply, reset, profile switch).
  // Pushes never overlap: one from another thread waits for the running one.
  PushResult push(PushPolicy policy = PushPolicy::RecordFirst);
  // A push of a snapshot taken by the owner of the profile in force (the
  // push worker's jobs).
  PushResult push(PushJob& job);

  // Called once when the mouse goes away: on the host's main thread when the
  // bus's change dispatch reports the removal, or on the listener thread when
  // a read finds the node gone. Post it to the main thread and shut down there.
  // Set it before startThreads().
  void setRemovalHandler(std::function<void()> handler);

  // Stops the player (it releases every key and button it holds), then runs
  // the shutdown sequence (tray icon, host-exit report, pointer speed 10, end
  // of the program), so the host-exit report is the last the mouse receives;
  // then stops the listener and closes the link. Runs once; later calls do
  // nothing.
  void shutdown(const ShutdownHooks& hooks = {});
  bool isShutDown() const { return shutDown_; }

  DeviceLink& link() { return link_; }
  FeatureReport& reports() { return reports_; }
  const PlayRequests& requests() const { return requests_; }

 private:
  void removed();

  AppState& state_;
  MouseSessionPorts ports_;
  DeviceLink link_;
  FeatureReport reports_;
  PlayRequests requests_;
  InputListener listener_;
  MacroPlayer player_;
  std::function<void()> removalHandler_;
  std::atomic<bool> removalReported_{false};
  std::mutex pushMutex_;
  bool shutDown_ = false;
};

}  // namespace qk5
