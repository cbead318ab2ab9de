// The system-bus adapter against a private dbus-daemon standing in for the
// system bus (DBUS_SYSTEM_BUS_ADDRESS): the sleep watcher takes
// PrepareForSleep(false) from the owner of org.freedesktop.login1 only.
#include "platform/system_bus.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/system_settings.h"
#include "platform/thread_priority.h"
#include "support/private_bus.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

using namespace std::chrono_literals;

// A dbus-daemon of its own, made the system bus of this process for the test.
class PrivateSystemBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.started()) GTEST_SKIP() << "dbus-daemon (package dbus) is missing";
    address_ = bus_.address();
    override_.emplace("DBUS_SYSTEM_BUS_ADDRESS", address_);
  }

  // A client connection to the private bus; owns `name` when given.
  sd_bus* connect(const char* name = nullptr) { return bus_.connect(name); }

  static void emitPrepareForSleep(sd_bus* bus, bool sleeping) {
    ASSERT_GE(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 "PrepareForSleep", "b", sleeping ? 1 : 0),
              0);
    sd_bus_flush(bus);
  }

  // Runs the watcher's part of a poll loop for `time`.
  static void pump(SleepWatcher& watcher, std::chrono::milliseconds time,
                   const std::function<bool()>& done = {}) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end && !(done && done())) {
      pollfd fd{watcher.fd(), watcher.events(), 0};
      ::poll(&fd, 1, 20);
      watcher.dispatch();
    }
  }

  test::PrivateBus bus_;
  std::string address_;
  std::optional<test::BusAddressOverride> override_;
};

TEST_F(PrivateSystemBus, SleepWatcherTakesTheWakeUpFromTheLoginManagerOnly) {
  int resumes = 0;
  auto watcher = SleepWatcher::open([&] { ++resumes; });
  ASSERT_TRUE(watcher);
  sd_bus* logind = connect("org.freedesktop.login1");
  sd_bus* stranger = connect();
  ASSERT_TRUE(logind && stranger);
  pump(*watcher, 100ms);
  EXPECT_EQ(watcher->timeoutMs(), -1);  // once connected, nothing to wake up for while idle

  // Anyone may send a signal with that name; only logind's counts.
  emitPrepareForSleep(stranger, false);
  pump(*watcher, 200ms);
  EXPECT_EQ(resumes, 0);
  // Going to sleep pushes nothing; waking up pushes once.
  emitPrepareForSleep(logind, true);
  pump(*watcher, 200ms);
  EXPECT_EQ(resumes, 0);
  emitPrepareForSleep(logind, false);
  pump(*watcher, 2s, [&] { return resumes > 0; });
  pump(*watcher, 100ms);
  EXPECT_EQ(resumes, 1);

  sd_bus_flush_close_unref(stranger);
  sd_bus_flush_close_unref(logind);
}

// A wheel-lines change on KDE is written to kdeglobals and announced to the
// session's running KDE applications.
TEST_F(PrivateSystemBus, KdeWheelLinesAreAnnouncedOnTheSessionBus) {
  test::TempFolder config;
  const char* oldSession = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string restore = oldSession ? oldSession : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  sd_bus* listener = connect();
  ASSERT_TRUE(listener);
  ASSERT_GE(sd_bus_add_match(listener, nullptr,
                             "type='signal',interface='org.kde.KGlobalSettings',"
                             "member='notifyChange'",
                             nullptr, nullptr),
            0);
  sd_bus_flush(listener);

  KdeSystemSettings kde(config.path());
  EXPECT_TRUE(kde.setWheelScrollLines(7));
  EXPECT_EQ(kde.wheelScrollLines(), 7);

  int32_t type = -1;
  int32_t category = -1;
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (type < 0 && std::chrono::steady_clock::now() < end) {
    sd_bus_message* m = nullptr;
    if (sd_bus_process(listener, &m) > 0 && m) {
      if (sd_bus_message_is_signal(m, "org.kde.KGlobalSettings", "notifyChange"))
        sd_bus_message_read(m, "ii", &type, &category);
      sd_bus_message_unref(m);
      continue;
    }
    sd_bus_wait(listener, 20000);
  }
  EXPECT_EQ(type, 3);      // SettingsChanged
  EXPECT_EQ(category, 0);  // SETTINGS_MOUSE
  sd_bus_flush_close_unref(listener);
  if (restore.empty()) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
  }
}

TEST_F(PrivateSystemBus, WithoutABusThereIsNoWatcherAndNoRealtimeKit) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qk5-no-bus", 1);
  EXPECT_FALSE(SleepWatcher::open([] {}));
  const RealtimeKitAnswer answer = rtkitMakeThreadRealtime(gettid(), 1);
  EXPECT_FALSE(answer.granted);
  EXPECT_NE(answer.detail.find("no system bus"), std::string::npos) << answer.detail;
}

TEST_F(PrivateSystemBus, RealtimeKitAbsentFromTheBusIsNamedInTheAnswer) {
  // The bus is there, the service is not.
  const RealtimeKitAnswer answer = rtkitMakeThreadRealtime(gettid(), 1);
  EXPECT_FALSE(answer.granted);
  EXPECT_NE(answer.detail.find("RealtimeKit"), std::string::npos) << answer.detail;
}

TEST(ThreadPriority, DescriptionNamesWhatWasGranted) {
  struct Case {
    PriorityGrant grant;
    const char* text;
  };
  const Case cases[] = {
      {{PriorityKind::kRealTime, 1, ""}, "real-time (SCHED_FIFO 1)"},
      {{PriorityKind::kRealtimeKit, 1, ""}, "real-time through RealtimeKit (SCHED_RR 1)"},
      {{PriorityKind::kNice, -15, "SCHED_FIFO refused (Operation not permitted), no system bus"},
       "highest normal priority (nice -15); SCHED_FIFO refused (Operation not permitted), no "
       "system bus"},
      {{PriorityKind::kNormal, 0, ""}, "normal priority (nice 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describePriority(c.grant), c.text);
}

TEST(ThreadPriority, PressPathThreadsShareOneCpu) {
  const int cpu = pressPathCpu();
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one CPU only";
  ASSERT_GE(cpu, 0);
  EXPECT_TRUE(CPU_ISSET(cpu, &allowed));
  LinuxThreadPriority priority;
  int seen[2] = {-1, -1};
  for (int& where : seen) {
    std::thread([&] {
      priority.raiseCurrentThread();
      cpu_set_t mine;
      sched_getaffinity(0, sizeof mine, &mine);
      where = CPU_COUNT(&mine) == 1 && CPU_ISSET(cpu, &mine) ? cpu : -1;
    }).join();
  }
  EXPECT_EQ(seen[0], cpu);
  EXPECT_EQ(seen[1], cpu);
}

}  // namespace
}  // namespace qk5
