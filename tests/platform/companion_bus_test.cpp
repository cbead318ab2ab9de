// The companion's session-bus service and qk5ctl's client against a private
// dbus-daemon standing in for the session bus: the reply to ApplyProfile
// waits for the push, faults travel as bus errors and back, changes are
// announced, and a second owner of the name is refused.
#include "platform/companion_bus.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "support/private_bus.h"

namespace qk5 {
namespace {

using namespace std::chrono_literals;

class FakeCompanion : public CompanionControl {
 public:
  CompanionStatus status() const override { return status_; }
  void applyProfile(int32_t profile, std::function<void(CompanionReply)> done) override {
    requested = profile;
    pending = std::move(done);
  }
  CompanionReply reload() override { return reloadReply; }
  CompanionReply showWindow() override { return showReply; }
  CompanionReply setShowChanges(bool on) override {
    if (!showChangesReply) return showChangesReply;
    status_.showChanges = on;
    return {};
  }

  CompanionStatus status_{.profile = 2,
                          .dpiLevel = 1,
                          .language = Language::Chinese,
                          .windowShown = true,
                          .configFile = "/home/u/.local/share/qk5mouse/config.ini"};
  int32_t requested = 0;
  std::function<void(CompanionReply)> pending;  // answered by the test
  CompanionReply reloadReply;
  CompanionReply showReply;
  CompanionReply showChangesReply;
};

class PrivateSessionBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.started()) GTEST_SKIP() << "dbus-daemon (package dbus) is missing";
    address_ = bus_.address();
    override_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
  }

  // Runs the service's part of the companion's event loop until `done` or
  // `time` passed.
  static void pump(CompanionService& service, std::chrono::milliseconds time,
                   const std::function<bool()>& done = {}) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end && !(done && done())) {
      pollfd fd{service.fd(), service.events(), 0};
      ::poll(&fd, 1, 10);
      service.process();
    }
  }

  // `call` on a client of its own thread (the companion's loop runs here).
  template <typename T>
  static T whilePumping(CompanionService& service, std::function<T()> call) {
    auto result = std::async(std::launch::async, std::move(call));
    pump(service, 10s, [&] { return result.wait_for(0ms) == std::future_status::ready; });
    return result.get();
  }

  test::PrivateBus bus_;
  std::string address_;
  std::optional<test::BusAddressOverride> override_;
};

TEST_F(PrivateSessionBus, WithoutACompanionThereIsNothingToAsk) {
  EXPECT_FALSE(CompanionClient::find());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_FALSE(CompanionClient::find());
  FakeCompanion companion;
  std::string why;
  EXPECT_FALSE(CompanionService::open(companion, &why));
  EXPECT_NE(why.find("no session bus"), std::string::npos) << why;
}

TEST_F(PrivateSessionBus, TheReplyToAnApplyWaitsForThePush) {
  FakeCompanion companion;
  auto service = CompanionService::open(companion);
  ASSERT_TRUE(service);
  auto call = std::async(std::launch::async, [] {
    auto client = CompanionClient::find();
    return client ? std::optional(client->applyProfile(4)) : std::nullopt;
  });
  pump(*service, 5s, [&] { return static_cast<bool>(companion.pending); });
  ASSERT_TRUE(companion.pending);
  EXPECT_EQ(companion.requested, 4);
  pump(*service, 200ms);
  EXPECT_EQ(call.wait_for(0ms), std::future_status::timeout) << "answered before the push";
  companion.pending({});
  pump(*service, 5s, [&] { return call.wait_for(0ms) == std::future_status::ready; });
  const auto answer = call.get();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->reached);
  EXPECT_TRUE(answer->reply) << answer->reply.message();
}

// Each fault reaches the client as the same fault with the same sentence, so
// qk5ctl exits as it would have on its own.
TEST_F(PrivateSessionBus, FaultsTravelAsBusErrorsAndBack) {
  FakeCompanion companion;
  auto service = CompanionService::open(companion);
  ASSERT_TRUE(service);
  for (const CompanionFault fault : {CompanionFault::BadArgument, CompanionFault::File,
                                     CompanionFault::NoMouse, CompanionFault::NoWindow}) {
    const std::string sentence = "fault " + std::to_string(static_cast<int>(fault));
    companion.reloadReply = CompanionReply::failed(fault, sentence);
    companion.showReply = CompanionReply::failed(fault, sentence + " (show)");
    const auto [reload, show] = whilePumping<std::pair<CompanionCall, CompanionCall>>(*service, [] {
      auto client = CompanionClient::find();
      if (!client) return std::pair<CompanionCall, CompanionCall>{};
      return std::pair{client->reload(), client->showWindow()};
    });
    EXPECT_TRUE(reload.reached);
    EXPECT_EQ(reload.reply.fault, fault);
    EXPECT_EQ(reload.reply.message(), sentence);
    EXPECT_EQ(show.reply.fault, fault);
    EXPECT_EQ(show.reply.message(), sentence + " (show)");
  }
  const auto config = whilePumping<std::optional<std::filesystem::path>>(*service, [] {
    auto client = CompanionClient::find();
    return client ? client->configFile().file : std::nullopt;
  });
  EXPECT_EQ(config, companion.status_.configFile);
}

// A D-Bus string must be UTF-8; a data folder's name need not be. The name
// travels escaped and comes back byte for byte, and the other properties
// stay readable with it.
TEST_F(PrivateSessionBus, AConfigFileNameThatIsNotUtf8RoundTrips) {
  FakeCompanion companion;
  for (const char* name : {"/home/u/caf\xe9/config.ini", "/home/u/back\\slash/config.ini",
                           "/home/u/\xff\xfe\\x41/config.ini"}) {
    companion.status_.configFile = name;
    auto service = CompanionService::open(companion);
    ASSERT_TRUE(service);
    const auto answer = whilePumping<CompanionClient::ConfigAnswer>(*service, [] {
      auto client = CompanionClient::find();
      return client ? client->configFile() : CompanionClient::ConfigAnswer{};
    });
    EXPECT_TRUE(answer.answered);
    ASSERT_TRUE(answer.file);
    EXPECT_EQ(answer.file->native(), std::string(name));
    const int all = whilePumping<int>(*service, [] {
      sd_bus* bus = nullptr;
      if (sd_bus_open_user(&bus) < 0) return -1;
      sd_bus_message* reply = nullptr;
      const int rc = sd_bus_call_method(bus, "io.github.qk5mouse", "/io/github/qk5mouse",
                                        "org.freedesktop.DBus.Properties", "GetAll", nullptr,
                                        &reply, "s", "io.github.qk5mouse.Companion1");
      sd_bus_message_unref(reply);
      sd_bus_flush_close_unref(bus);
      return rc;
    });
    EXPECT_GE(all, 0) << "GetAll answers with every property";
  }
}

TEST_F(PrivateSessionBus, ChangesAreAnnouncedAsSignalsAndPropertiesChanged) {
  FakeCompanion companion;
  auto service = CompanionService::open(companion);
  ASSERT_TRUE(service);
  sd_bus* listener = nullptr;
  ASSERT_GE(sd_bus_open_user(&listener), 0);
  ASSERT_GE(sd_bus_add_match(listener, nullptr, "type='signal',path='/io/github/qk5mouse'", nullptr,
                             nullptr),
            0);
  sd_bus_flush(listener);

  companion.status_.profile = 3;
  companion.status_.dpiLevel = 2;
  service->changed(companion.status_, kProfileChange | kDpiLevelChange);
  pump(*service, 50ms);

  std::vector<std::string> seen;
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (seen.size() < 3 && std::chrono::steady_clock::now() < end) {
    sd_bus_message* m = nullptr;
    if (sd_bus_process(listener, &m) > 0 && m) {
      if (sd_bus_message_is_signal(m, nullptr, nullptr) > 0) {
        const std::string member = sd_bus_message_get_member(m);
        if (member == "ProfileChanged" || member == "DpiLevelChanged") {
          int32_t value = -1;
          sd_bus_message_read(m, "i", &value);
          seen.push_back(member + " " + std::to_string(value));
        } else if (member == "PropertiesChanged") {
          const char* interface = nullptr;
          sd_bus_message_read(m, "s", &interface);
          std::string names;
          sd_bus_message_enter_container(m, 'a', "{sv}");
          while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* name = nullptr;
            sd_bus_message_read(m, "s", &name);
            names += std::string(" ") + name;
            sd_bus_message_skip(m, "v");
            sd_bus_message_exit_container(m);
          }
          seen.push_back(std::string(interface) + names);
        }
      }
      sd_bus_message_unref(m);
      continue;
    }
    sd_bus_wait(listener, 20000);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"io.github.qk5mouse.Companion1 Profile DpiLevel",
                                            "ProfileChanged 3", "DpiLevelChanged 2"}));
  sd_bus_flush_close_unref(listener);
}

// ShowChanges is read and written over the bus; a value the companion cannot
// save is refused with the File error and its sentence, and stays as it was.
TEST_F(PrivateSessionBus, ShowChangesIsAWritableProperty) {
  FakeCompanion companion;
  auto service = CompanionService::open(companion);
  ASSERT_TRUE(service);
  struct Step {
    bool set;
    CompanionReply reply;
    bool expected;  // the property afterwards
  };
  const Step steps[] = {
      {false, {}, false},
      {true, {}, true},
      {false, CompanionReply::failed(CompanionFault::File, "'/x/qk5mouse.conf' is read-only"),
       true},
  };
  for (const Step& step : steps) {
    companion.showChangesReply = step.reply;
    const auto [set, now] =
        whilePumping<std::pair<CompanionCall, std::optional<bool>>>(*service, [&step] {
          auto client = CompanionClient::find();
          if (!client) return std::pair<CompanionCall, std::optional<bool>>{};
          CompanionCall call = client->setShowChanges(step.set);
          return std::pair{call, client->showChanges()};
        });
    EXPECT_TRUE(set.reached);
    EXPECT_EQ(set.reply.fault, step.reply.fault);
    EXPECT_EQ(set.reply.message(), step.reply.message());
    EXPECT_EQ(now, std::optional(step.expected));
  }
}

// The window claims the name while it starts and serves once its companion
// is built: a call made in between waits, and is answered then.
TEST_F(PrivateSessionBus, ACallBeforeTheCompanionIsServedIsAnsweredOnceItIs) {
  std::unique_ptr<CompanionService> service = std::async(std::launch::async, [] {
                                                return CompanionService::claim();
                                              }).get();  // on a thread of its own, as the window
  ASSERT_TRUE(service);
  auto call = std::async(std::launch::async, [] {
    auto client = CompanionClient::find();
    return client ? std::optional(client->reload()) : std::nullopt;
  });
  EXPECT_EQ(call.wait_for(300ms), std::future_status::timeout) << "answered before serving";
  FakeCompanion companion;
  companion.reloadReply = CompanionReply::failed(CompanionFault::File, "served");
  ASSERT_TRUE(service->serve(companion));
  pump(*service, 10s, [&] { return call.wait_for(0ms) == std::future_status::ready; });
  const auto answer = call.get();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->reached);
  EXPECT_EQ(answer->reply.message(), "served");
}

// The single-instance lock keeps a second companion from starting; a
// stranger holding the name is not displaced, nor queued behind.
TEST_F(PrivateSessionBus, ASecondOwnerOfTheNameIsRefused) {
  FakeCompanion first, second;
  auto service = CompanionService::open(first);
  ASSERT_TRUE(service);
  std::string why;
  EXPECT_FALSE(CompanionService::open(second, &why));
  EXPECT_NE(why.find("another process owns it"), std::string::npos) << why;
}

}  // namespace
}  // namespace qk5

namespace qk5 {
namespace {

// ActiveProgramChanged as the KWin script and the GNOME Shell extension call
// it: the error name it ends with (empty: it was taken) and the error text.
struct ReportAnswer {
  std::string error;
  std::string message;
};

// `replyWanted` false: sent without asking for a reply, as a desktop may
// send its reports (nothing comes back; the answer is empty).
ReportAnswer reportProgram(const std::string& program, bool replyWanted = true) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return {"no bus", {}};
  sd_bus_message* call = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ReportAnswer answer;
  int rc = sd_bus_message_new_method_call(bus, &call, "io.github.qk5mouse", "/io/github/qk5mouse",
                                          "io.github.qk5mouse.Companion1", "ActiveProgramChanged");
  // sd-bus refuses to send a string with a NUL; the rest go as they are.
  if (rc >= 0) rc = sd_bus_message_append_basic(call, 's', program.c_str());
  if (rc >= 0 && !replyWanted) {
    rc = sd_bus_message_set_expect_reply(call, 0);
    if (rc >= 0) rc = sd_bus_send(bus, call, nullptr);
  } else if (rc >= 0) {
    rc = sd_bus_call(bus, call, 5'000'000, &error, nullptr);
  }
  if (rc < 0) answer = {error.name ? error.name : "failed", error.message ? error.message : ""};
  sd_bus_error_free(&error);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
  return answer;
}

TEST_F(PrivateSessionBus, TheDesktopsReportsReachTheSourceOnlyWhenShortAndPrintable) {
  FakeCompanion companion;
  auto service = CompanionService::open(companion);
  ASSERT_TRUE(service);
  // Before a source fed over the bus is in use, a report is refused (the
  // desktop's script or extension sees why), and nothing else happens.
  const ReportAnswer early =
      whilePumping<ReportAnswer>(*service, [] { return reportProgram("org.kde.dolphin"); });
  EXPECT_EQ(early.error, "io.github.qk5mouse.Error.NotFollowing") << early.message;
  // Also when the desktop asks for no reply: refused all the same.
  EXPECT_EQ(reportProgram("org.kde.dolphin", false).error, "");
  pump(*service, 300ms);
  EXPECT_EQ(
      whilePumping<ReportAnswer>(*service, [] { return reportProgram("org.kde.dolphin"); }).error,
      "io.github.qk5mouse.Error.NotFollowing");

  std::vector<std::string> heard;
  service->setActiveProgramHandler([&](std::string_view p) { heard.emplace_back(p); });
  struct Case {
    std::string program;
    std::string error;  // empty: taken, handed to the source
  } const cases[] = {
      {"org.kde.dolphin", ""},
      {"", ""},
      {std::string(255, 'a'), ""},
      {std::string(256, 'a'), "org.freedesktop.DBus.Error.InvalidArgs"},
      {"foot\nrm -rf ~", "org.freedesktop.DBus.Error.InvalidArgs"},
      {"\x1b]0;title\x07", "org.freedesktop.DBus.Error.InvalidArgs"},
      {std::string(100000, 'b'), "org.freedesktop.DBus.Error.InvalidArgs"},
  };
  std::vector<std::string> taken;
  for (const Case& c : cases) {
    const ReportAnswer answer =
        whilePumping<ReportAnswer>(*service, [&c] { return reportProgram(c.program); });
    EXPECT_EQ(answer.error, c.error) << c.program.size() << " bytes: " << answer.message;
    if (c.error.empty()) taken.push_back(c.program);
  }
  EXPECT_EQ(heard, taken) << "only the names taken reach the source";
  // Nothing but the profile in force may change through it: the companion's
  // own state was not asked to change.
  EXPECT_EQ(companion.requested, 0);
  EXPECT_FALSE(companion.pending);
}

}  // namespace
}  // namespace qk5
