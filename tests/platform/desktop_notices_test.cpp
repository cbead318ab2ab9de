// The on-screen notices against a private dbus-daemon standing in for the
// session bus, with a notification service (and KDE's on-screen display) of
// the test's own: what a Notify call carries, one notification replaced in
// place, quick changes gathered, and nothing shown, without waiting, when no
// service runs.
#include "platform/desktop_notices.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/private_bus.h"

namespace qk5 {
namespace {

using namespace std::chrono_literals;

// Shows notices through DesktopNotices on a private bus and checks what arrives at the other end.
// FakeDesktop answers Notify and showText on a thread of its own and records each call under a
// mutex. The test thread shows notices and pumps the client by hand, polling its descriptor and
// deadline and then processing, so replies are taken in there. The tests then compare copies of
// the recorded calls with the notices they showed. A FakeDesktop is built inside a test body, so
// it comes after the fixture's bus has started and is gone before that bus.
struct NotifyCall {
  std::string app, icon, summary, body;
  uint32_t replaces = 0;
  // The text starts with the D-Bus type letter, so a byte 50 ("y:50") and an int32 50 ("i:50") do
  // not compare as equal.
  std::map<std::string, std::string> hints;  // each value as text
  int32_t expire = 0;
};

// A service on its own connection and thread: org.freedesktop.Notifications
// (ids from 17 on, a replaced notification keeps its id) and, when asked,
// org.kde.plasmashell with or without /org/kde/osdService.
class FakeDesktop {
 public:
  // With None nobody owns the plasmashell name. With NameOnly the name has an owner but no object
  // behind it, so a showText call gets an error reply.
  enum class Osd { None, NameOnly, Present };

  FakeDesktop(const test::PrivateBus& bus, bool notifications, Osd osd) {
    if (notifications)
      notify_ = serve(bus, desktop_notices::kNotifyName, kNotifyVtable,
                      desktop_notices::kNotifyObject, desktop_notices::kNotifyInterface);
    if (osd == Osd::Present)
      osd_ = serve(bus, desktop_notices::kOsdName, kOsdVtable, desktop_notices::kOsdObject,
                   desktop_notices::kOsdInterface);
    else if (osd == Osd::NameOnly)
      osd_ = bus.connect(desktop_notices::kOsdName);
    // Started last, so run() finds both connection pointers settled. From here on that thread
    // alone processes the connections, since sd-bus connections may not be used by two threads at
    // once.
    thread_ = std::thread([this] { run(); });
  }
  // The join has to come before the connections are released, because run() uses them without a
  // lock. It takes about one poll timeout, 10 ms. Flushing sends replies still queued, and a null
  // connection is accepted.
  ~FakeDesktop() {
    stop_ = true;
    thread_.join();
    sd_bus_flush_close_unref(notify_);
    sd_bus_flush_close_unref(osd_);
  }

  // Hands out a copy made under the lock, so a test can keep reading it while the service thread
  // appends.
  std::vector<NotifyCall> calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> osdTexts() {
    const std::lock_guard lock(mutex_);
    return osdTexts_;
  }

 private:
  // Exports the object before it claims the name, so whoever sees the name finds the object too.
  // Passing `this` as userdata is how the static handlers reach the instance, and the null slot
  // ties the vtable to the connection's lifetime. A null result leaves that service out.
  sd_bus* serve(const test::PrivateBus& bus, const char* name, const sd_bus_vtable* vtable,
                const char* object, const char* interface) {
    sd_bus* connection = bus.connect();
    if (!connection) return nullptr;
    sd_bus_add_object_vtable(connection, nullptr, object, interface, vtable, this);
    sd_bus_request_name(connection, name, 0);
    return connection;
  }

  void run() {
    while (!stop_) {
      // Each connection is drained before the sleep below, because sd-bus may hold messages it has
      // already read from the socket, and poll would not report those.
      for (sd_bus* b : {notify_, osd_})
        if (b)
          while (sd_bus_process(b, nullptr) > 0) {
          }
      // A missing connection becomes descriptor -1, which poll ignores. The 10 ms limit bounds how
      // long a set stop_ goes unseen.
      pollfd fds[2] = {{notify_ ? sd_bus_get_fd(notify_) : -1, POLLIN, 0},
                       {osd_ ? sd_bus_get_fd(osd_) : -1, POLLIN, 0}};
      ::poll(fds, 2, 10);
    }
  }

  // Reads the arguments strictly in their order on the wire, as a message is read forward, and
  // answers with the notification's id. With replaces 0 the first call gets 17; a later call with
  // replaces 17 gets 17 again and leaves nextId_ at 18.
  static int notify(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<FakeDesktop*>(userdata);
    NotifyCall call;
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    sd_bus_message_read(m, "susss", &app, &call.replaces, &icon, &summary, &body);
    // The pointers read above point into the message, so the strings are copied while it is still
    // alive.
    call.app = app;
    call.icon = icon;
    call.summary = summary;
    call.body = body;
    // The actions are not recorded, but they have to be passed over to reach the hints.
    sd_bus_message_skip(m, "as");
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      char type = 0;
      const char* contents = nullptr;
      // A variant can be entered only with its inner type, so that is peeked first; for urgency it
      // is "y".
      sd_bus_message_peek_type(m, &type, &contents);
      sd_bus_message_enter_container(m, 'v', contents);
      std::string value;
      if (contents[0] == 's') {
        const char* s = nullptr;
        sd_bus_message_read(m, "s", &s);
        value = std::string("s:") + s;
      } else if (contents[0] == 'b') {
        // sd-bus writes a D-Bus boolean as an int, so a C++ bool would be too small to receive it.
        int b = 0;
        sd_bus_message_read(m, "b", &b);
        value = std::string("b:") + (b ? "true" : "false");
      } else if (contents[0] == 'y') {
        uint8_t y = 0;
        sd_bus_message_read(m, "y", &y);
        value = "y:" + std::to_string(y);
      } else if (contents[0] == 'i') {
        int32_t i = 0;
        sd_bus_message_read(m, "i", &i);
        value = "i:" + std::to_string(i);
      } else {
        // The value must be consumed even when its type is not handled, since a container can be
        // left only once it is read to its end.
        sd_bus_message_skip(m, contents);
        value = std::string("?") + contents;
      }
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
      call.hints[key] = value;
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_read(m, "i", &call.expire);
    uint32_t id = 0;
    {
      const std::lock_guard lock(self.mutex_);
      id = call.replaces != 0 ? call.replaces : self.nextId_++;
      self.calls_.push_back(std::move(call));
    }
    // The call is recorded before the reply leaves, so once the client knows its id, calls()
    // already holds the matching entry.
    return sd_bus_reply_method_return(m, "u", id);
  }

  static int showText(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<FakeDesktop*>(userdata);
    const char *icon = nullptr, *text = nullptr;
    sd_bus_message_read(m, "ss", &icon, &text);
    {
      const std::lock_guard lock(self.mutex_);
      self.osdTexts_.push_back(std::string(icon) + "|" + text);
    }
    return sd_bus_reply_method_return(m, "");
  }

  // sd-bus compares a call's signature with this one before it runs the handler, so notify() can
  // rely on the argument types.
  static constexpr sd_bus_vtable kNotifyVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  static constexpr sd_bus_vtable kOsdVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("showText", "ss", "", showText, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

  sd_bus* notify_ = nullptr;
  sd_bus* osd_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards calls_, osdTexts_ and nextId_ between the service thread and the test thread.
  std::mutex mutex_;
  std::vector<NotifyCall> calls_;
  std::vector<std::string> osdTexts_;
  uint32_t nextId_ = 17;
};

// `place` counts from 1 to 4, each level being worth 25 percent: dpiNotice(1600, 2) gives "1600
// DPI", "Level 2 of 4", the line "1600 DPI, level 2 of 4" and 50 percent.
ScreenNotice dpiNotice(int dpi, int place) {
  const std::string text = std::to_string(dpi) + " DPI";
  return ScreenNotice{.summary = text,
                      .body = "Level " + std::to_string(place) + " of 4",
                      .line = text + ", level " + std::to_string(place) + " of 4",
                      .percent = place * 25};
}

class DesktopNoticesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.started()) GTEST_SKIP() << "dbus-daemon (package dbus) is missing";
    // The override has to be in place before open(), which is to find the private bus through this
    // variable. After a skip neither member is set and the test body does not run.
    override_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    notices_ = DesktopNotices::open(
        {.applicationName = "qk5mouse", .desktopEntry = "qk5mouse", .icon = "qk5mouse"});
    ASSERT_TRUE(notices_);
  }

  // The host's loop: poll for the connection's events and deadline, then
  // process, until `done` or `time` passed.
  void pump(std::chrono::milliseconds time, const std::function<bool()>& done = {}) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end && !(done && done())) {
      pollfd fd{notices_->fd(), notices_->events(), 0};
      // No deadline (negative) or a distant one is cut to 10 ms: -1 and 250 both wait 10, while 3
      // waits 3. `done` often depends on the service thread, which need not wake this descriptor,
      // so it has to be asked again regularly.
      const int timeout = notices_->timeoutMs();
      ::poll(&fd, 1, timeout < 0 || timeout > 10 ? 10 : timeout);
      notices_->process();
    }
  }

  // Declared first and so destroyed last: the client goes before the environment is restored and
  // the bus ends.
  test::PrivateBus bus_;
  std::optional<test::BusAddressOverride> override_;
  std::unique_ptr<DesktopNotices> notices_;
};

TEST_F(DesktopNoticesTest, ANotificationCarriesTheHintsAndIsReplacedInPlace) {
  FakeDesktop desktop(bus_, true, FakeDesktop::Osd::None);
  notices_->show(dpiNotice(1600, 2));
  // The id turns nonzero when the reply has been processed, so the call is certain to be recorded
  // by then.
  pump(5s, [&] { return notices_->notificationId() != 0; });
  ASSERT_EQ(desktop.calls().size(), 1u);
  const NotifyCall first = desktop.calls()[0];
  EXPECT_EQ(first.app, "qk5mouse");
  EXPECT_EQ(first.icon, "qk5mouse");
  EXPECT_EQ(first.summary, "1600 DPI");
  EXPECT_EQ(first.body, "Level 2 of 4");
  EXPECT_EQ(first.replaces, 0u);
  EXPECT_EQ(first.expire, -1);
  // Comparing the whole map also catches a hint too many. The value 50 is level 2 times 25.
  EXPECT_EQ(first.hints, (std::map<std::string, std::string>{{"category", "s:device"},
                                                             {"desktop-entry", "s:qk5mouse"},
                                                             {"transient", "b:true"},
                                                             {"urgency", "y:0"},
                                                             {"value", "i:50"}}));
  EXPECT_EQ(notices_->notificationId(), 17u);

  // A notice without a level has no bar; the next ones replace the first.
  notices_->show(ScreenNotice{.summary = "Report rate 500 Hz", .line = "Report rate 500 Hz"});
  // Waiting for each call before the next show keeps the notices from being gathered into one.
  pump(5s, [&] { return desktop.calls().size() == 2; });
  notices_->show(dpiNotice(800, 1));
  pump(5s, [&] { return desktop.calls().size() == 3; });
  const auto calls = desktop.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].replaces, 17u);
  EXPECT_EQ(calls[1].hints.count("value"), 0u);
  EXPECT_EQ(calls[2].replaces, 17u);
  EXPECT_EQ(calls[2].hints.at("value"), "i:25");
}

// Ten quick presses: the notices gather, and the last one is what shows.
TEST_F(DesktopNoticesTest, QuickChangesGatherIntoTheLast) {
  FakeDesktop desktop(bus_, true, FakeDesktop::Osd::None);
  const int dpis[] = {400, 800, 1600, 3200, 400, 800, 1600, 3200, 400, 800};
  for (int i = 0; i < 10; ++i) {
    // The level runs in step with the DPI list; the last round, i = 9, shows 800 DPI at level 9 %
    // 4 + 1 = 2.
    notices_->show(dpiNotice(dpis[i], i % 4 + 1));
    pump(2ms);
  }
  // 800 DPI is also shown at i = 1 and i = 5, so the summary alone could match an earlier notice;
  // the negative timeout adds that nothing is waiting any more.
  pump(3s, [&] {
    const auto calls = desktop.calls();
    return !calls.empty() && calls.back().summary == "800 DPI" && notices_->timeoutMs() < 0;
  });
  // Leaves time for a surplus call to arrive before they are counted.
  pump(200ms);
  const auto calls = desktop.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_LE(calls.size(), 3u) << "each press sent on its own";
  EXPECT_EQ(calls.back().summary, "800 DPI");
  EXPECT_EQ(calls.back().body, "Level 2 of 4");
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].replaces, 17u);
}

// No notification service: nothing is shown and nothing waits for it; one
// that starts later shows the next notice.
TEST_F(DesktopNoticesTest, WithoutAServiceNothingShowsUntilOneStarts) {
  notices_->show(dpiNotice(1600, 2));
  pump(500ms);
  EXPECT_EQ(notices_->notificationId(), 0u);
  EXPECT_EQ(notices_->timeoutMs(), -1) << "a call still out, or a notice still waiting";

  FakeDesktop desktop(bus_, true, FakeDesktop::Osd::None);
  notices_->show(dpiNotice(3200, 3));
  pump(5s, [&] { return notices_->notificationId() != 0; });
  const auto calls = desktop.calls();
  // Exactly one call means the 1600 DPI notice was dropped, not kept until a service appeared.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].summary, "3200 DPI");
}

// KDE Plasma: its on-screen display where the object exists; a plasmashell
// without it gets notifications, the first notice included.
TEST_F(DesktopNoticesTest, PlasmasOnScreenDisplayWhereItExists) {
  {
    // The inner scope ends this desktop, and with it its bus names, before the second one claims
    // them.
    FakeDesktop desktop(bus_, true, FakeDesktop::Osd::Present);
    notices_->show(dpiNotice(1600, 2));
    pump(5s, [&] { return !desktop.osdTexts().empty(); });
    notices_->show(dpiNotice(800, 1));
    pump(5s, [&] { return desktop.osdTexts().size() == 2; });
    EXPECT_EQ(desktop.osdTexts(), (std::vector<std::string>{"qk5mouse|1600 DPI, level 2 of 4",
                                                            "qk5mouse|800 DPI, level 1 of 4"}));
    // The notification service is running too, so an empty list shows that the display was used
    // instead of it, not besides it.
    EXPECT_TRUE(desktop.calls().empty());
  }
  notices_ = DesktopNotices::open({.applicationName = "qk5mouse", .icon = "qk5mouse"});
  FakeDesktop desktop(bus_, true, FakeDesktop::Osd::NameOnly);
  notices_->show(dpiNotice(1600, 2));
  pump(5s, [&] { return notices_->notificationId() != 0; });
  ASSERT_EQ(desktop.calls().size(), 1u);
  EXPECT_EQ(desktop.calls()[0].summary, "1600 DPI");
}

TEST(DesktopNotices, WithoutASessionBusThereIsNothingToShowOn) {
  test::BusAddressOverride none("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  std::string why;
  // sd-bus connects lazily on some versions: either it says so now, or the
  // notices go nowhere without an error.
  auto notices = DesktopNotices::open({.applicationName = "qk5mouse"}, &why);
  if (!notices) {
    EXPECT_NE(why.find("no session bus"), std::string::npos) << why;
    return;
  }
  notices->show(dpiNotice(1600, 2));
  // Gives a connection that fails late about 100 ms, 20 rounds of 5 ms, to do so inside process().
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(5ms);
    notices->process();
  }
  EXPECT_EQ(notices->notificationId(), 0u);
}

}  // namespace
}  // namespace qk5
