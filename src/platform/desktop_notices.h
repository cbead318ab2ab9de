// The on-screen notices of the companion, sent over the session bus:
// org.freedesktop.Notifications (one notification, replaced in place, with
// the hints a desktop uses to show it briefly and quietly), or KDE Plasma's
// on-screen display (org.kde.plasmashell /org/kde/osdService showText) where
// that object exists. Every call is asynchronous and driven from the host's
// event loop; nothing here blocks, and a bus without a notification service
// shows nothing (traced). All calls on one thread, the host's.
//
// Quick changes are gathered: a notice waits kGatherMs before it goes, and
// while a call is out only the newest notice waits, so ten quick presses of
// the DPI button send a few calls, each replacing the one shown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/device/notice_sender.h"
#include "platform/bus_connection.h"

typedef struct sd_bus_message sd_bus_message;

namespace qk5 {

namespace desktop_notices {
inline constexpr const char* kNotifyName = "org.freedesktop.Notifications";
inline constexpr const char* kNotifyObject = "/org/freedesktop/Notifications";
inline constexpr const char* kNotifyInterface = "org.freedesktop.Notifications";
inline constexpr const char* kOsdName = "org.kde.plasmashell";
inline constexpr const char* kOsdObject = "/org/kde/osdService";
inline constexpr const char* kOsdInterface = "org.kde.osdService";
inline constexpr int kGatherMs = 40;
// A notification service that has not answered by then is taken as absent
// for that call.
inline constexpr uint64_t kCallTimeoutUs = 3'000'000;
}  // namespace desktop_notices

struct DesktopIdentity {
  std::string applicationName{};  // app_name
  std::string desktopEntry{};     // the desktop-entry hint: the .desktop file's name
  std::string icon{};             // an icon name of the theme, or an absolute file
};

class DesktopNotices : public NoticeSender, public BusConnection {
 public:
  // Null when there is no session bus (`why` says so).
  static std::unique_ptr<DesktopNotices> open(DesktopIdentity identity, std::string* why = nullptr);
  ~DesktopNotices();

  // NoticeSender: keeps the notice to send once kGatherMs have passed, then
  // calls the wake-up so the host waits no longer than timeoutMs().
  void show(const ScreenNotice& notice) override;

  // Handles what arrived and sends a notice whose time has come; never blocks.
  void process();
  // The host's timer: the bus's own deadline or the waiting notice's.
  int timeoutMs() const;
  // Called after show() and whenever output waits (the host re-reads
  // events() and timeoutMs()).
  void setWakeUp(std::function<void()> wakeUp) { wakeUp_ = std::move(wakeUp); }

  // The id the notification service gave the notification shown (0: none).
  uint32_t notificationId() const { return id_; }

 private:
  explicit DesktopNotices(DesktopIdentity identity) : identity_(std::move(identity)) {}
  friend struct DesktopNoticeReplies;
  void sendDue();
  bool sendOsd(const ScreenNotice& notice);
  bool sendNotification(const ScreenNotice& notice);
  void answered(sd_bus_message* reply, bool osd);
  void wake();

  enum class Osd : uint8_t { Unknown, Present, Absent };

  DesktopIdentity identity_;
  std::optional<ScreenNotice> waiting_;
  uint64_t dueUs_ = 0;
  std::optional<ScreenNotice> outstanding_;  // the notice of the call that is out
  sd_bus_slot* call_ = nullptr;
  uint32_t id_ = 0;
  Osd osd_ = Osd::Unknown;
  std::function<void()> wakeUp_;
};

}  // namespace qk5
