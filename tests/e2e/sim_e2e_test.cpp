// qk5ctl against the simulated mouse: what reaches the mouse, byte for byte
// and in order, for apply and for a macro played by run; how run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/config/ini_file.h"
#include "core/macro/macro_file.h"
#include "core/macro/macro_record.h"
#include "core/macro/macro_store.h"
#include "process.h"
#include "sim_fixture.h"

namespace qk5 {
namespace {

// What a push of profile 2 of kConfig puts on the wire.
const std::vector<std::string> kProfile2Reports = {
    "07 10 01 06 00 00 00 00", "07 10 02 0a 00 00 00 00", "07 10 03 00 00 00 00 00",
    "07 10 05 00 00 00 00 00", "07 10 04 0d 00 00 00 00", "07 10 06 00 00 00 00 00",
    "07 11 01 00 00 00 00 00", "07 09 42 18 0d 00 00 00", "07 09 42 f9 0d 00 00 00",
    "07 09 42 da 0d 00 00 00", "07 09 42 5b 0d 00 00 00", "07 13 7f 17 0d 00 00 00",
    "07 12 00 00 00 00 00 00", "07 0a 00 00 00 00 00 00"};

const fs::path kShippedConfig = fs::path(QK5_SOURCE_DIR) / "data" / "config.ini";

// `text` with CurConfig=`value` in place of CurConfig=1.
std::string withCurConfig(std::string text, const std::string& value) {
  return text.replace(text.find("CurConfig=1"), 11, "CurConfig=" + value);
}

TEST_F(SimulatedMouse, ApplySendsTheCurrentProfileInTheFixedOrder) {
  auto r = qk5ctl({"apply"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(bytesOf(features()), kProfile1Reports);
  auto state = ctl({"state"}).out;
  EXPECT_NE(state.find("dpi_enabled_mask=15\n"), std::string::npos) << state;
  EXPECT_NE(state.find("fire_time=300\n"), std::string::npos);
  // Connected once, and let go afterwards.
  std::vector<std::string> events;
  for (auto& l : log())
    if (l.event != "feature") events.push_back(l.event);
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "disconnect"}));
}

// The shipped config.ini's current profile, as a fresh installation pushes it.
TEST_F(SimulatedMouse, ApplyOfTheShippedDefaultProfile) {
  const fs::path shipped = fs::path(QK5_SOURCE_DIR) / "data" / "config.ini";
  if (!fs::exists(shipped)) GTEST_SKIP() << "no shipped config.ini in data/";
  fs::copy_file(shipped, dir_ / "config.ini", fs::copy_options::overwrite_existing);
  auto r = qk5ctl({"apply"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(bytesOf(features()), kDefaultProfileReports);
}

TEST_F(SimulatedMouse, ApplyOfAnotherProfileEncodesItsSettingsAndMakesItCurrent) {
  auto r = qk5ctl({"apply", "2", "--config", (dir_ / "config.ini").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(bytesOf(features()), kProfile2Reports);
  EXPECT_EQ(ini::readString(dir_ / "config.ini", u"Init", u"CurConfig", 5), u"2");
  EXPECT_EQ(ini::readString(dir_ / "config.ini", u"Config6", u"LED_STATUS", 16), u"3");
}

// A profile number that is no profile to send (a typo for 3, the number of
// an export file, one the file lacks) would send a profile of zeros: every
// button off, the left one too. On the shipped config.ini, which has no
// Config7, each is refused before anything is sent or written.
TEST_F(SimulatedMouse, ApplyRefusesAProfileThatIsNotThere) {
  const std::string shipped = readFile(kShippedConfig);
  ASSERT_FALSE(shipped.empty()) << kShippedConfig;
  std::string withoutApplied = shipped;
  const std::size_t applied = withoutApplied.find("[Config6]");
  ASSERT_NE(applied, std::string::npos);
  withoutApplied.erase(applied, withoutApplied.find("[CfgReset2]") - applied);
  const struct {
    const char* n;
    const std::string& config;
    int code;
    const char* says;
  } cases[] = {
      {"9", shipped, 1, "9 is not a profile number to send: 1..5 (your profiles) or 6"},
      {"0", shipped, 1, "0 is not a profile number to send"},
      {"-1", shipped, 1, "-1 is not a profile number to send"},
      {"8", shipped, 1, "8 is not a profile number to send"},
      {"7", shipped, 1, "profile 7 is the one profile of an export file"},
      {"6", withoutApplied, 2, "has no [Config6] section, so there is no profile 6 to send"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("apply ") + c.n);
    writeConfig(c.config);
    const auto r = qk5ctl({"apply", c.n});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nothing was sent to the mouse."), std::string::npos) << r.err;
    EXPECT_EQ(configText(), c.config);
  }
  EXPECT_TRUE(features().empty()) << ::testing::PrintToString(bytesOf(features()));
}

// Without N, apply sends CurConfig's profile. When config.ini does not hold
// it, profile 1 is sent instead (with the built-in defaults when there is no
// profile 1 either), the user is told, and CurConfig becomes 1 once the mouse
// took it. A CurConfig outside 1..5 whose profile is there is used as it is.
TEST_F(SimulatedMouse, ApplyWithoutNStartsOnProfileOneWhenCurConfigNamesNoProfile) {
  std::string config2 = kConfig;
  config2 = config2.substr(config2.find("[Config2]"));
  const std::string withApplied =
      withCurConfig(kConfig, "6") + "\r\n[Config6]" + config2.substr(config2.find("\r\n"));
  const struct {
    const char* name;
    std::string config;
    const std::vector<std::string>& reports;
    const char* says;  // nothing said when null
    const char* curConfigAfter;
  } cases[] = {
      {"a typo", withCurConfig(kConfig, "9"), kProfile1Reports,
       "names profile 9 as the current one (CurConfig), but holds no [Config9] section: "
       "profile 1 is used instead, and CurConfig is set to 1 with the next push",
       "CurConfig=1\r\n"},
      {"an empty CurConfig", withCurConfig(kConfig, ""), kProfile1Reports,
       "holds no [Config0] section: profile 1 is used instead", "CurConfig=1\r\n"},
      {"no profile at all", "[Init]\r\nCurConfig=4\r\nVER_SEL=1\r\n", kDefaultProfileReports,
       "holds no [Config4] section and no [Config1]: profile 1 with the default settings is used",
       "CurConfig=1\r\n"},
      {"profile 6, which is there", withApplied, kProfile2Reports, nullptr, "CurConfig=6\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig(c.config);
    const std::size_t before = features().size();
    const auto r = qk5ctl({"apply"});
    EXPECT_EQ(r.code, 0) << r.err;
    const auto all = bytesOf(features());
    EXPECT_EQ(
        std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
        c.reports);
    if (c.says)
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err.find("CurConfig"), std::string::npos) << r.err;
    EXPECT_NE(configText().find(c.curConfigAfter), std::string::npos) << configText();
  }
}

// qk5ctl run starts the same way: profile 1, said once on stderr.
TEST_F(SimulatedMouse, RunStartsOnProfileOneWhenCurConfigNamesNoProfile) {
  writeConfig(withCurConfig(kConfig, "9"));
  test::Process run({kCtl, "run"}, env(), dir_ / "run");
  ASSERT_EQ(ctl({"wait-reports", "14", "10000"}).code, 0) << run.err();
  run.signal(SIGTERM);
  ASSERT_EQ(run.wait(10s), std::optional<int>(0)) << run.err();
  const auto sent = bytesOf(features());
  ASSERT_GE(sent.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 14), kProfile1Reports);
  EXPECT_NE(run.err().find("holds no [Config9] section: profile 1 is used instead"),
            std::string::npos)
      << run.err();
  EXPECT_NE(configText().find("CurConfig=1\r\n"), std::string::npos) << configText();
}

TEST_F(SimulatedMouse, CommandLineProblemsGiveTheirExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"apply", "--bogus"}, 1, "unexpected argument"},
      {{"run", "3"}, 1, "unexpected argument"},
      {{"devices", "extra"}, 1, "unexpected argument"},
      {{"apply", "--config", (dir_ / "absent.ini").string()}, 2, "does not exist"},
      {{"run", "--config", (dir_ / "absent.ini").string()}, 2, "does not exist"},
  };
  for (const Case& c : cases) {
    auto r = qk5ctl(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(features().empty());
}

TEST_F(SimulatedMouse, WithoutTheMouseApplyAndRunTellTheUserToPlugItIn) {
  ctl({"unplug"});
  for (const char* command : {"apply", "run"}) {
    auto r = qk5ctl({command});
    EXPECT_EQ(r.code, 3) << command;
    EXPECT_NE(r.err.find("Please plug-in【QK5 GAMING MOUSE】USB Mouse"), std::string::npos)
        << r.err;
  }
  auto devices = qk5ctl({"devices"});
  EXPECT_EQ(devices.code, 3);
  EXPECT_NE(devices.out.find("1234:5678"), std::string::npos) << devices.out;
  EXPECT_EQ(devices.out.find("18f8:1486"), std::string::npos) << devices.out;
  EXPECT_TRUE(features().empty());
}

TEST_F(SimulatedMouse, WithoutTheSimulatorTheMessageSaysHowToStartIt) {
  ctl({"quit"});
  sim_->wait(5s);
  sim_.reset();
  auto r = qk5ctl({"apply"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("qk5mouse-sim --socket " + socket_), std::string::npos) << r.err;
}

TEST_F(SimulatedMouse, DevicesListsTheRolesAndReportLengths) {
  auto r = qk5ctl({"devices"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("usage page ff00 usage 0001  input 8  feature 0  mouse: read interface"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("usage page ff01 usage 0001  input 0  feature 8  mouse: write interface"),
            std::string::npos);
  EXPECT_NE(r.out.find("1234:5678  usage page 0001 usage 0006"), std::string::npos);
}

// The macro of button 4: key A down and up, left button down and up. Its
// reports must come with its delays, then the release of everything, and
// SIGTERM must end with the host-exit report.
TEST_F(SimulatedMouse, RunPlaysAMacroWithItsDelaysAndEndsWithHostExit) {
  writeUserMacro({step(4, kStepPress, 60), step(4, kStepRelease, 30),
                  step(kLeftButtonValue, kStepPress, 40),
                  step(kLeftButtonValue, kStepRelease, 20)});
  test::Process run({kCtl, "run"}, env(), dir_ / "run");
  ASSERT_EQ(ctl({"wait-reports", "14", "10000"}).code, 0) << run.err();
  ASSERT_EQ(ctl({"press", "5"}).code, 0);
  ASSERT_EQ(ctl({"wait-reports", "20", "10000"}).code, 0) << run.err();
  ctl({"release", "5"});
  std::this_thread::sleep_for(50ms);  // nothing more may follow the release
  run.signal(SIGTERM);
  ASSERT_EQ(run.wait(10s), std::optional<int>(0)) << run.err();

  auto all = features();
  ASSERT_EQ(all.size(), 21u) << run.err();
  EXPECT_EQ(bytesOf({all.begin(), all.begin() + 14}), kProfile1Reports);
  std::vector<LogLine> macro(all.begin() + 14, all.begin() + 20);
  EXPECT_EQ(bytesOf(macro), (std::vector<std::string>{
                                "07 15 04 00 00 00 00 00",  // A down
                                "07 15 00 00 00 00 00 00",  // A up
                                "07 16 00 fe 00 00 00 00",  // left down
                                "07 16 00 ff 00 00 00 00",  // left up
                                "07 16 00 ff 00 00 00 00",  // release all: buttons
                                "07 15 00 00 00 00 00 00",  // release all: keys
                            }));
  // The player keeps absolute deadlines from the start of the macro, which
  // is after the press left the mouse: report i cannot arrive before the
  // press plus the delays before it, however loaded the machine is. The
  // upper bound only catches delays taken twice or piling up.
  double pressAt = -1;
  for (auto& l : log())
    if (l.event == "input" && l.bytes.rfind("06 f5 00", 0) == 0) pressAt = l.ms;
  ASSERT_GE(pressAt, 0);
  const double due[] = {0, 60, 90, 130, 130 + 20 + 10, 170};
  for (std::size_t i = 0; i < macro.size(); ++i) {
    const double at = macro[i].ms - pressAt;
    EXPECT_GE(at, due[i]) << "report " << i << " came too early";
    EXPECT_LT(at, due[i] + 100) << "report " << i << " came far too late";
  }
  EXPECT_EQ(all.back().bytes, "07 20 00 00 00 00 00 00");
  EXPECT_NE(ctl({"state"}).out.find("host_exits=1\n"), std::string::npos);
}

// A macro that repeats until stopped plays while its button is held and
// stops, releasing everything, when the button is let go.
TEST_F(SimulatedMouse, RunRepeatsAHeldMacroUntilItsButtonIsReleased) {
  writeUserMacro({step(4, kStepPress, 15), step(4, kStepRelease, 15)}, kRepeatUntilStopped);
  test::Process run({kCtl, "run"}, env(), dir_ / "run");
  ASSERT_EQ(ctl({"wait-reports", "14", "10000"}).code, 0) << run.err();
  ASSERT_EQ(ctl({"press", "5"}).code, 0);
  // Each repetition: two key reports and the two release reports.
  ASSERT_EQ(ctl({"wait-reports", std::to_string(14 + 3 * 4), "10000"}).code, 0) << run.err();
  ASSERT_EQ(ctl({"release", "5"}).code, 0);
  std::this_thread::sleep_for(200ms);
  const std::size_t settled = features().size();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(features().size(), settled) << "the macro went on after the release";
  auto all = features();
  ASSERT_GE(all.size(), 16u);
  // Byte 2 of the buttons report keeps what the last key report left there.
  EXPECT_EQ(all[all.size() - 2].bytes.substr(0, 5), "07 16");
  EXPECT_EQ(all[all.size() - 2].bytes.substr(9, 2), "ff");
  EXPECT_EQ(all.back().bytes, "07 15 00 00 00 00 00 00");
  EXPECT_NE(ctl({"state"}).out.find("keys=00 00 00 00 00 00\n"), std::string::npos);
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(10s), std::optional<int>(0)) << run.err();
}

// Ending while a macro holds a key: the player lets go of everything first,
// so the host-exit report is the last the mouse receives and nothing stays
// pressed.
TEST_F(SimulatedMouse, SignalDuringAHeldMacroReleasesThenSendsHostExitLast) {
  writeUserMacro({step(4, kStepPress, 15), step(5, kStepPress, 5000)}, kRepeatUntilStopped);
  test::Process run({kCtl, "run"}, env(), dir_ / "run");
  ASSERT_EQ(ctl({"wait-reports", "14", "10000"}).code, 0) << run.err();
  ASSERT_EQ(ctl({"press", "5"}).code, 0);
  ASSERT_EQ(ctl({"wait-reports", "16", "10000"}).code, 0) << run.err();  // A, then A and B
  run.signal(SIGTERM);
  ASSERT_EQ(run.wait(10s), std::optional<int>(0)) << run.err();
  const auto all = features();
  ASSERT_EQ(all.size(), 19u);
  EXPECT_EQ(all[16].bytes.substr(0, 5), "07 16");
  EXPECT_EQ(all[17].bytes, "07 15 00 00 00 00 00 00");
  EXPECT_EQ(all[18].bytes, "07 20 00 00 00 00 00 00");
  const std::string state = ctl({"state"}).out;
  EXPECT_NE(state.find("keys=00 00 00 00 00 00\n"), std::string::npos) << state;
  EXPECT_NE(state.find("host_exits=1\n"), std::string::npos) << state;
}

TEST_F(SimulatedMouse, RunEndsWhenTheMouseIsUnplugged) {
  test::Process run({kCtl, "run"}, env(), dir_ / "run");
  ASSERT_EQ(ctl({"wait-reports", "14", "10000"}).code, 0) << run.err();
  ctl({"unplug"});
  ASSERT_EQ(run.wait(10s), std::optional<int>(0)) << run.err();
  EXPECT_NE(run.err().find("the mouse was removed"), std::string::npos) << run.err();
  EXPECT_EQ(features().size(), 14u);  // the host-exit report has no mouse to go to
}

TEST_F(SimulatedMouse, OnlyOneRunDrivesTheMouse) {
  test::Process first({kCtl, "run"}, env(), dir_ / "first");
  ASSERT_EQ(ctl({"wait-reports", "14", "10000"}).code, 0) << first.err();
  auto second = qk5ctl({"run"});
  EXPECT_EQ(second.code, 3);
  EXPECT_NE(second.err.find("already drives the mouse"), std::string::npos) << second.err;
  first.signal(SIGHUP);  // its terminal closed: still a clean end
  ASSERT_EQ(first.wait(10s), std::optional<int>(0)) << first.err();
  EXPECT_EQ(features().size(), 15u);
}

}  // namespace
}  // namespace qk5
