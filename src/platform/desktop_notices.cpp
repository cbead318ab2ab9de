/*
 * Puts notices on the desktop through asynchronous session-bus calls, with at most one call out at
 * a time. show() stores the newest notice and a deadline; the host waits no longer than
 * timeoutMs() and calls process(), and sendDue() sends once the deadline has passed and no reply
 * is pending. The on-screen display is tried first, and the first failure there switches this
 * object to notifications for the rest of its life. A non-null call_ marks the call that is out,
 * and answered() clears it before the next one may go.
 */
#include "platform/desktop_notices.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "core/base/trace.h"

namespace qk5 {

using namespace desktop_notices;

namespace {

// Monotonic, so a change of the system clock neither delays nor hurries a waiting notice.
uint64_t nowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// One a{sv} entry.
template <typename T>
int appendHint(sd_bus_message* m, const char* key, const char* type, T value) {
  // Each step runs only while rc is not negative, so the first error reaches the caller, which
  // then drops the half-built message. T must match `type` once passed as a variable argument: a
  // uint8_t for "y" and an int for "b" both arrive as int.
  int rc = sd_bus_message_open_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv");
  if (rc >= 0) rc = sd_bus_message_append(m, "s", key);
  if (rc >= 0) rc = sd_bus_message_open_container(m, SD_BUS_TYPE_VARIANT, type);
  if (rc >= 0) rc = sd_bus_message_append(m, type, value);
  if (rc >= 0) rc = sd_bus_message_close_container(m);
  if (rc >= 0) rc = sd_bus_message_close_container(m);
  return rc;
}

}  // namespace

// The replies, on the host's thread inside process().
struct DesktopNoticeReplies {
  static int notification(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    static_cast<DesktopNotices*>(userdata)->answered(reply, false);
    return 1;
  }
  static int osd(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    static_cast<DesktopNotices*>(userdata)->answered(reply, true);
    return 1;
  }
};

std::unique_ptr<DesktopNotices> DesktopNotices::open(DesktopIdentity identity, std::string* why) {
  std::unique_ptr<DesktopNotices> notices(new DesktopNotices(std::move(identity)));
  if (const int rc = sd_bus_open_user(&notices->bus_); rc < 0) {
    notices->bus_ = nullptr;
    const std::string reason = std::string("no session bus (") + std::strerror(-rc) + ")";
    trace("notices: %s; nothing is shown on screen", reason.c_str());
    if (why) *why = reason;
    return nullptr;
  }
  return notices;
}

DesktopNotices::~DesktopNotices() {
  // No reply may reach an object that is gone.
  sd_bus_slot_unref(call_);
}

void DesktopNotices::show(const ScreenNotice& notice) {
  // A newer notice replaces the waiting one and restarts the gathering time: with no call out,
  // notices at 0, 30 and 60 ms lead to one call, for the third, at 100 ms.
  waiting_ = notice;
  dueUs_ = nowUs() + static_cast<uint64_t>(kGatherMs) * 1000u;
  wake();
}

void DesktopNotices::process() {
  processMessages("notices");
  sendDue();
}

int DesktopNotices::timeoutMs() const {
  int timeout = BusConnection::timeoutMs();
  // While a call is out the waiting notice sets no deadline, because answered() sends it when the
  // reply or the call's timeout arrives.
  if (waiting_ && !call_) {
    const uint64_t now = nowUs();
    // Rounded up, so 1 us left gives 1 ms; a 0 would make the host spin until the notice is due.
    const int due = dueUs_ <= now ? 0 : static_cast<int>((dueUs_ - now + 999) / 1000);
    // A negative bus timeout means no deadline, so it must not take part in the minimum.
    timeout = timeout < 0 ? due : std::min(timeout, due);
  }
  return timeout;
}

void DesktopNotices::wake() {
  if (wakeUp_) wakeUp_();
}

void DesktopNotices::sendDue() {
  if (!waiting_ || call_ || nowUs() < dueUs_) return;
  const ScreenNotice notice = std::move(*waiting_);
  // Moving out of an optional leaves it engaged; without the reset the same notice would count as
  // waiting again.
  waiting_.reset();
  const bool sent = osd_ != Osd::Absent ? sendOsd(notice) : sendNotification(notice);
  if (sent) outstanding_ = notice;
  wake();
}

bool DesktopNotices::sendOsd(const ScreenNotice& notice) {
  sd_bus_message* m = nullptr;
  int rc =
      sd_bus_message_new_method_call(bus_, &m, kOsdName, kOsdObject, kOsdInterface, "showText");
  // Plasma's shell runs or it does not: nothing is started for it.
  if (rc >= 0) rc = sd_bus_message_set_auto_start(m, 0);
  // Icon first, then the text, as showText takes them.
  if (rc >= 0) rc = sd_bus_message_append(m, "ss", identity_.icon.c_str(), notice.line.c_str());
  if (rc >= 0)
    rc = sd_bus_call_async(bus_, &call_, m, DesktopNoticeReplies::osd, this, kCallTimeoutUs);
  sd_bus_message_unref(m);
  if (rc < 0) {
    trace("notices: on-screen display not asked (%s)", std::strerror(-rc));
    osd_ = Osd::Absent;
    return sendNotification(notice);
  }
  return true;
}

bool DesktopNotices::sendNotification(const ScreenNotice& notice) {
  sd_bus_message* m = nullptr;
  int rc = sd_bus_message_new_method_call(bus_, &m, kNotifyName, kNotifyObject, kNotifyInterface,
                                          "Notify");
  if (rc >= 0)
    rc = sd_bus_message_append(m, "susss", identity_.applicationName.c_str(), id_,
                               identity_.icon.c_str(), notice.summary.c_str(), notice.body.c_str());
  if (rc >= 0) rc = sd_bus_message_append(m, "as", 0);
  if (rc >= 0) rc = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
  // Shown briefly, not kept in the history, never asking for attention.
  if (rc >= 0) rc = appendHint(m, "transient", "b", 1);
  if (rc >= 0) rc = appendHint(m, "urgency", "y", uint8_t{0});
  if (rc >= 0) rc = appendHint(m, "category", "s", "device");
  if (rc >= 0) rc = appendHint(m, "desktop-entry", "s", identity_.desktopEntry.c_str());
  // A negative percent means the notice has no level to show, so the hint is left out.
  if (rc >= 0 && notice.percent >= 0)
    rc = appendHint(m, "value", "i", static_cast<int32_t>(notice.percent));
  if (rc >= 0) rc = sd_bus_message_close_container(m);
  // An expiry of -1 leaves the display time to the notification service.
  if (rc >= 0) rc = sd_bus_message_append(m, "i", int32_t{-1});
  if (rc >= 0)
    rc = sd_bus_call_async(bus_, &call_, m, DesktopNoticeReplies::notification, this,
                           kCallTimeoutUs);
  sd_bus_message_unref(m);
  if (rc < 0) {
    trace("notices: notification not sent (%s)", std::strerror(-rc));
    return false;
  }
  return true;
}

void DesktopNotices::answered(sd_bus_message* reply, bool osd) {
  // Released first, since the sends below store their own slot in call_ and sendDue() does nothing
  // while it is set.
  sd_bus_slot_unref(call_);
  call_ = nullptr;
  std::optional<ScreenNotice> notice = std::move(outstanding_);
  outstanding_.reset();
  // A call that times out also arrives here as an error, so a display silent for 3 s counts as
  // absent.
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    trace("notices: %s: %s", osd ? "no on-screen display" : "no notification shown",
          error->message ? error->message : (error->name ? error->name : "error"));
    // Not Plasma (or its shell has no such object): notifications from now
    // on, starting with this notice unless a newer one waits.
    if (osd) {
      osd_ = Osd::Absent;
      // A successful resend sets call_ again, so the sendDue() below returns at once.
      if (notice && !waiting_ && sendNotification(*notice)) outstanding_ = std::move(notice);
    }
  } else if (osd) {
    osd_ = Osd::Present;
  } else {
    uint32_t id = 0;
    // A reply without a usable id keeps the old one.
    if (sd_bus_message_read(reply, "u", &id) >= 0 && id != 0) id_ = id;
    trace("notices: notification %u shown", id_);
  }
  sendDue();
  wake();
}

}  // namespace qk5
