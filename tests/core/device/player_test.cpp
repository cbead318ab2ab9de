#include <gtest/gtest.h>

#include "core/device/macro_player.h"
#include "fixture.h"

namespace qk5::test {
namespace {

class PlayerTest : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    settings.resetToDefaults();
    handle = &connect();
  }
  // User macro `slot` with the given steps, on button 0 (event code 0xF1).
  void userMacro(int slot, std::vector<MacroStep> steps, uint8_t mode = 0, uint16_t count = 1) {
    macros.edit([&](MacroContents& m) {
      MacroRecord& r = m.user.at(slot);
      r.repeatMode = mode;
      r.repeatCount = count;
      r.stepCount = static_cast<uint8_t>(steps.size());
      for (size_t i = 0; i < steps.size(); ++i) setStep(r, i, steps[i]);
      m.user.count = static_cast<int16_t>(std::max<int>(m.user.count, slot + 1));
    });
    settings.buttonFunction[0] = 41 + slot;
  }
  void press(uint8_t code = 0xF1, uint8_t level = 0) {
    requests.requestedCode = code;
    requests.reportedLevel = level;
    requests.playing = true;
    player.runPass();
  }
  std::vector<Bytes> sent() { return bytesOf(handle->sent()); }
  std::vector<double> times() {
    std::vector<double> t;
    for (const SentReport& r : handle->sent()) t.push_back(r.atMs);
    return t;
  }

  FakeHandle* handle = nullptr;
  FakePointer pointer;
  FakeLauncher launcher;
  CountingSink sink;
  MacroPlayer player{reports, requests, settings,
                     macros,  app,      PlayerPorts{&pointer, &launcher, &clock, nullptr, &sink}};
};

Bytes keys(std::initializer_list<uint8_t> slots) {
  Bytes b = {0x07, 0x15, 0, 0, 0, 0, 0, 0};
  std::copy(slots.begin(), slots.end(), b.begin() + 2);
  return b;
}

TEST_F(PlayerTest, KeySlots) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> steps;  // value, type
    KeySlots after;
  };
  const Case cases[] = {
      {"A, B, release A", {{4, 1}, {5, 1}, {4, 2}}, {5, 0, 0, 0, 0, 0}},
      {"seven presses keep six",
       {{4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}},
       {4, 5, 6, 7, 8, 9}},
      {"releasing the seventh clears slot 6",
       {{4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {10, 2}},
       {4, 5, 6, 7, 8, 0}},
      {"release of the middle one shifts", {{4, 1}, {5, 1}, {6, 1}, {5, 2}}, {4, 6, 0, 0, 0, 0}},
      {"other types change nothing", {{4, 1}, {5, 7}, {4, 0}}, {4, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MacroPlayer p(reports, requests, settings, macros, app, PlayerPorts{});
    for (auto [value, type] : c.steps) p.sendKeyStep(value, type);
    EXPECT_EQ(p.keySlots(), c.after);
  }
}

TEST_F(PlayerTest, MouseButtonBits) {
  player.sendKeyStep(240, 1);
  EXPECT_EQ(sent().back(), (Bytes{0x07, 0x16, 0, 0xFE, 0, 0, 0, 0}));
  player.sendKeyStep(242, 1);
  EXPECT_EQ(player.mouseButtons(), 0xFA);
  player.sendKeyStep(240, 2);
  EXPECT_EQ(player.mouseButtons(), 0xFB);
  player.sendKeyStep(243, 1);  // no bit
  EXPECT_EQ(player.mouseButtons(), 0xFB);
  player.sendKeyStep(242, 2);
  EXPECT_EQ(sent().back()[3], 0xFF);
}

TEST_F(PlayerTest, StepsAndReleaseFollowTheirDeadlines) {
  userMacro(0, {{4, 1, 0}, {4, 2, 500}, {10, 129, 30}, {20, 242, 16}});
  press();
  // Press A at 0, its 15 ms minimum, release A at 15, 500 ms, two moves
  // (no report) of 30 and 16 ms, then the release: 10 ms, buttons, 10 ms, keys.
  EXPECT_EQ(sent(),
            (std::vector<Bytes>{keys({4}), keys({}), {0x07, 0x16, 0, 0xFF, 0, 0, 0, 0}, keys({})}));
  EXPECT_EQ(times(), (std::vector<double>{0, 15, 15 + 500 + 30 + 16 + 10, 571 + 10}));
  EXPECT_EQ(pointer.moves, (std::vector<std::pair<int, int>>{{10, 0}, {0, -20}}));
  EXPECT_FALSE(requests.playing);
  EXPECT_FALSE(requests.stopRequest);
}

TEST_F(PlayerTest, RepeatModes) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint16_t count;
    size_t reports;  // one step: press + 2 release reports per repetition
  };
  const Case cases[] = {
      {"mode 0 plays once", 0, 7, 3},
      {"mode 1 plays count times", 1, 3, 9},
      {"mode 5 counts like 1", 5, 2, 6},
      {"count 0 plays nothing, not even the release", 1, 0, 0},
      {"until stopped: 10000 at most", 2, 1, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = handle->sentCount();
    userMacro(0, {{4, 1, 0}}, c.mode, c.count);
    press();
    EXPECT_EQ(handle->sentCount() - before, c.reports);
  }
}

TEST_F(PlayerTest, ZeroStepMacroRepetitionIsTheReleaseOnly) {
  userMacro(0, {}, 1, 2);
  const double start = clock.elapsedMs();
  press();
  EXPECT_EQ(handle->sentCount(), 4u);
  EXPECT_EQ(clock.elapsedMs() - start, 40);
}

TEST_F(PlayerTest, StopRequestEndsTheMacroBetweenStepsAndReleases) {
  userMacro(0, {{4, 1, 20}, {5, 1, 20}, {6, 1, 20}}, 2);
  handle->onSend = [&](size_t n) {
    if (n == 2) requests.stopRequest = true;  // after the second step's report
  };
  press();
  EXPECT_EQ(sent(), (std::vector<Bytes>{
                        keys({4}), keys({4, 5}), {0x07, 0x16, 4, 0xFF, 0, 0, 0, 0}, keys({})}));
  EXPECT_FALSE(requests.stopRequest);
}

TEST_F(PlayerTest, StaleStopRequestDoesNotCutTheNextMacro) {
  userMacro(0, {{4, 1, 0}});
  requests.stopRequest = true;
  press();
  EXPECT_EQ(sent().front(), keys({4}));
}

TEST_F(PlayerTest, ConstantMacroPlaysOnce) {
  macros.edit([](MacroContents& m) {
    MacroRecord& r = m.constant.at(2);
    r.repeatMode = 2;  // ignored for constant macros
    r.stepCount = 1;
    setStep(r, 0, {40, 1, 0});
  });
  settings.buttonFunction[4] = 33;  // button 4: physical code 4
  press(0xF4);
  EXPECT_EQ(sent(), (std::vector<Bytes>{keys({40}), {0x07, 0x16, 40, 0xFF, 0, 0, 0, 0}, keys({})}));
}

TEST_F(PlayerTest, HostActions) {
  settings.buttonFunction[0] = 25;
  settings.buttonFunction[1] = 39;
  settings.buttonFunction[2] = 40;
  settings.buttonFunction[5] = 53;
  press(0xF1);
  EXPECT_EQ(sent(), (std::vector<Bytes>{{0x07, 0x17, 0x00, 0xEA, 0, 0, 0, 0}}));
  press(0xF2);
  press(0xF3);
  press(0xF6);  // no host action
  press(0xF9);  // no button
  press(0xFF);
  EXPECT_EQ(launcher.launched,
            (std::vector<HostProgram>{HostProgram::kCalculator, HostProgram::kCommandPrompt}));
  EXPECT_EQ(handle->sentCount(), 1u);
  EXPECT_FALSE(requests.playing);
}

TEST_F(PlayerTest, MirrorsTheMouseOwnChangesAndSavesThem) {
  settings.buttonFunction[0] = 6;
  settings.buttonFunction[1] = 14;
  settings.updateCycleButtons();
  press(0xF1, 2);
  EXPECT_EQ(settings.dpiLevel, 2);
  EXPECT_EQ(configValue(u"Config1", u"DPI_LEVEL"), u"2");
  settings.usbSpeed = 3;
  press(0xF2);
  EXPECT_EQ(settings.usbSpeed, 0);
  EXPECT_EQ(configValue(u"Config1", u"USB_SPEED"), u"0");
  EXPECT_EQ(handle->sentCount(), 0u);  // the mouse made the change itself
  EXPECT_EQ(sink.count.load(), 2) << "each mirrored change is shown";
}

// The fixture's clock, with chosen sleeps ending late (a busy machine, a
// slow wake-up): sleep n (from 0) overruns its deadline by late[n] ms.
class LateClock : public Clock {
 public:
  LateClock(FakeClock& base, std::vector<int> late) : base_(base), late_(std::move(late)) {}
  TimePoint now() override { return base_.now(); }
  bool sleepUntil(TimePoint deadline, std::stop_token stop) override {
    const bool ok = base_.sleepUntil(deadline, stop);
    if (sleeps_ < late_.size()) base_.advance(std::chrono::milliseconds(late_[sleeps_]));
    ++sleeps_;
    return ok;
  }

 private:
  FakeClock& base_;
  std::vector<int> late_;
  size_t sleeps_ = 0;
};

TEST_F(PlayerTest, NoReportFollowsALateOneSoonerThan15Ms) {
  struct Case {
    const char* name;
    std::vector<int> lateSleeps;  // ms each sleep overruns
    int slowSend;                 // ms the first report's send takes
    std::vector<double> times;    // five steps, then the two release reports
  };
  // On time: 0, 15, 30, 45, then 100 ms, then the release 15 + 10 and 10.
  const Case cases[] = {
      {"on time keeps the exact total", {}, 0, {0, 15, 30, 45, 145, 170, 180}},
      // Step 2 went out 3 ms late: step 3 keeps 15 ms from it (the schedule
      // alone would send it at 45, 12 ms after it), and the 100 ms step
      // brings the macro back on its schedule.
      {"a late step keeps 15 ms to the next", {0, 3}, 0, {0, 15, 33, 48, 145, 170, 180}},
      // The same from the other end: the first send took 4 ms.
      {"a slow send counts from its end", {}, 4, {0, 19, 34, 49, 145, 170, 180}},
      // Far behind (more than 5 ms), the schedule starts again from the
      // late step instead of hurrying.
      {"a stall moves the schedule", {0, 8}, 0, {0, 15, 38, 53, 153, 178, 188}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = handle->sentCount();
    const double start = clock.elapsedMs();
    LateClock late(clock, c.lateSleeps);
    MacroPlayer p(reports, requests, settings, macros, app,
                  PlayerPorts{&pointer, &launcher, &late, nullptr, &sink});
    userMacro(0, {{4, 1, 15}, {5, 1, 0}, {6, 1, 15}, {7, 1, 100}, {8, 1, 15}});
    handle->onSend = [&](size_t n) {
      if (n == before + 1) clock.advance(std::chrono::milliseconds(c.slowSend));
    };
    requests.requestedCode = 0xF1;
    requests.playing = true;
    p.runPass();
    handle->onSend = nullptr;
    std::vector<double> got;
    const std::vector<SentReport> all = handle->sent();
    for (size_t i = before; i < all.size(); ++i) got.push_back(all[i].atMs - start);
    EXPECT_EQ(got, c.times);
  }
}

}  // namespace
}  // namespace qk5::test
