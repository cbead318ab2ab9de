// The running companion on a private session bus: qk5mouse under Xvfb, or
// qk5ctl run, against the simulated mouse. qk5ctl goes through it, so one
// program drives the mouse; gdbus plays the script or launcher that calls it.
#include <gtest/gtest.h>
#include <signal.h>
#include <systemd/sd-bus.h>

#include <string>

#include "core/device/settings_push.h"
#include "session_bus.h"
#include "window_fixture.h"

namespace qk5 {
namespace {

constexpr const char* kName = "io.github.qk5mouse";
constexpr const char* kObject = "/io/github/qk5mouse";
constexpr const char* kInterface = "io.github.qk5mouse.Companion1";

// kConfig and a profile 3 of its own: LED mode 4 and fire time 100 tell its
// push apart from profile 1's.
const std::string kThreeProfiles =
    std::string(kConfig) +
    "\r\n[Config3]\r\nK0=1\r\nK1=2\r\nK2=3\r\nK3=4\r\nK4=5\r\nK5=6\r\nDPI_LEVEL=2\r\n"
    "WHEEL_STATUS=0\r\nMACRO_MODE2=0\r\nDPI_SET0=1\r\nDPI_SET_EN0=1\r\nDPI_SET1=3\r\n"
    "DPI_SET_EN1=1\r\nDPI_SET2=6\r\nDPI_SET_EN2=1\r\nDPI_SET3=9\r\nDPI_SET_EN3=1\r\n"
    "LED_STATUS=4\r\nDPI_SPEED=5\r\nWHEEL_SPEED=2\r\nUSB_SPEED=0\r\nFIRE_TIME=100\r\n";
constexpr const char* kFireTime100 = "07 12 00 64 00 00 00 00";
constexpr const char* kFireTime300 = "07 12 01 2c 00 00 00 00";

class CompanionE2e : public WindowE2e {
 protected:
  void SetUp() override {
    if (!test::onPath("dbus-daemon") || !test::onPath("gdbus") || !test::onPath("dbus-send"))
      GTEST_SKIP() << "companion tests need dbus-daemon (dbus) and gdbus (libglib2.0-bin)";
    bus_ = std::make_unique<test::PrivateSessionBus>();
    if (!bus_->started()) GTEST_SKIP() << "dbus-daemon could not be started";
    WindowE2e::SetUp();
    writeConfig(kThreeProfiles);
  }
  void TearDown() override {
    if (run_) run_->signal(SIGTERM), run_->wait(10s);
    run_.reset();
    WindowE2e::TearDown();
    bus_.reset();
  }

  std::map<std::string, std::string> busEnv(std::map<std::string, std::string> extra = {}) {
    extra["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    extra["QK5MOUSE_TRACE"] = "1";
    return env(extra);
  }
  void startWindowOnBus() {
    window_ = std::make_unique<test::Process>(
        std::vector<std::string>{kWindow},
        busEnv({{"DISPLAY", x_->display()}, {"HOME", dir_.string()}}), dir_ / "window");
    ASSERT_TRUE(window_->started());
  }
  void startRunOnBus() {
    run_ = std::make_unique<test::Process>(std::vector<std::string>{kCtl, "run"}, busEnv(),
                                           dir_ / "run");
    ASSERT_TRUE(run_->started());
    ASSERT_TRUE(waitReports(kPushReportCount)) << run_->err();
  }
  std::string companionErr() { return run_ ? run_->err() : window_ ? window_->err() : ""; }

  test::RunResult ctlOnBus(std::vector<std::string> args,
                           std::map<std::string, std::string> extra = {}) {
    args.insert(args.begin(), kCtl);
    return test::runProgram(args, busEnv(std::move(extra)),
                            dir_ / ("busctl" + std::to_string(runs_++)));
  }
  test::RunResult gdbus(std::vector<std::string> args) {
    return bus_->gdbus(args, dir_ / ("gdbus" + std::to_string(runs_++)));
  }
  test::RunResult callMethod(const std::string& method, std::vector<std::string> args = {}) {
    std::vector<std::string> all = {
        "call", "--session", "-d", kName,
        "-o",   kObject,     "-m", std::string(kInterface) + "." + method};
    all.insert(all.end(), args.begin(), args.end());
    return gdbus(all);
  }
  // A property as gdbus prints it: "(<3>,)".
  std::string property(const std::string& name) {
    const auto r = gdbus({"call", "--session", "-d", kName, "-o", kObject, "-m",
                          "org.freedesktop.DBus.Properties.Get", kInterface, name});
    return r.code == 0 ? r.out.substr(0, r.out.find('\n')) : "error: " + r.err;
  }
  // Whether a process owns the name, waiting up to 20 s for it.
  bool nameOwned() {
    for (int i = 0; i < 200; ++i) {
      const auto r =
          gdbus({"call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                 "-m", "org.freedesktop.DBus.NameHasOwner", kName});
      if (r.out.find("true") != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  std::unique_ptr<test::PrivateSessionBus> bus_;
  std::unique_ptr<test::Process> run_;
};

// The case: with the window running, `qk5ctl apply 3` went to the
// mouse itself, found it taken (exit 3) and left the window showing the old
// profile.
TEST_F(CompanionE2e, ApplyWithTheWindowRunningIsOnePushByTheWindow) {
  startWindowOnBus();
  mainWindow();
  ASSERT_TRUE(nameOwned()) << window_->err();
  EXPECT_EQ(property("Profile"), "(<1>,)");
  const std::size_t before = features().size();

  const auto applied = ctlOnBus({"apply", "3"});
  EXPECT_EQ(applied.code, 0) << applied.err << window_->err();
  // The reply waited for the push: it is on the wire once qk5ctl ends.
  const auto sent = reportsAfter(before);
  EXPECT_EQ(sent.size(), static_cast<std::size_t>(kPushReportCount)) << window_->err();
  EXPECT_TRUE(contains(sent, kFireTime100));
  EXPECT_NE(configText().find("CurConfig=3"), std::string::npos) << configText();
  EXPECT_EQ(property("Profile"), "(<3>,)");
  EXPECT_EQ(property("DpiLevel"), "(<2>,)");
  EXPECT_EQ(property("WindowShown"), "(<true>,)");
  EXPECT_EQ(property("Language"), "(<'en'>,)");
  // Nothing more follows: exactly one push.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(features().size(), before + kPushReportCount);
}

// `qk5ctl profile set` writes config.ini and has the window read it again:
// the window's own Apply then sends the new value, not the one it had read
// at start.
TEST_F(CompanionE2e, ProfileSetIsReadByTheWindowBeforeItsNextApply) {
  startWindowOnBus();
  Geometry w = mainWindow();
  ASSERT_TRUE(nameOwned()) << window_->err();
  const auto set = ctlOnBus({"profile", "set", "1", "FIRE_TIME=100"});
  ASSERT_EQ(set.code, 0) << set.err;
  const std::size_t before = features().size();
  EXPECT_EQ(before, static_cast<std::size_t>(kPushReportCount)) << "profile set pushed";
  clickMain(w, el::main::kApplyButton);
  ASSERT_TRUE(waitReports(before + kPushReportCount)) << window_->err();
  const auto sent = reportsAfter(before);
  EXPECT_TRUE(contains(sent, kFireTime100)) << window_->err();
  EXPECT_FALSE(contains(sent, kFireTime300));
}

// Requests naming no profile the companion can apply get a bus error that
// says why, and change nothing: nothing sent, config.ini as it was.
TEST_F(CompanionE2e, BadApplyArgumentsGetAnErrorAndChangeNothing) {
  startWindowOnBus();
  mainWindow();
  ASSERT_TRUE(nameOwned()) << window_->err();
  const std::size_t before = features().size();
  const std::string config = configText();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  for (const Case& c :
       {Case{{"9"}, "9 is not a profile to apply"}, Case{{"0"}, "0 is not a profile to apply"},
        Case{{"6"}, "6 is not a profile to apply"}, Case{{"4"}, "no [Config4] section"}}) {
    const auto r = callMethod("ApplyProfile", c.args);
    EXPECT_NE(r.code, 0) << c.args[0];
    EXPECT_NE(r.err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // An argument of another type (gdbus would refuse to send it).
  const auto typed = test::runProgram(
      {"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=" + std::string(kName), kObject,
       std::string(kInterface) + ".ApplyProfile", "string:3"},
      {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}}, dir_ / "dbus-send");
  EXPECT_NE(typed.code, 0);
  EXPECT_NE(typed.err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos)
      << typed.err;
  // qk5ctl checks the same before it asks: exit 1 or 2 as without a companion.
  EXPECT_EQ(ctlOnBus({"apply", "9"}).code, 1);
  EXPECT_EQ(ctlOnBus({"apply", "4"}).code, 2);
  EXPECT_EQ(ctlOnBus({"apply", "6"}).code, 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(features().size(), before);
  EXPECT_EQ(configText(), config);
  EXPECT_EQ(property("Profile"), "(<1>,)");
}

TEST_F(CompanionE2e, QkctlRunIsTheCompanionWithoutAWindow) {
  startRunOnBus();
  ASSERT_TRUE(nameOwned()) << run_->err();
  EXPECT_EQ(property("WindowShown"), "(<false>,)");
  const std::size_t before = features().size();

  const auto applied = ctlOnBus({"apply", "3"});
  EXPECT_EQ(applied.code, 0) << applied.err << run_->err();
  EXPECT_EQ(reportsAfter(before).size(), static_cast<std::size_t>(kPushReportCount));
  EXPECT_NE(configText().find("CurConfig=3"), std::string::npos) << configText();
  EXPECT_EQ(property("Profile"), "(<3>,)");

  const auto set = ctlOnBus({"profile", "set", "3", "FIRE_TIME=200"});
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_NE(run_->err().find("companion: profile 3 and the macros read again"), std::string::npos)
      << run_->err();

  const auto shown = callMethod("ShowWindow");
  EXPECT_NE(shown.code, 0);
  EXPECT_NE(shown.err.find("io.github.qk5mouse.Error.NoWindow"), std::string::npos) << shown.err;
  EXPECT_EQ(features().size(), before + kPushReportCount);
}

// A config file other than the companion's is none of its business: qk5ctl
// works on it alone, as without a companion.
TEST_F(CompanionE2e, AnotherConfigFileIsNotTheCompanions) {
  startRunOnBus();
  ASSERT_TRUE(nameOwned()) << run_->err();
  const fs::path other = dir_ / "other.ini";
  std::ofstream(other, std::ios::binary) << kThreeProfiles;
  const auto set = ctlOnBus({"profile", "set", "3", "FIRE_TIME=200", "--config", other.string()});
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(run_->err().find("read again"), std::string::npos) << run_->err();
  EXPECT_NE(readFile(other).find("FIRE_TIME=200"), std::string::npos);
}

}  // namespace
}  // namespace qk5

namespace qk5 {
namespace {

// Five profiles told apart by button 4, the first DPI step, the LED mode,
// the fire time and the report rate.
std::string fiveProfiles() {
  std::string text = "[Init]\r\nCurConfig=1\r\nVER_SEL=1\r\n";
  for (int n = 1; n <= 5; ++n)
    text += "[Config" + std::to_string(n) +
            "]\r\nK0=1\r\nK1=2\r\nK2=3\r\nK3=" + std::to_string(3 + n) +
            "\r\nK4=5\r\nK5=6\r\nDPI_LEVEL=0\r\nWHEEL_STATUS=0\r\n" +
            "MACRO_MODE2=0\r\nDPI_SET0=" + std::to_string(n) + "\r\nDPI_SET_EN0=1\r\n" +
            "DPI_SET1=8\r\nDPI_SET_EN1=1\r\nDPI_SET2=9\r\nDPI_SET_EN2=0\r\nDPI_SET3=10\r\n" +
            "DPI_SET_EN3=0\r\nLED_STATUS=" + std::to_string(n % 4) +
            "\r\nDPI_SPEED=5\r\nWHEEL_SPEED=2\r\nUSB_SPEED=" + std::to_string(n % 4) +
            "\r\nFIRE_TIME=" + std::to_string(20 * n) + "\r\n";
  return text;
}

// The text of section [name] as the file holds it.
std::string sectionText(const std::string& config, const std::string& name) {
  const std::size_t at = config.find("[" + name + "]");
  if (at == std::string::npos) return {};
  std::string text = config.substr(at, config.find("\r\n[", at + 1) - at);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// `count` ApplyProfile calls sent at once on one connection, the profile
// cycling 1..5; the replies that were not errors.
int floodOfApplies(const std::string& address, int count) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return -1;
  sd_bus_set_address(bus, address.c_str());
  sd_bus_set_bus_client(bus, 1);
  if (sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return -1;
  }
  struct Tally {
    int answered = 0, ok = 0;
  } tally;
  const auto replied = [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* t = static_cast<Tally*>(userdata);
    ++t->answered;
    if (!sd_bus_message_is_method_error(reply, nullptr)) ++t->ok;
    return 0;
  };
  for (int i = 0; i < count; ++i)
    sd_bus_call_method_async(bus, nullptr, kName, kObject, kInterface, "ApplyProfile", replied,
                             &tally, "i", i % 5 + 1);
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (tally.answered < count && std::chrono::steady_clock::now() < deadline) {
    if (sd_bus_process(bus, nullptr) > 0) continue;
    sd_bus_wait(bus, 100'000);
  }
  sd_bus_flush_close_unref(bus);
  return tally.answered == count ? tally.ok : -1;
}

class CompanionUnderPressure : public CompanionE2e, public ::testing::WithParamInterface<bool> {
 protected:
  void startCompanion() {
    if (GetParam()) {
      startRunOnBus();
    } else {
      startWindowOnBus();
      mainWindow();
      ASSERT_TRUE(waitReports(kPushReportCount)) << window_->err();
    }
    ASSERT_TRUE(nameOwned()) << companionErr();
  }
};

// Many programs asking at once: every stored profile stays byte for byte,
// the last request wins, and the mouse only ever gets whole profiles.
TEST_P(CompanionUnderPressure, AFloodOfAppliesKeepsEveryStoredProfile) {
  writeConfig(fiveProfiles());
  startCompanion();
  const std::string before = configText();
  EXPECT_EQ(floodOfApplies(bus_->address(), 300), 300) << companionErr();
  const std::string after = configText();
  for (int n = 1; n <= 5; ++n) {
    const std::string name = "Config" + std::to_string(n);
    EXPECT_EQ(sectionText(after, name), sectionText(before, name)) << name;
  }
  EXPECT_NE(after.find("CurConfig=5"), std::string::npos) << after;
  std::string six = sectionText(after, "Config6");
  six.replace(0, 9, "[Config5]");
  EXPECT_EQ(six, sectionText(before, "Config5")) << "Config6 is profile 5";
  EXPECT_EQ(features().size() % kPushReportCount, 0u) << "whole pushes only";
  EXPECT_EQ(property("Profile"), "(<5>,)");
  EXPECT_EQ(property("UserProfile"), "(<5>,)");
}

// A reload of a config.ini that cannot be used is refused, naming the file,
// and changes nothing: the next apply still sends what the file held.
TEST_P(CompanionUnderPressure, AReloadOfAMissingOrGarbledFileIsRefused) {
  startCompanion();
  const std::string config = configText();
  const std::size_t sent = features().size();
  for (const std::string& garbage : {std::string(), std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11),
                                     std::string("just some notes\nnothing else\n")}) {
    if (garbage.empty())
      fs::remove(dir_ / "config.ini");
    else
      writeConfig(garbage);
    const auto r = callMethod("Reload");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("io.github.qk5mouse.Error.File"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("config.ini"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing changed"), std::string::npos) << r.err;
  }
  writeConfig(config);
  EXPECT_EQ(features().size(), sent);
  EXPECT_EQ(property("Profile"), "(<1>,)");
}

// A companion that does not answer (stopped here) is never bypassed: qk5ctl
// names it, sends nothing and writes nothing.
TEST_P(CompanionUnderPressure, QkctlNeitherPushesNorWritesBesideACompanionThatDoesNotAnswer) {
  startCompanion();
  test::Process& companion = GetParam() ? *run_ : *window_;
  const std::string config = configText();
  const std::size_t sent = features().size();
  companion.signal(SIGSTOP);
  // qk5ctl waits 10 s for an answer; 2 s are as good a test.
  const auto applied = ctlOnBus({"apply", "1"}, {{"QK5MOUSE_BUS_TIMEOUT_MS", "2000"}});
  const auto set =
      ctlOnBus({"profile", "set", "1", "FIRE_TIME=99"}, {{"QK5MOUSE_BUS_TIMEOUT_MS", "2000"}});
  companion.signal(SIGCONT);
  const std::string pid = "(pid " + std::to_string(companion.pid()) + ") does not answer";
  EXPECT_EQ(applied.code, 3);
  EXPECT_NE(applied.err.find(pid), std::string::npos) << applied.err;
  EXPECT_EQ(set.code, 3);
  EXPECT_NE(set.err.find(pid), std::string::npos) << set.err;
  EXPECT_EQ(features().size(), sent) << "nothing sent";
  EXPECT_EQ(configText(), config) << "nothing written";
}

// An apply through the companion that does not reach the whole mouse
// leaves CurConfig and Config6 as they were, as qk5ctl alone does.
TEST_P(CompanionUnderPressure, AnApplyCutShortRecordsNothing) {
  startCompanion();
  const std::string config = configText();
  ASSERT_EQ(ctl({"slow", "100"}).code, 0);
  test::Process applying({kCtl, "apply", "3"}, busEnv(), dir_ / "apply3");
  ASSERT_TRUE(waitReports(kPushReportCount + 5));
  ASSERT_EQ(ctl({"unplug"}).code, 0);
  EXPECT_EQ(applying.wait(30s), 3) << applying.err();
  EXPECT_EQ(configText(), config);
}

INSTANTIATE_TEST_SUITE_P(Companions, CompanionUnderPressure, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "QkctlRun" : "Window"; });

}  // namespace
}  // namespace qk5
