/*
 * Checks the push of a whole profile to the mouse, config.ini and the system settings, and the
 * shutdown sequence. A push sends 14 reports in a fixed order, derives some settings fields on the
 * way, and sets pointer speed and wheel lines if they can be read. The policy decides whether a
 * failed report ends the push and whether the file is written before or after the reports. The
 * tests use onSend to unplug the fake at a chosen report, then compare what each destination
 * received.
 */
#include <gtest/gtest.h>

#include "core/device/settings_push.h"
#include "fixture.h"

namespace qk5::test {
namespace {

class PushTest : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    settings.resetToDefaults();
  }
  FakeSystemSettings system;
};

TEST_F(PushTest, DefaultProfileGoesOutInTheFixedOrderWithExactBytes) {
  FakeHandle& h = connect();
  pushSettings(reports, settings, app, &system);
  // The buffer carries over between reports: the mask 0x0F set by the DPI reports is still in byte
  // 4 of the LED report, and the fire time clears it. A DPI byte is code << 4 | 8 | level, so code
  // 11 on level 2 gives 0xBA.
  const std::vector<Bytes> expected = {
      {0x07, 0x10, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00},  // button map, buttons 0..5
      {0x07, 0x10, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00},
      {0x07, 0x10, 0x03, 0x03, 0x00, 0x00, 0x00, 0x00},
      {0x07, 0x10, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00},
      {0x07, 0x10, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00},
      {0x07, 0x10, 0x06, 0x06, 0x00, 0x00, 0x00, 0x00},
      {0x07, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // wheel status
      {0x07, 0x09, 0x40, 0x58, 0x0F, 0x00, 0x00, 0x00},  // steps 4, 6, 8, 10: codes 5, 7, 11, 14
      {0x07, 0x09, 0x40, 0x79, 0x0F, 0x00, 0x00, 0x00},
      {0x07, 0x09, 0x40, 0xBA, 0x0F, 0x00, 0x00, 0x00},
      {0x07, 0x09, 0x40, 0xEB, 0x0F, 0x00, 0x00, 0x00},
      {0x07, 0x13, 0x7F, 0x10, 0x0F, 0x00, 0x00, 0x00},  // LED keeps the mask in byte 4
      {0x07, 0x12, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00},  // fire time 50
      {0x07, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},  // usbSpeed 2 -> code 1
  };
  EXPECT_EQ(bytesOf(h.sent()), expected);
  EXPECT_EQ(settings.dpiCode[2], 11);
  // The fake starts at speed 7 and 5 lines, so both values must come from the push.
  EXPECT_EQ(system.log, (std::vector<std::string>{"speed 10", "lines 3"}));
  EXPECT_EQ(configValue(u"Init", u"CurConfig"), u"1");
  EXPECT_EQ(configValue(u"Config6", u"DPI_SET2"), u"8");
  EXPECT_EQ(configValue(u"Config1", u"FIRE_TIME"), u"50");
}

TEST_F(PushTest, DerivedFieldsAndSystemValues) {
  struct Case {
    uint8_t dpiSpeed, wheelSpeed;
    int speed, lines;
  };
  // Pointer speed 5 gives 10 and 9 gives 18, while 0 gives 1 and 44 stays at 18. Wheel lines are
  // the setting plus one, computed wider than a byte: 255 gives 256 and does not wrap to 0.
  const Case cases[] = {{0, 0, 1, 1}, {5, 2, 10, 3}, {9, 9, 18, 10}, {44, 255, 18, 256}};
  for (const Case& c : cases) {
    settings.dpiSpeed = c.dpiSpeed;
    settings.wheelSpeed = c.wheelSpeed;
    pushSettings(reports, settings, app, &system);
    EXPECT_EQ(system.speed, c.speed) << int(c.dpiSpeed);
    EXPECT_EQ(system.lines, c.lines) << int(c.wheelSpeed);
  }

  // Functions 15 and 6 make a DPI cycle button, 14 a rate cycle button.
  settings.buttonFunction[1] = 15;
  settings.buttonFunction[2] = 14;
  settings.buttonFunction[3] = 6;
  settings.dpiCycleButton[0] = 1;  // stale: rebuilt by the push
  settings.ledStatus = 2;
  pushSettings(reports, settings, app, nullptr);
  // No mouse is connected in this test, so these fields are filled in even though no report goes
  // out.
  EXPECT_EQ(settings.dpiCycleButton[0], 0);
  EXPECT_EQ(settings.dpiCycleButton[1], 1);
  EXPECT_EQ(settings.rateCycleButton[2], 1);
  EXPECT_EQ(settings.dpiCycleButton[3], 1);
  EXPECT_EQ(settings.ledStatusSent, 2);
}

TEST_F(PushTest, UnreadableSystemSettingsAreLeftAlone) {
  system.readable = false;
  pushSettings(reports, settings, app, &system);
  EXPECT_TRUE(system.log.empty());
}

TEST_F(PushTest, WithoutTheMouseEveryFileAndSystemStepStillRuns) {
  pushSettings(reports, settings, app, &system);  // never connected
  EXPECT_EQ(configValue(u"Init", u"CurConfig"), u"1");
  EXPECT_EQ(configValue(u"Config6", u"K0"), u"1");
  EXPECT_EQ(configValue(u"Config1", u"K0"), u"1");
  EXPECT_EQ(system.log.size(), 2u);
}

TEST_F(PushTest, MouseGoneInTheMiddleOfAPushLosesReportsOnly) {
  FakeHandle& h = connect();
  // The fake records the third report before calling the hook, so the fourth is the first to fail.
  // The hook runs outside the handle's lock, which unplug() takes itself.
  h.onSend = [&](size_t n) {
    if (n == 3) h.unplug();
  };
  pushSettings(reports, settings, app, &system);
  EXPECT_EQ(h.sentCount(), 3u);
  // The rate is the last of the 14 reports and never went out, yet its setting is in the file.
  EXPECT_EQ(configValue(u"Config1", u"USB_SPEED"), u"2");
  EXPECT_EQ(system.log.size(), 2u);
}

// The window's push records first and goes on whatever the mouse takes;
// qk5ctl's stops at the first report the mouse does not take and records only
// after all went through, so config.ini never claims what the mouse lacks.
TEST_F(PushTest, WhatEachPolicyRecordsWhenTheMouseGoesMidPush) {
  // After three reports, RecordFirst tries the other 11 and counts them all as failed, while
  // RecordWhenSent stops at the fourth. Its row with 12 shows that both system steps come before
  // the thirteenth report, the fire time, so they stay applied although nothing is recorded.
  const struct {
    PushPolicy policy;
    int goneAfter;  // reports the mouse takes; 0: all of them
    int sent, failed;
    bool recorded;
    std::size_t systemSteps;
  } cases[] = {
      {PushPolicy::RecordFirst, 3, 3, kPushReportCount - 3, true, 2},
      {PushPolicy::RecordFirst, 0, kPushReportCount, 0, true, 2},
      {PushPolicy::RecordWhenSent, 3, 3, 1, false, 0},
      {PushPolicy::RecordWhenSent, 12, 12, 1, false, 2},
      {PushPolicy::RecordWhenSent, 0, kPushReportCount, 0, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.policy)) + " gone after " +
                 std::to_string(c.goneAfter));
    // A file left by the previous case would look like a record made by this one.
    std::filesystem::remove(app.configPath);
    FakeSystemSettings system;
    // Enumerating again opens a new handle, so the count starts at 0 and the previous unplug is
    // gone.
    FakeHandle& h = connect();
    // The count passed in starts at 1, so a value of 0 never matches and the mouse stays
    // connected.
    h.onSend = [&h, gone = static_cast<size_t>(c.goneAfter)](size_t n) {
      if (n == gone) h.unplug();
    };
    const PushResult result = pushSettings(reports, settings, app, &system, nullptr, c.policy);
    EXPECT_EQ(result.sent, c.sent);
    EXPECT_EQ(result.failed, c.failed);
    EXPECT_EQ(result.allSent(), c.failed == 0);
    EXPECT_EQ(result.recorded.has_value(), c.recorded);
    // An empty optional means that recording was not attempted; a false value inside it means that
    // the write failed.
    if (result.recorded) {
      EXPECT_TRUE(*result.recorded) << result.recorded->message();
    }
    EXPECT_EQ(configValue(u"Init", u"CurConfig"), c.recorded ? u"1" : u"");
    EXPECT_EQ(configValue(u"Config6", u"FIRE_TIME"), c.recorded ? u"50" : u"");
    EXPECT_EQ(system.log.size(), c.systemSteps);
  }
}

TEST_F(PushTest, ShutdownRunsItsStepsInOrder) {
  FakeHandle& h = connect();
  // Fills bytes 2 to 7 with 1 to 6. The exit report zeroes bytes 2 and 3, which leaves 3, 4, 5, 6
  // at the end.
  reports.sendKeys({1, 2, 3, 4, 5, 6});
  std::vector<std::string> order;
  system.speed = 18;
  // Set after sendKeys, so that the keys report does not enter the order.
  h.onSend = [&](size_t) { order.push_back("report"); };
  runShutdownSequence(reports, &system,
                      {[&] { order.push_back("tray"); },
                       [&] { order.push_back("end " + std::to_string(system.speed)); }});
  // "end 10" shows that the pointer speed went from 18 back to 10 before the last callback ran.
  EXPECT_EQ(order, (std::vector<std::string>{"tray", "report", "end 10"}));
  EXPECT_EQ(h.sent().back().bytes, (Bytes{0x07, 0x20, 0x00, 0x00, 3, 4, 5, 6}));

  FakeSystemSettings unreadable;
  unreadable.readable = false;
  // The sequence also has to finish with no callbacks given, and it writes no system value it
  // could not read.
  runShutdownSequence(reports, &unreadable, {});
  EXPECT_TRUE(unreadable.log.empty());
}

}  // namespace
}  // namespace qk5::test
