// The window end to end, as a user drives it: qk5mouse on a private Xvfb with
// trayer as the tray, against the simulated mouse; xdotool points and clicks
// at the elements the layout files place, and the simulator's log shows what
// reached the mouse.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "core/config/button_function.h"
#include "core/config/mouse_settings.h"
#include "core/config/profile.h"
#include "window_fixture.h"

namespace qk5 {
namespace {

TEST_F(WindowE2e, StartupPushesAndSigtermEndsWithTheHostExitReportLast) {
  startWindow();
  mainWindow();
  EXPECT_EQ(bytesOf(features()), kProfile1Reports);
  window_->signal(SIGTERM);
  EXPECT_EQ(window_->wait(10s), std::optional<int>(0)) << window_->err();
  auto sent = bytesOf(features());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), kHostExit);
}

TEST_F(WindowE2e, FunctionsChosenThroughTheMenuAndItsSubmenuReachTheMouseOnApply) {
  startWindow();
  Geometry w = mainWindow();
  const auto menuMask = pictureSize(kMenuMask);
  const auto subMask = pictureSize(kSubmenuMask);
  const int rowHeight = menuMask.height / kMenuRows;
  const int subRowHeight = subMask.height / kSubmenuMaskRows;

  // Slot 1 (physical code 2) gets menu row 3: the middle button's function.
  clickMain(w, el::main::kButtonSlots[1]);
  auto menu = findWindow("MainMenuDlg");
  ASSERT_TRUE(menu) << window_->err();
  Geometry m = geometry(*menu);
  const SkinElement& slot1 = layout_.mainElements[el::main::kButtonSlots[1]];
  EXPECT_EQ(m.x, w.x + slot1.x);
  EXPECT_EQ(m.y, w.y + slot1.y + slot1.height);
  clickAt(m.x + menuMask.width / 2, m.y + 2 * rowHeight + rowHeight / 2);
  EXPECT_FALSE(visible("MainMenuDlg"));

  // Slot 2 (physical code 3): menu row 7 opens six rows; the fourth is code 14.
  clickMain(w, el::main::kButtonSlots[2]);
  menu = findWindow("MainMenuDlg");
  ASSERT_TRUE(menu) << window_->err();
  m = geometry(*menu);
  pointAt(m.x + menuMask.width / 2, m.y + 6 * rowHeight + rowHeight / 2);
  std::this_thread::sleep_for(200ms);
  const int subTop = m.y + (7 - 6) * rowHeight;
  clickAt(m.x + menuMask.width + subMask.width / 2, subTop + 3 * subRowHeight + subRowHeight / 2);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(visible("MainMenuDlg"));

  const std::size_t before = features().size();
  clickMain(w, el::main::kApplyButton);
  ASSERT_TRUE(waitReports(before + 14)) << window_->err();
  auto sent = reportsAfter(before);
  EXPECT_TRUE(contains(sent, buttonReport(2, 3))) << ::testing::PrintToString(sent);
  EXPECT_TRUE(contains(sent, buttonReport(3, 14))) << ::testing::PrintToString(sent);
}

TEST_F(WindowE2e, CancellingTheLeftButtonWarningKeepsTheOnlyLeftButton) {
  startWindow();
  Geometry w = mainWindow();
  // Slot 0 carries the only left button: its menu asks first.
  clickMain(w, el::main::kButtonSlots[0]);
  auto warning = findWindow("WarningDlg");
  ASSERT_TRUE(warning) << window_->err();
  Geometry g = geometry(*warning);
  EXPECT_FALSE(visible("MainMenuDlg"));
  clickElement(g, layout_.warningElements[el::warning::kCancelButton]);
  EXPECT_FALSE(visible("WarningDlg"));
  EXPECT_FALSE(visible("MainMenuDlg"));

  const std::size_t before = features().size();
  clickMain(w, el::main::kApplyButton);
  ASSERT_TRUE(waitReports(before + 14)) << window_->err();
  EXPECT_EQ(reportsAfter(before), kProfile1Reports);
}

TEST_F(WindowE2e, ProfileThreeThenApplyMakesItTheCurrentProfile) {
  startWindow();
  Geometry w = mainWindow();
  clickMain(w, el::main::kProfileButtons[2]);
  EXPECT_NE(configText().find("CurConfig=1"), std::string::npos);  // not before Apply
  const std::size_t before = features().size();
  clickMain(w, el::main::kApplyButton);
  ASSERT_TRUE(waitReports(before + 14)) << window_->err();
  EXPECT_NE(configText().find("CurConfig=3"), std::string::npos) << configText();
}

// A CurConfig naming a profile config.ini does not hold (left by a typo such
// as 'qk5ctl apply 9', or a hand edit) would load a profile of zeros: every
// button off, the left one too. The window starts on profile 1 instead, says
// so in one message box, and records CurConfig=1 with its first push.
TEST_F(WindowE2e, CurConfigWithoutItsProfileStartsOnProfileOneAndSaysSo) {
  std::string config = kConfig;
  config.replace(config.find("CurConfig=1"), 11, "CurConfig=9");
  writeConfig(config);
  startWindow();
  int boxes = 0;
  ASSERT_TRUE(showsOrEnds(boxes)) << window_->err();
  ASSERT_FALSE(window_->wait(0ms)) << "ended instead of showing the window\n" << window_->err();
  mainWindow();
  EXPECT_EQ(boxes, 1);
  EXPECT_NE(window_->err().find("holds no [Config9] section: profile 1 is used instead"),
            std::string::npos)
      << window_->err();
  EXPECT_EQ(bytesOf(features()), kProfile1Reports);
  const std::string state = ctl({"state"}).out;
  EXPECT_NE(state.find("button1=1\n"), std::string::npos) << "no left click:\n" << state;
  EXPECT_NE(configText().find("CurConfig=1\r\n"), std::string::npos) << configText();
  EXPECT_EQ(configText().find("[Config9]"), std::string::npos) << configText();
}

// SIGTERM while that message box waits for a click ends the program as it
// would with the window up: the box does not keep it running.
TEST_F(WindowE2e, SigtermWhileTheStartUpNoticeIsOpenEndsTheProgram) {
  std::string config = kConfig;
  config.replace(config.find("CurConfig=1"), 11, "CurConfig=9");
  writeConfig(config);
  startWindow();
  bool boxShown = false;
  for (int i = 0; i < 300 && !boxShown; ++i) {
    const auto box = x_->xdotool({"search", "--onlyvisible", "--name", "^qk5mouse$"});
    boxShown = box.code == 0 && !box.out.empty();
    if (!boxShown) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(boxShown) << window_->err();
  window_->signal(SIGTERM);
  EXPECT_TRUE(window_->wait(10s)) << "still running behind its message box\n" << window_->err();
}

TEST_F(WindowE2e, CloseHidesToTheTrayAndASecondStartBringsTheWindowBack) {
  startWindow();
  Geometry w = mainWindow();
  clickMain(w, el::main::kCloseButton);
  for (int i = 0; i < 50 && visible("QK5 GAMING MOUSE"); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(visible("QK5 GAMING MOUSE"));
  EXPECT_FALSE(window_->wait(200ms)) << "closing must not end the program";

  auto second = test::runProgram({kWindow}, windowEnv(), dir_ / "second", 20s);
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_TRUE(findWindow("QK5 GAMING MOUSE")) << window_->err();
}

TEST_F(WindowE2e, TrayMenuExitDriverEndsWithTheHostExitReportLast) {
  startWindow();
  mainWindow();
  auto tray = x_->xdotool({"search", "--onlyvisible", "--class", "trayer"});
  ASSERT_EQ(tray.code, 0);
  // The tray is aligned right and its one icon sits at its right end.
  Geometry t = geometry(tray.out.substr(0, tray.out.find('\n')));
  pointAt(t.x + t.width - 12, t.y + t.height / 2);
  x_->xdotool({"click", "3"});
  std::this_thread::sleep_for(500ms);
  // Show Window, Exit Driver: the second item.
  x_->xdotool({"key", "Down", "Down", "Return"});
  EXPECT_EQ(window_->wait(10s), std::optional<int>(0)) << window_->err();
  auto sent = bytesOf(features());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), kHostExit);
}

TEST_F(WindowE2e, AStartWithoutTheMouseShowsThePlugInMessageAndEndsAfterIt) {
  ASSERT_EQ(ctl({"unplug"}).code, 0);
  startWindow();
  // The message box, captioned with the program's name, and no main window.
  auto box = findWindow("qk5mouse");
  ASSERT_TRUE(box) << window_->err();
  EXPECT_FALSE(visible("QK5 GAMING MOUSE"));
  EXPECT_FALSE(window_->wait(300ms)) << "the message waits for the user";
  x_->xdotool({"windowfocus", "--sync", *box});
  x_->xdotool({"key", "Return"});
  // The exit code of a start without an accessible mouse, as qk5ctl's.
  EXPECT_EQ(window_->wait(10s), std::optional<int>(3)) << window_->err();
}

TEST_F(WindowE2e, ChineseAndBackSwitchesTheLanguageAndTheUserMacroFile) {
  startWindow();
  Geometry w = mainWindow();
  clickMain(w, el::main::kChineseButton);
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(configText().find("VER_SEL=0"), std::string::npos) << configText();
  EXPECT_NE(window_->err().find("Macro_CN.dat: read"), std::string::npos) << window_->err();
  // The Chinese layout places the English element where its own file says.
  SkinLayout chinese;
  ASSERT_TRUE(loadMainLayout(chinese, dir_ / "skins", Language::Chinese).loaded());
  clickElement(w, chinese.mainElements[el::main::kEnglishButton]);
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(configText().find("VER_SEL=1"), std::string::npos) << configText();
  const std::string err = window_->err();
  EXPECT_GT(err.rfind("Macro_EN.dat: read"), err.find("Macro_CN.dat: read")) << err;
}

TEST_F(WindowE2e, ExportThenImportRestoresEveryStoredField) {
  startWindow();
  Geometry w = mainWindow();
  // Types a path into the file dialog titled `title` and confirms it.
  auto chooseFile = [&](const std::string& title, const fs::path& file) {
    auto dialog = findWindow(title);
    ASSERT_TRUE(dialog) << window_->err();
    x_->xdotool({"windowfocus", "--sync", *dialog});
    x_->xdotool({"type", "--delay", "5", file.string()});
    x_->xdotool({"key", "Return"});
    for (int i = 0; i < 100 && visible(title); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(visible(title));
  };

  clickMain(w, el::main::kExportButton);
  chooseFile("Save As", dir_ / "exported");  // the default suffix adds ".ini"
  ASSERT_TRUE(fs::exists(dir_ / "exported.ini")) << window_->err();
  MouseSettings exported;
  (void)readProfile(dir_ / "exported.ini", kExportedProfile, false, Language::English, exported);
  MouseSettings original;
  (void)readProfile(dir_ / "config.ini", 1, false, Language::English, original);
  EXPECT_EQ(profileText(exported), profileText(original));

  // Changes, saved so they show, then the import takes them back.
  clickMain(w, el::main::kWheelMode1Button);
  clickMain(w, el::main::kLevelSelectors[3]);
  clickMain(w, el::main::dpiCell(0, 11));
  clickMain(w, el::main::kSaveButton);
  std::this_thread::sleep_for(200ms);
  MouseSettings changed;
  (void)readProfile(dir_ / "config.ini", 1, false, Language::English, changed);
  EXPECT_EQ(changed.wheelStatus, 1);
  EXPECT_EQ(changed.dpiLevel, 3);
  EXPECT_EQ(changed.dpiSet[0], 11);
  clickMain(w, el::main::kImportButton);
  chooseFile("Open", dir_ / "exported.ini");
  clickMain(w, el::main::kSaveButton);
  std::this_thread::sleep_for(200ms);
  MouseSettings saved;
  (void)readProfile(dir_ / "config.ini", 1, false, Language::English, saved);
  EXPECT_EQ(profileText(saved), profileText(original));
}

}  // namespace
}  // namespace qk5
