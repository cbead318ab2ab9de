/*
 * Checks how raw input reports become play and stop requests. The tests pass reports straight to
 * handleReport, with no read thread or player running, and then look at the shared PlayRequests
 * fields. While idle, a button press sets playing and requestedCode; while playing, a report can
 * at most raise stopRequest, depending on the repeat mode of the button it names. Nothing here
 * clears playing after a request, so a test that needs the idle state again has to reset it.
 */
#include <gtest/gtest.h>

#include "core/device/input_listener.h"
#include "fixture.h"

namespace qk5::test {
namespace {

// Three buttons get user macros over the default settings; button 2 (code 0xF3) keeps its default
// and serves as the plain button. The reset has to come first, or it would overwrite these
// functions.
class ListenerTest : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    settings.resetToDefaults();
    // Button 0 (code 0xF1) plays user macro 0 once, button 1 (0xF2) user
    // macro 1 until stopped, button 3 (physical code 5, 0xF5) user macro 2.
    settings.buttonFunction[0] = 41;
    // The function number is 41 plus the macro slot, so 42 is slot 1 and 43 is slot 2.
    settings.buttonFunction[1] = 42;
    settings.buttonFunction[3] = 43;
    macros.edit([](MacroContents& m) {
      m.user.count = 3;
      m.user.at(0).repeatMode = 0;
      m.user.at(1).repeatMode = 2;
      m.user.at(2).repeatMode = 3;  // bit 1 set: until stopped too
    });
  }
  // An empty report arrives with length 0 and possibly a null pointer, so the length has to be
  // checked before any byte is read.
  void feed(Bytes report) { listener.handleReport(report.data(), report.size()); }
  // Puts the requests in the state of a macro in progress without running a player.
  void setPlaying(uint8_t code) {
    requests.playing = true;
    requests.requestedCode = code;
  }

  InputListener listener{link, requests, settings, macros, clock};
};

TEST_F(ListenerTest, PressWhileIdleRequestsPlay) {
  feed({0x06, 0xF1, 0x00});
  EXPECT_TRUE(requests.playing);
  EXPECT_FALSE(requests.stopRequest);
  EXPECT_EQ(requests.requestedCode, 0xF1);
  EXPECT_EQ(requests.reportedLevel, 0);

  // The state byte of a press is the reported level.
  requests.playing = false;
  // The first press left playing set. Without the reset above, this press would count as one
  // during playback and the code would stay 0xF1.
  feed({0x06, 0xF3, 0x02, 0xAA, 0xBB});
  EXPECT_EQ(requests.requestedCode, 0xF3);
  EXPECT_EQ(requests.reportedLevel, 2);
}

TEST_F(ListenerTest, RulesWhilePlayingAndIdle) {
  struct Case {
    const char* name;
    bool playing;
    Bytes report;
    bool stop;           // stop request afterwards
    bool startsRequest;  // a new play request (only when idle)
  };
  const Case cases[] = {
      {"second press of a once-macro button stops", true, {0x06, 0xF1, 0x00}, true, false},
      {"press of a plain button stops", true, {0x06, 0xF3, 0x00}, true, false},
      {"press of an until-stopped button does nothing", true, {0x06, 0xF2, 0x00}, false, false},
      {"repeat mode 3 counts as until stopped", true, {0x06, 0xF5, 0x00}, false, false},
      {"release of an until-stopped button stops", true, {0x06, 0xF2, 0x80}, true, false},
      {"release of another button does nothing", true, {0x06, 0xF1, 0x80}, false, false},
      {"code 0x00 stops", true, {0x06, 0x00, 0x00}, true, false},
      {"code 0xF0 stops", true, {0x06, 0xF0, 0x00}, true, false},
      {"release state on a low code stops", true, {0x06, 0x05, 0x80}, true, false},
      {"code 0x00 while idle does nothing", false, {0x06, 0x00, 0x00}, false, false},
      {"code 0xF0 while idle does nothing", false, {0x06, 0xF0, 0x00}, false, false},
      {"release while idle does nothing", false, {0x06, 0xF2, 0x80}, false, false},
      {"code 0xFF while idle is a request", false, {0x06, 0xFF, 0x00}, false, true},
      {"another report id", true, {0x05, 0xF1, 0x00}, false, false},
      {"another report id while idle", false, {0x07, 0xF1, 0x00}, false, false},
      {"empty report", true, {}, false, false},
      {"id only", true, {0x06}, false, false},
      {"id and code only", true, {0x06, 0xF1}, false, false},
      {"id and code only while idle", false, {0x06, 0xF1}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests.playing = c.playing;
    requests.stopRequest = false;
    // 0x11 is the code of no report in the table, so any change means a new request. It also shows
    // that the stop rules look at the button in the report and not at the code being played.
    requests.requestedCode = 0x11;
    feed(c.report);
    EXPECT_EQ(requests.stopRequest.load(), c.stop);
    EXPECT_EQ(requests.requestedCode.load() != 0x11, c.startsRequest);
    // A stop leaves playing set; the player clears it when its pass ends.
    EXPECT_EQ(requests.playing.load(), c.playing || c.startsRequest);
  }
}

TEST_F(ListenerTest, APressWhilePlayingNeverStartsASecondMacro) {
  // The 0xF1 press already raises a stop, but playing stays true, so the next press cannot replace
  // 0xF2 either.
  setPlaying(0xF2);
  feed({0x06, 0xF1, 0x00});
  feed({0x06, 0xF3, 0x01});
  EXPECT_EQ(requests.requestedCode, 0xF2);
}

TEST_F(ListenerTest, CodeNineHasNoButtonFunction) {
  setPlaying(0xF1);
  // Position 6 (code 9) has no function, so its repeat mode is 0: a press stops.
  feed({0x06, 0xF9, 0x00});
  EXPECT_TRUE(requests.stopRequest);
}

}  // namespace
}  // namespace qk5::test
