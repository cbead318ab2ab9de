/*
 * Runs the input listener and the macro player as real threads on a connected fake mouse. A button
 * report queued on the read handle makes the listener raise a request in `requests`; the player
 * answers it by sending the bound macro through `reports`, and the tests inspect what reached the
 * write handle. Hooks on that handle let a test release the button or unplug the mouse at an exact
 * report. The remaining tests cover stopping while idle or in a long delay, a mouse that appears
 * late, and the steady clock's sleep.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/device/input_listener.h"
#include "core/device/macro_player.h"
#include "core/device/settings_push.h"
#include "fixture.h"

namespace qk5::test {
namespace {

using namespace std::chrono_literals;

// The listener and player threads on a connected fake mouse.
class ThreadsTest : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    settings.resetToDefaults();
    macros.edit([](MacroContents& m) {
      MacroRecord& r = m.user.at(0);
      r.repeatMode = 2;  // until stopped
      r.stepCount = 2;
      // Key 4 goes down and up again with 15 ms after each step. Mode 2 repeats this until the
      // button's release ends it.
      setStep(r, 0, {4, 1, 15});
      setStep(r, 1, {4, 2, 15});
      m.user.count = 1;
    });
    // This ties the button to user macro 0: the tests queue 0xF2 and then expect key 4 in the
    // reports.
    settings.buttonFunction[1] = 41;  // button 1: event code 0xF2
    ASSERT_TRUE(link.enumerate());
    // The handles exist only once enumerate has opened them. A test that closes the link and
    // enumerates again must take bus.lastRead anew instead of using this pointer.
    read = bus.lastRead;
    write = bus.lastWrite;
  }

  // Runs `body` and fails instead of hanging when it takes longer than `limit`.
  static void within(std::chrono::seconds limit, std::function<void()> body) {
    auto done = std::async(std::launch::async, std::move(body));
    ASSERT_EQ(done.wait_for(limit), std::future_status::ready) << "hung";
    done.get();
  }

  std::shared_ptr<FakeHandle> read, write;
  FakeSystemSettings system;
};

TEST_F(ThreadsTest, PressAndReleaseThroughBothThreads) {
  InputListener listener(link, requests, settings, macros, clock);
  MacroPlayer player(reports, requests, settings, macros, app, PlayerPorts{});
  write->onSend = [&](size_t n) {
    // A repetition is four reports: press, release and the release pair. The sixth falls in the
    // second repetition, so the macro is certainly playing when the release arrives, and at least
    // two whole repetitions, 8 reports, are expected below.
    if (n == 6) read->queueInput({0x06, 0xF2, 0x80});  // release the button
  };
  listener.start();
  player.start();
  read->queueInput({0x06, 0xF2, 0x00});
  // The flag alone is not enough to wait for: it is still false until the listener has read the
  // press, and the loop would end before the macro began.
  within(10s, [&] {
    while (requests.playing || write->sentCount() < 6) std::this_thread::sleep_for(1ms);
    player.stop();
    listener.stop();
  });
  // Whole repetitions of press/release A, each followed by the release pair,
  // and everything released at the end.
  const auto sent = bytesOf(write->sent());
  ASSERT_GE(sent.size(), 8u);
  EXPECT_LT(sent.size(), 30000u);
  EXPECT_EQ(sent[0], (Bytes{0x07, 0x15, 4, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sent[sent.size() - 1], (Bytes{0x07, 0x15, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sent[sent.size() - 2][1], 0x16);
}

TEST_F(ThreadsTest, BurstOfReportsIsReadInOrderWithoutHarm) {
  InputListener listener(link, requests, settings, macros, clock);
  MacroPlayer player(reports, requests, settings, macros, app, PlayerPorts{});
  listener.start();
  player.start();
  // Empty, cut short, press, release, codes without a macro button, another report id and an
  // oversized report. The nine kinds take turns, so press is followed directly by release and the
  // player is started and stopped again and again; 10000 reports are 1111 rounds plus one empty
  // report.
  const Bytes kinds[] = {{},
                         {0x06},
                         {0x06, 0xF2},
                         {0x06, 0xF2, 0x00},
                         {0x06, 0xF2, 0x80},
                         {0x06, 0x00, 0x00},
                         {0x06, 0xFF, 0x01},
                         {0x09, 0xF1, 0x00},
                         Bytes(300, 0x06)};
  for (int i = 0; i < 10000; ++i) read->queueInput(kinds[i % std::size(kinds)]);
  within(60s, [&] {
    read->waitDrained();
    while (listener.reportsRead() < 10000) std::this_thread::sleep_for(1ms);
    listener.stop();
    player.stop();
  });
  EXPECT_EQ(listener.reportsRead(), 10000u);
  // Whatever was played, nothing stays pressed.
  EXPECT_EQ(player.keySlots(), KeySlots{});
  // With no mouse button held this byte reads 0xFF, not zero.
  EXPECT_EQ(player.mouseButtons(), 0xFF);
}

TEST_F(ThreadsTest, MouseRemovedDuringAMacroEndsThroughTheShutdown) {
  // The real clock: the macro is really in the middle of a step's delay.
  InputListener listener(link, requests, settings, macros);
  MacroPlayer player(reports, requests, settings, macros, app, PlayerPorts{});
  std::promise<void> gone;
  listener.setGoneHandler([&] { gone.set_value(); });
  // Both handles are unplugged from within the third send, so that report still counts while later
  // ones do not; hence the count of 3 at the end.
  write->onSend = [&](size_t n) {
    if (n == 3) {
      write->unplug();
      read->unplug();
    }
  };
  listener.start();
  player.start();
  read->queueInput({0x06, 0xF2, 0x00});
  // Moved away from 10 so that the check at the end shows the shutdown sequence set it.
  system.speed = 3;
  within(10s, [&] {
    gone.get_future().wait();
    // The host's removal path: the shutdown sequence, then the threads end.
    bool ended = false;
    // The first hook is null and the mouse is gone; the sequence still has to reach the second
    // hook.
    runShutdownSequence(reports, &system, {nullptr, [&] { ended = true; }});
    player.stop();
    listener.stop();
    EXPECT_TRUE(ended);
  });
  EXPECT_EQ(system.speed, 10);
  EXPECT_EQ(write->sentCount(), 3u);  // later reports, the host exit too, are lost silently
}

TEST_F(ThreadsTest, StopWakesABlockedReadAndAnIdlePlayer) {
  InputListener listener(link, requests, settings, macros);
  MacroPlayer player(reports, requests, settings, macros, app, PlayerPorts{});
  listener.start();
  player.start();
  // Gives both threads time to settle into their waits, so the stops below have to wake them.
  std::this_thread::sleep_for(20ms);
  within(5s, [&] {
    listener.stop();
    player.stop();
  });
  EXPECT_TRUE(read->cancelled());
}

TEST_F(ThreadsTest, StopDuringALongDelayReleasesAtOnce) {
  // Step 0 now waits 60 s, far beyond the 5 s allowed for the stop, so the player must break off
  // in the middle of the delay.
  macros.edit([](MacroContents& m) {
    m.user.at(0).repeatMode = 0;
    setStep(m.user.at(0), 0, {4, 1, 60000});
  });
  MacroPlayer player(reports, requests, settings, macros, app, PlayerPorts{});
  player.start();
  // No listener runs here, so the request is made by hand. The code is set before the flag is
  // raised and the player woken, so the player cannot pick up the request with an old code.
  requests.requestedCode = 0xF2;
  requests.playing = true;
  requests.wakePlayer();
  within(5s, [&] {
    while (write->sentCount() < 1) std::this_thread::sleep_for(1ms);
    player.stop();
  });
  const auto sent = bytesOf(write->sent());
  // The key press and the release pair; step 1 is never reached.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], (Bytes{0x07, 0x15, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ThreadsTest, ListenerWaitsForAMouseThatIsNotThereYet) {
  link.close();
  InputListener listener(link, requests, settings, macros);
  listener.start();
  std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(link.enumerate());
  bus.lastRead->queueInput({0x06, 0xF1, 0x00});
  // No player runs in this test, so nothing takes the request back and the raised flag can be
  // polled.
  within(5s, [&] {
    while (!requests.playing) std::this_thread::sleep_for(1ms);
    listener.stop();
  });
  EXPECT_EQ(requests.requestedCode, 0xF1);
}

TEST(SteadyClock, SleepsUntilTheDeadlineOrTheStop) {
  Clock& clock = steadyClock();
  const auto start = clock.now();
  // An empty stop token can never be stopped, so the sleep runs to its deadline and returns true;
  // a sleep cut short by a stop returns false.
  EXPECT_TRUE(clock.sleepUntil(start + 5ms, {}));
  EXPECT_GE(clock.now() - start, 5ms);

  std::stop_source source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(10ms);
    source.request_stop();
  });
  const auto before = clock.now();
  EXPECT_FALSE(clock.sleepUntil(before + 60s, source.get_token()));
  EXPECT_LT(clock.now() - before, 5s);
  stopper.join();
}

}  // namespace
}  // namespace qk5::test
