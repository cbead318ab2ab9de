// What the companion says on screen for a change of what the mouse runs, and
// what it keeps quiet about.
#include "core/session/screen_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qk5 {
namespace {

// Profile 1, level 2 of 4 at 1600 DPI, 1000 Hz: what a status looks like
// after the first push.
CompanionStatus running() {
  // dpiLevel counts from 0 over all levels, while dpiLevelPlace counts from 1 over those that are
  // on. Here level index 1 is the second of four.
  CompanionStatus s;
  s.profile = 1;
  s.userProfile = 1;
  s.dpiLevel = 1;
  s.dpi = 1600;
  s.dpiLevelPlace = 2;
  s.dpiLevelsOn = 4;
  s.reportRateHz = 1000;
  s.configFile = "/home/u/.config/qk5mouse/config.ini";
  return s;
}

// Keeps a copy of each notice in the order shown. ScreenNotices is built on a reference to it, so
// the sender has to live longer.
class RecordingSender : public NoticeSender {
 public:
  void show(const ScreenNotice& notice) override { shown.push_back(notice); }
  std::vector<ScreenNotice> shown;
};

// Expected values stand in the order summary, body, one-line form and gauge. The gauge is the
// level's place as a percentage of the levels on: 3 of 4 gives 75, 1 of 4 gives 25, 1 of 2 gives
// 50. It is -1 when only the report rate changed and there is no level to show.
TEST(ScreenNotice, WhatEachChangeSays) {
  struct Case {
    const char* what;
    void (*change)(CompanionStatus&);
    Language language;
    ScreenNotice expected;
  };
  const Case cases[] = {
      {"the DPI button",
       [](CompanionStatus& s) {
         s.dpiLevel = 2;
         s.dpi = 3200;
         s.dpiLevelPlace = 3;
       },
       Language::English,
       {"3200 DPI", "Level 3 of 4", "3200 DPI, level 3 of 4", 75}},
      {"the DPI button, Chinese",
       [](CompanionStatus& s) {
         s.dpiLevel = 0;
         s.dpi = 800;
         s.dpiLevelPlace = 1;
       },
       Language::Chinese,
       {"800 DPI", "第 1 档，共 4 档", "800 DPI，第 1 档，共 4 档", 25}},
      // Two levels with the same DPI: the level still changed.
      {"a level of the same DPI",
       [](CompanionStatus& s) {
         // The DPI stays at 1600 and only the level moves, so comparing DPI values alone would
         // miss this press.
         s.dpiLevel = 2;
         s.dpiLevelPlace = 3;
       },
       Language::English,
       {"1600 DPI", "Level 3 of 4", "1600 DPI, level 3 of 4", 75}},
      {"the report-rate button",
       [](CompanionStatus& s) { s.reportRateHz = 125; },
       Language::English,
       {"Report rate 125 Hz", "", "Report rate 125 Hz", -1}},
      {"the report-rate button, Chinese",
       [](CompanionStatus& s) { s.reportRateHz = 500; },
       Language::Chinese,
       {"回报率 500 Hz", "", "回报率 500 Hz", -1}},
      {"an apply of new DPI and rate",
       [](CompanionStatus& s) {
         // Two changes in one status make one notice: the DPI takes the summary and the rate moves
         // to a second line of the body.
         s.dpi = 2000;
         s.reportRateHz = 250;
       },
       Language::English,
       {"2000 DPI", "Level 2 of 4\nReport rate 250 Hz", "2000 DPI, level 2 of 4 · 250 Hz", 50}},
      {"the user's profile",
       [](CompanionStatus& s) {
         // A change of profile leads the notice, with DPI, level and rate below it even where,
         // like the rate here, they did not change.
         s.profile = 3;
         s.userProfile = 3;
         s.dpi = 800;
         s.dpiLevelPlace = 1;
         s.dpiLevelsOn = 2;
       },
       Language::English,
       {"Profile 3", "800 DPI, level 1 of 2 · 1000 Hz", "Profile 3: 800 DPI", 50}},
      {"an automatic switch",
       [](CompanionStatus& s) {
         // userProfile stays at 1 and a program is named, which is what makes the text say whom
         // the profile is for.
         s.profile = 4;
         s.program = "firefox";
       },
       Language::English,
       {"Profile 4 for firefox", "1600 DPI, level 2 of 4 · 1000 Hz",
        "Profile 4 for firefox: 1600 DPI", 50}},
      {"an automatic switch, Chinese",
       [](CompanionStatus& s) {
         s.profile = 4;
         s.program = "gimp";
       },
       Language::Chinese,
       {"配置 4（gimp）", "1600 DPI，第 2 档，共 4 档 · 1000 Hz", "配置 4（gimp）：1600 DPI", 50}},
  };
  for (const Case& c : cases) {
    CompanionStatus before = running();
    // The language is set before the copy is made, so both statuses share it and the case's own
    // change is the only difference.
    before.language = c.language;
    CompanionStatus now = before;
    c.change(now);
    const auto notice = noticeOfChange(before, now);
    // ASSERT rather than EXPECT, because the next lines read through the optional.
    ASSERT_TRUE(notice) << c.what;
    EXPECT_EQ(*notice, c.expected)
        << c.what << ": " << notice->summary << " / " << notice->body << " / " << notice->line;
  }
}

// Here each case brings its own starting status, since for some the silence comes from what held
// before the change.
TEST(ScreenNotice, NothingForWhatTheMouseDoesNotRun) {
  struct Case {
    const char* what;
    CompanionStatus before;
    void (*change)(CompanionStatus&);
  };
  CompanionStatus beforePush = running();
  beforePush.dpi = 0;  // no push yet: dpiCode is 0
  CompanionStatus off = running();
  // With the switch off, even a new level, DPI and profile together must give nothing.
  off.showChanges = false;
  const Case cases[] = {
      {"the same status (a push of the same profile, a resume)", running(),
       [](CompanionStatus&) {}},
      {"the language", running(), [](CompanionStatus& s) { s.language = Language::Chinese; }},
      {"the window shown", running(), [](CompanionStatus& s) { s.windowShown = true; }},
      {"a level turned off in the window, the level the same", running(),
       [](CompanionStatus& s) { s.dpiLevelsOn = 3; }},
      {"the switch itself", running(), [](CompanionStatus& s) { s.showChanges = false; }},
      {"the switch off", off,
       [](CompanionStatus& s) {
         s.dpiLevel = 2;
         s.dpi = 3200;
         s.profile = 2;
       }},
      {"the first push", beforePush, [](CompanionStatus& s) { s.dpi = 1600; }},
      {"another program's rule for the same profile", running(),
       [](CompanionStatus& s) { s.program = "firefox"; }},
  };
  for (const Case& c : cases) {
    CompanionStatus now = c.before;
    c.change(now);
    const auto notice = noticeOfChange(c.before, now);
    EXPECT_FALSE(notice) << c.what << ": " << (notice ? notice->line : "");
  }
  // Turned on again, the next change shows.
  CompanionStatus on = off;
  // Both statuses now have the switch on, so the level and DPI are the only difference and nothing
  // from the silent time holds the notice back.
  on.showChanges = true;
  CompanionStatus pressed = on;
  pressed.dpiLevel = 0;
  pressed.dpi = 800;
  EXPECT_TRUE(noticeOfChange(on, pressed));
}

// The readout as the window shows it: the DPI of the level's pushed code,
// its place among the levels that are on, the report rate in Hz.
TEST(ScreenNotice, ReadoutOfTheSettings) {
  MouseSettings s;
  s.dpiCode[0] = deviceDpiCode(3);   // 800
  s.dpiCode[1] = deviceDpiCode(6);   // 1600
  s.dpiCode[2] = deviceDpiCode(9);   // 3200
  s.dpiCode[3] = deviceDpiCode(11);  // 4800
  // The expected readout is DPI, place among the levels on, number of levels on, and rate in Hz.
  // With levels {1, 0, 1, 1} and level index 2, the levels on up to there are 0 and 2, so it reads
  // as 2 of 3. Speeds 0 to 3 give 125, 250, 500 and 1000 Hz.
  struct Case {
    std::array<uint8_t, 4> enabled;
    int32_t level;
    uint8_t usbSpeed;
    MouseReadout expected;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, 1, 3, {1600, 2, 4, 1000}},
      {{1, 0, 1, 1}, 2, 0, {3200, 2, 3, 125}},  // level 2 is the second that is on
      {{0, 0, 0, 1}, 3, 1, {4800, 1, 1, 250}},
      {{1, 1, 1, 1}, 0, 2, {800, 1, 4, 500}},
      {{1, 1, 1, 1}, 0, 9, {800, 1, 4, 500}},    // any other step is sent as 500 Hz
      {{1, 1, 1, 1}, 7, 3, {200, 4, 4, 1000}},   // a level out of range reads as 200
      {{0, 0, 0, 0}, 1, 3, {1600, 1, 1, 1000}},  // none on (a hand edit): still 1 of 1
  };
  for (const Case& c : cases) {
    // One settings object serves all cases, so every field a case depends on is set again each
    // time.
    for (std::size_t i = 0; i < 4; ++i) s.dpiSetEnabled[i] = c.enabled[i];
    s.usbSpeed = c.usbSpeed;
    const MouseReadout r = mouseReadout(s, c.level);
    EXPECT_EQ(r.dpi, c.expected.dpi) << "level " << c.level;
    EXPECT_EQ(r.dpiLevelPlace, c.expected.dpiLevelPlace) << "level " << c.level;
    EXPECT_EQ(r.dpiLevelsOn, c.expected.dpiLevelsOn) << "level " << c.level;
    // The cast is for the message: a uint8_t would be printed as a character, not a number.
    EXPECT_EQ(r.reportRateHz, c.expected.reportRateHz) << "speed " << int(c.usbSpeed);
  }
}

TEST(ScreenNotice, TrayToolTipNamesProfileAndDpi) {
  CompanionStatus s = running();
  EXPECT_EQ(trayToolTip("QK5 GAMING MOUSE", s), "QK5 GAMING MOUSE\nProfile 1 · 1600 DPI");
  s.profile = 4;
  s.program = "firefox";
  s.dpi = 800;
  EXPECT_EQ(trayToolTip("QK5 GAMING MOUSE", s),
            "QK5 GAMING MOUSE\nProfile 4 for firefox · 800 DPI");
  s.language = Language::Chinese;
  EXPECT_EQ(trayToolTip("QK5", s), "QK5\n配置 4（firefox） · 800 DPI");
  // A default status has no DPI to report, so the title stands alone without a line break.
  EXPECT_EQ(trayToolTip("QK5", CompanionStatus{}), "QK5") << "before the mouse runs anything";
}

// The publisher tells its watchers of every change with the status before
// it, after the bus; the starting point tells nobody.
TEST(ScreenNotice, SentThroughThePublisherOncePerChange) {
  // The publisher holds a pointer to `notices`, which refers to `sender`. Declared in this order,
  // they are destroyed in reverse and nothing is left pointing at a dead object.
  RecordingSender sender;
  ScreenNotices notices(sender);
  CompanionPublisher publisher;
  publisher.addWatcher(&notices);
  CompanionStatus s = running();
  // The first update has no earlier status to compare with; it only sets the starting point.
  publisher.update(s);
  EXPECT_TRUE(sender.shown.empty()) << "nothing at start-up";
  // Starting from level 1, each value differs from the one before, so each round is a real change:
  // 1200, 1600, 400, then 800 DPI. The second update repeats the same status and must add nothing,
  // hence four notices and not eight.
  for (int32_t level : {2, 3, 0, 1}) {
    s.dpiLevel = level;
    s.dpi = 400 * (level + 1);
    s.dpiLevelPlace = level + 1;
    publisher.update(s);
    publisher.update(s);
  }
  ASSERT_EQ(sender.shown.size(), 4u);
  EXPECT_EQ(sender.shown.back().summary, "800 DPI");
  s.windowShown = true;
  // A change the notices ignore still goes through the publisher, and the count must stay at four.
  publisher.update(s);
  EXPECT_EQ(sender.shown.size(), 4u);
}

}  // namespace
}  // namespace qk5
