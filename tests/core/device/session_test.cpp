/*
 * Runs a whole session against a fake bus, fake system settings and a counting sink, with a real
 * config.ini and macro file in a temporary folder. Settings are loaded before connecting, and the
 * push comes after it, so its reports can be counted on the handle the bus opened last. Other
 * tests check that a given profile overrides the stored one, that the shutdown sequence runs once,
 * and that one unplugging reaches the handler once although two paths can report it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "core/config/ini_file.h"
#include "core/macro/macro_file.h"
#include "core/session/app_state.h"
#include "core/session/mouse_session.h"
#include "fakes.h"
#include "support/temp_folder.h"

namespace qk5::test {
namespace {

using namespace std::chrono_literals;

// A session on a fake mouse with a program folder of its own.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.addMouse();
    folder.write("config.ini",
                 "[Init]\r\nCurConfig=2\r\nVER_SEL=1\r\n[Config2]\r\nK0=1\r\nK1=2\r\nK2=3\r\n"
                 "K3=41\r\nDPI_SET0=3\r\nDPI_SET_EN0=1\r\nFIRE_TIME=300\r\n[Config4]\r\nK0=7\r\n");
    // VER_SEL=1 above selects English, so loadMacros looks for Macro_EN.dat; under another name
    // this macro would not be found.
    MacroSet set;
    set.count = 1;
    set.at(0).stepCount = 1;
    setStep(set.at(0), 0, {4, kStepPress, 20});
    ASSERT_TRUE(writeMacroSet(folder / "Macro_EN.dat", set));
  }

  TempFolder folder;
  FakeBus bus;
  FakeSystemSettings system;
  CountingSink sink;
  std::unique_ptr<AppState> state = std::make_unique<AppState>();
  // Declared last because it works on the state and the fakes above: members are destroyed in
  // reverse order, so the session goes before they do.
  MouseSession session{*state, MouseSessionPorts{.bus = &bus, .system = &system, .sink = &sink}};
};

TEST_F(SessionTest, StartUpLoadsSettingsProfileAndMacrosThenPushes) {
  session.startThreads();
  session.loadSettings(folder / "config.ini");
  EXPECT_EQ(state->app.currentProfile.load(), 2);
  EXPECT_EQ(state->app.language.load(), Language::English);
  EXPECT_EQ(state->app.skinsFolder, folder / "skins");
  EXPECT_EQ(state->settings.buttonFunction[3].load(), 41);
  EXPECT_EQ(state->settings.fireTime.load(), 300);

  const MacroLoad macros = session.loadMacros();
  EXPECT_EQ(macros.userPath, folder / "Macro_EN.dat");
  EXPECT_TRUE(macros.user.existed);
  EXPECT_EQ(macros.user.count, 1);
  EXPECT_EQ(macros.constPath, folder / "constMacro.dat");
  EXPECT_FALSE(macros.constant.existed) << "no constant macro file in this folder";
  EXPECT_EQ(state->macros.userMacroCount(), 1);

  ASSERT_TRUE(session.connect());
  session.pushAfterConnect();
  EXPECT_EQ(bus.lastWrite->sentCount(),
            14u);  // six button maps, wheel, four levels, LED, fire, rate
  EXPECT_EQ(sink.count.load(), 1);
  // SetUp writes no [Config6], so this value was put there by the session itself; it matches
  // FIRE_TIME of the loaded profile 2.
  EXPECT_EQ(ini::readString(folder / "config.ini", u"Config6", u"FIRE_TIME", 5), u"300");
  session.shutdown();
}

TEST_F(SessionTest, AGivenProfileReplacesCurConfig) {
  session.loadSettings(folder / "config.ini", 4);
  EXPECT_EQ(state->app.currentProfile.load(), 4);
  // Under CurConfig=2 button 0 would be 1; 7 is K0 of [Config4].
  EXPECT_EQ(state->settings.buttonFunction[0].load(), 7);
}

TEST_F(SessionTest, ShutdownRunsOnceAndEndsWithTheHostExitReport) {
  session.startThreads();
  session.loadSettings(folder / "config.ini");
  ASSERT_TRUE(session.connect());
  int trays = 0, ends = 0;
  const ShutdownHooks hooks{[&] { ++trays; }, [&] { ++ends; }};
  session.shutdown(hooks);
  session.shutdown(hooks);
  EXPECT_TRUE(session.isShutDown());
  EXPECT_EQ(trays, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(system.speed, 10);
  const auto sent = bus.lastWrite->sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().bytes, (Bytes{0x07, 0x20, 0, 0, 0, 0, 0, 0}));
  // Nothing was pushed after connecting, so the exit report is the only write. A second pass
  // through the sequence would have added another.
  EXPECT_EQ(sent.size(), 1u);
}

// The removal comes once, whether the bus reports it or the listener's read
// finds the node gone, or both.
TEST_F(SessionTest, RemovalIsReportedOnce) {
  std::atomic<int> removals{0};
  std::promise<void> first;
  session.setRemovalHandler([&] {
    // A promise may be fulfilled only once and throws on a second try, so only the first removal
    // sets it; the counter records duplicates.
    if (removals.fetch_add(1) == 0) first.set_value();
  });
  session.startThreads();
  ASSERT_TRUE(session.connect());
  bus.lastRead->unplug();
  ASSERT_EQ(first.get_future().wait_for(10s), std::future_status::ready);
  // The read side has reported by now, so this bus message about the same device path is the
  // duplicate that must be dropped.
  bus.callback({HidChangeKind::kRemoval, session.link().devicePath()});
  EXPECT_EQ(removals.load(), 1);
  session.shutdown();
}

}  // namespace
}  // namespace qk5::test
