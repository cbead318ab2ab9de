// The macro page end to end under Xvfb: a macro recorded from keys typed
// with xdotool while the keyboard is grabbed, edited through the step menu
// and in place, saved, bound to a button through the user-macro submenu and
// played by the simulated mouse with the recorded delays.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "core/macro/macro_file.h"
#include "core/macro/macro_record.h"
#include "core/macro/macro_store.h"
#include "core/macro/step_text.h"
#include "window_fixture.h"

namespace qk5 {
namespace {

namespace adv = el::advanced;

class MacroPageE2e : public WindowE2e {
 protected:
  void SetUp() override {
    WindowE2e::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(loadAdvancedLayout(layout_, dir_ / "skins", Language::English).loaded());
    // No user macros: the recorded one is macro 0, row 0 of the submenu.
    ASSERT_TRUE(writeMacroSet(dir_ / "Macro_EN.dat", MacroSet{}));
  }

  void TearDown() override {
    if (xev_) xev_->signal(SIGTERM), xev_->wait(5s);
    xev_.reset();
    WindowE2e::TearDown();
  }

  struct ScreenSpot {
    int x, y;
  };
  void clickAdvanced(std::size_t element) { clickElement(w_, layout_.advancedElements[element]); }
  ScreenSpot placeCentre(MacroControlPlace place) {
    const SkinPlace& p = layout_.macroControlPlaces[place];
    return {w_.x + p.x + p.width / 2, w_.y + p.y + p.height / 2};
  }

  // User macro 0 of the saved file.
  MacroRecord savedMacro() {
    MacroStore store;
    EXPECT_TRUE(readUserMacros(dir_ / "Macro_EN.dat", store).existed);
    return store.read([](const MacroContents& c) { return c.user.at(0); });
  }

  // Whether the window's trace has said `text` since it was `mark` bytes
  // long (waits up to 5 s).
  bool traced(const std::string& text, std::size_t mark = 0) {
    for (int i = 0; i < 100; ++i) {
      if (window_->err().find(text, mark) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Right-click at line `line` of the step list and walk the step menu with
  // `keys` (the menu is an ordinary popup: arrows and Return).
  void stepMenu(int line, std::vector<std::string> keys) {
    const SkinPlace& p = layout_.macroControlPlaces[kStepListPlace];
    // Lines are about 16 pixels high; aim at the upper part of the line.
    const int itemHeight = lineHeight_ > 0 ? lineHeight_ : 16;
    pointAt(w_.x + p.x + p.width / 3, w_.y + p.y + 2 + line * itemHeight + itemHeight / 3);
    x_->xdotool({"click", "3"});
    std::this_thread::sleep_for(300ms);
    keys.insert(keys.begin(), "key");
    keys.insert(keys.begin() + 1, "--delay");
    keys.insert(keys.begin() + 2, "60");
    x_->xdotool(keys);
    std::this_thread::sleep_for(300ms);
  }

  // A left click on the first line of the macro list or the step list.
  void clickFirstLine(MacroControlPlace place) {
    const SkinPlace& p = layout_.macroControlPlaces[place];
    clickAt(w_.x + p.x + p.width / 3, w_.y + p.y + 7);
  }

  // Opens the in-place edit on the selected step line with Ctrl+A, types
  // `text` over the line and confirms it with Return.
  void editSelectedLine(const std::string& text) {
    x_->xdotool({"key", "--delay", "40", "ctrl+a"});
    x_->xdotool({"type", "--delay", "40", text});
    x_->xdotool({"key", "Return"});
  }

  Geometry w_;
  int lineHeight_ = 0;
  std::unique_ptr<test::Process> xev_;
};

// Step i of `record` as (value, type); the delays are checked apart.
std::vector<std::pair<int, int>> stepsOf(const MacroRecord& r) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < r.stepCount; ++i) out.emplace_back(r.steps[i].value, r.steps[i].type);
  return out;
}

TEST_F(MacroPageE2e, RecordedKeysBecomeStepsEditedSavedBoundAndPlayedWithTheirDelays) {
  startWindow();
  w_ = mainWindow();
  ASSERT_GT(w_.width, 0);

  // A second client that would see keys not grabbed by the program.
  const bool haveXev = test::onPath("xev");
  if (haveXev) {
    xev_ = std::make_unique<test::Process>(
        std::vector<std::string>{"/usr/bin/xev", "-event", "keyboard", "-geometry",
                                 "200x200+1000+800"},
        std::map<std::string, std::string>{{"DISPLAY", x_->display()}}, dir_ / "xev");
    ASSERT_TRUE(findWindow("Event Tester")) << "xev did not map its window";
  }

  clickMain(w_, el::main::kAdvancedTab);
  ASSERT_TRUE(traced("macro page: 0 macros")) << window_->err();

  // A name, then Add.
  const auto name = placeCentre(kMacroNamePlace);
  clickAt(name.x, name.y);
  x_->xdotool({"type", "--delay", "30", "rec"});
  clickAdvanced(adv::kAddButton);
  ASSERT_TRUE(traced("macro page: 1 macros")) << window_->err();

  // Record: the keyboard is grabbed; the other client has the focus.
  clickAdvanced(adv::kRecordButton);
  ASSERT_TRUE(traced("keyboard grabbed")) << window_->err();
  std::optional<std::string> xevWindow;
  if (haveXev) {
    xevWindow = findWindow("Event Tester");
    x_->xdotool({"windowfocus", *xevWindow});
    pointAt(1100, 900);
  }
  const std::size_t xevBefore = haveXev ? xev_->out().size() : 0;
  // One xdotool run keeps the rhythm: A held 120 ms, 80 ms gap, B held 150 ms.
  x_->xdotool({"keydown", "a", "sleep", "0.12", "keyup", "a", "sleep", "0.08", "keydown", "b",
               "sleep", "0.15", "keyup", "b"});
  ASSERT_TRUE(traced("step list 7 lines")) << window_->err();
  if (haveXev) {
    std::this_thread::sleep_for(200ms);
    const std::string seen = xev_->out().substr(xevBefore);
    EXPECT_EQ(seen.find("KeyPress"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("KeyRelease"), std::string::npos) << seen;
  }
  clickAdvanced(adv::kRecordButton);
  ASSERT_TRUE(traced("keyboard released")) << window_->err();
  // Back to the program: keys reach the other client again.
  if (haveXev) {
    const std::size_t mark = xev_->out().size();
    x_->xdotool({"windowfocus", *xevWindow});
    x_->xdotool({"key", "c"});
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(xev_->out().substr(mark).find("KeyPress"), std::string::npos)
        << "the keyboard stayed grabbed";
  }

  clickAdvanced(adv::kSaveButton);
  std::this_thread::sleep_for(300ms);
  {
    const MacroRecord r = savedMacro();
    ASSERT_EQ(r.stepCount, 4);
    EXPECT_EQ(stepsOf(r),
              (std::vector<std::pair<int, int>>{
                  {4, kStepPress}, {4, kStepRelease}, {5, kStepPress}, {5, kStepRelease}}));
    const int typed[] = {120, 80, 150};
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(r.delays[i], typed[i], 15 * test::kTimingSlack) << "delay after step " << i;
  }

  // The step menu after step 0: Add Backward > Left Button > Down.
  stepMenu(0, {"Down", "Down", "Right", "Right", "Return"});
  EXPECT_TRUE(traced("line 2 selected: [↓]L-KEY")) << window_->err();

  // Modify Delay on line 1 (after step 0): 250, Return.
  stepMenu(1, {"Down", "Down", "Down", "Return"});
  std::this_thread::sleep_for(300ms);
  x_->xdotool({"key", "--delay", "40", "ctrl+a"});
  x_->xdotool({"type", "--delay", "40", "250"});
  x_->xdotool({"key", "Return"});
  ASSERT_TRUE(traced("    250ms")) << window_->err();
  clickAdvanced(adv::kSaveButton);
  std::this_thread::sleep_for(300ms);
  auto shown = qk5ctl({"macros", "show"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.out.find("[↓]A\n    250ms\n[↓]L-KEY\n    30ms\n[↑]A\n"), std::string::npos)
      << shown.out;

  const MacroRecord saved = savedMacro();
  ASSERT_EQ(saved.stepCount, 5);

  // Bind it to slot 4 (physical code 5): function menu row 9, submenu row 0.
  clickMain(w_, el::main::kMainTab);
  const auto menuMask = pictureSize(kMenuMask);
  const auto subMask = pictureSize(kSubmenuMask);
  const int rowHeight = menuMask.height / kMenuRows;
  const int subRowHeight = subMask.height / kSubmenuMaskRows;
  clickMain(w_, el::main::kButtonSlots[4]);
  auto menu = findWindow("MainMenuDlg");
  ASSERT_TRUE(menu) << window_->err();
  Geometry m = geometry(*menu);
  pointAt(m.x + menuMask.width / 2, m.y + 8 * rowHeight + rowHeight / 2);
  std::this_thread::sleep_for(300ms);
  // The submenu of one user macro ends at the hovered row's bottom.
  const int subTop = m.y + (9 - 1) * rowHeight;
  clickAt(m.x + menuMask.width + subMask.width / 2, subTop + subRowHeight / 2);
  std::this_thread::sleep_for(200ms);

  const std::size_t before = features().size();
  clickMain(w_, el::main::kApplyButton);
  ASSERT_TRUE(waitReports(before + 14)) << window_->err();
  std::this_thread::sleep_for(300ms);
  const std::size_t applied = features().size();
  ASSERT_EQ(ctl({"press", "5"}).code, 0);
  ASSERT_TRUE(waitReports(applied + 5)) << window_->err();
  ctl({"release", "5"});
  auto all = features();
  ASSERT_GE(all.size(), applied + 5);
  std::vector<LogLine> played(all.begin() + static_cast<std::ptrdiff_t>(applied),
                              all.begin() + static_cast<std::ptrdiff_t>(applied) + 5);
  EXPECT_EQ(bytesOf(played), (std::vector<std::string>{
                                 "07 15 04 00 00 00 00 00",  // A down
                                 "07 16 04 fe 00 00 00 00",  // left down, A still held
                                 "07 15 00 00 00 00 00 00",  // A up
                                 "07 15 05 00 00 00 00 00",  // B down
                                 "07 15 00 00 00 00 00 00",  // B up
                             }));
  // Each step follows the one before it after that step's delay.
  for (std::size_t i = 1; i < played.size(); ++i)
    EXPECT_NEAR(played[i].ms - played[i - 1].ms, saved.delays[i - 1], 5 * test::kTimingSlack)
        << "step " << i << " after a delay of " << saved.delays[i - 1];
}

// Macro `name` of three steps: press `key`, release it, press key + 1.
MacroRecord threeSteps(const char16_t* name, uint8_t key, uint16_t firstDelay) {
  MacroRecord r;
  setName(r, name);
  r.repeatCount = 1;
  r.stepCount = 3;
  setStep(r, 0, step(key, kStepPress, firstDelay));
  setStep(r, 1, step(key, kStepRelease, static_cast<uint16_t>(firstDelay + 10)));
  setStep(r, 2,
          step(static_cast<uint8_t>(key + 1), kStepPress, static_cast<uint16_t>(firstDelay + 20)));
  return r;
}

// The step list's cursor starts on the last line of the current macro, and
// an in-place edit opened with Ctrl+A on a line selected by hand lands on
// that line of the selected macro: with no right-click before, and after a
// right-click into another macro's list.
TEST_F(MacroPageE2e, InPlaceEditsLandOnTheEditedLineOfTheSelectedMacro) {
  MacroSet set;
  set.count = 2;
  set.at(0) = threeSteps(u"first", 4, 40);   // A and B
  set.at(1) = threeSteps(u"second", 6, 70);  // C and D
  ASSERT_TRUE(writeMacroSet(dir_ / "Macro_EN.dat", set));
  startWindow();
  w_ = mainWindow();
  ASSERT_GT(w_.width, 0);

  clickMain(w_, el::main::kAdvancedTab);
  // The last macro is current at start-up; its last line is selected.
  EXPECT_TRUE(traced("macro page: 2 macros, step list 5 lines, line 4 selected: [↓]D"))
      << window_->err();

  // No right-click yet: macro 0, its line 1 (the delay after A's press).
  std::size_t mark = window_->err().size();
  clickFirstLine(kMacroListPlace);
  ASSERT_TRUE(traced("step list 5 lines", mark)) << window_->err();
  clickFirstLine(kStepListPlace);
  x_->xdotool({"key", "--delay", "60", "Down"});
  mark = window_->err().size();
  editSelectedLine("999");
  EXPECT_TRUE(traced("line 1 selected:     999ms", mark)) << window_->err();

  // A right-click on macro 0's line 1, the step menu closed unused; then
  // macro 1 and its line 3 (the delay after C's release).
  stepMenu(1, {"Escape"});
  mark = window_->err().size();
  clickFirstLine(kMacroListPlace);
  x_->xdotool({"key", "--delay", "60", "Down"});
  ASSERT_TRUE(traced("selected:     70ms", mark)) << window_->err();
  clickFirstLine(kStepListPlace);
  x_->xdotool({"key", "--delay", "60", "Down", "Down", "Down"});
  mark = window_->err().size();
  editSelectedLine("777");
  EXPECT_TRUE(traced("line 3 selected:     777ms", mark)) << window_->err();

  clickAdvanced(adv::kSaveButton);
  std::this_thread::sleep_for(300ms);
  const auto shown = qk5ctl({"macros", "show"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out,
            "#0 first mode=0 count=1 steps=3\n[↓]A\n    999ms\n[↑]A\n    50ms\n[↓]B\n"
            "#1 second mode=0 count=1 steps=3\n[↓]C\n    70ms\n[↑]C\n    777ms\n[↓]D\n")
      << window_->err();
}

}  // namespace
}  // namespace qk5
