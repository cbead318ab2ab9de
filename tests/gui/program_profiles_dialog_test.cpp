// The "Program profiles" dialog over a rules file of a temporary folder and
// a stand-in for the active-window watch.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "core/config/app_profiles.h"
#include "core/device/active_window.h"
#include "gui/program_profiles.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

// Checks the dialog from the outside: widgets are found by type, text or object name, buttons are
// clicked in code, and the results are read from the tree and from the rules file on disk.
// OpenPrograms supplies a fixed list of windows and a settable source text, and reports no active
// window. The fixture holds the folder, the file path and the watch, and each test builds its
// dialog from these after preparing them, because the dialog is expected to show what it finds at
// construction.
class OpenPrograms : public ActiveWindowWatch {
 public:
  void setHandler(Handler) override {}
  int fd() const override { return -1; }
  void process() override {}
  std::optional<WindowClass> active() override { return std::nullopt; }
  std::vector<WindowClass> openPrograms() override {
    return {{"probe", "Xmessage"}, {"navigator", "firefox-esr"}, {"xterm", "XTerm"}};
  }
  std::string source() const override { return source_; }
  // Public so that a test can set it before it builds a dialog.
  std::string source_;
};

// Matches the whole text, with the "&" that marks the shortcut key, and returns null when no
// button has it.
QPushButton* button(QWidget& dialog, const QString& text) {
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// One "program=profile" string for each top-level row, in the order shown.
QStringList rows(QTreeWidget& tree) {
  QStringList out;
  for (int i = 0; i < tree.topLevelItemCount(); ++i)
    out << tree.topLevelItem(i)->text(0) + "=" + tree.topLevelItem(i)->text(1);
  return out;
}

class ProgramProfilesDialogTest : public ::testing::Test {
 protected:
  test::TempFolder folder_;
  // Computed from folder_, so it has to stay declared after it.
  std::filesystem::path file_ = appProfilesPath(folder_.path());
  OpenPrograms watch_;
};

TEST_F(ProgramProfilesDialogTest, ListsAddsFromTheOpenProgramsAndRemovesThroughTheFile) {
  folder_.write("AppProfiles.ini", "; mine\nsteam=3\n");
  ProgramProfilesDialog dialog(file_, &watch_);
  auto* tree = dialog.findChild<QTreeWidget*>();
  auto* program = dialog.findChild<QComboBox*>();
  auto* profile = dialog.findChild<QSpinBox*>();
  ASSERT_TRUE(tree && program && profile);
  EXPECT_EQ(rows(*tree), QStringList{"steam=3"});
  QStringList offered;
  for (int i = 0; i < program->count(); ++i) offered << program->itemText(i);
  // Three windows give six names, sorted by character code: capitals come before small letters, so
  // "XTerm" precedes "Xmessage" and "xterm" comes last.
  EXPECT_EQ(offered,
            (QStringList{"XTerm", "Xmessage", "firefox-esr", "navigator", "probe", "xterm"}))
      << "instance and class names of the windows open";
  EXPECT_EQ(profile->minimum(), 1);
  EXPECT_EQ(profile->maximum(), 5);

  program->setCurrentIndex(program->findText("probe"));
  profile->setValue(4);
  button(dialog, "&Add")->click();
  EXPECT_EQ(rows(*tree), (QStringList{"steam=3", "probe=4"}));
  // The file is read right after the click, so adding writes at once, without a save step. The
  // comment line and the older rule must survive it.
  EXPECT_EQ(test::TempFolder::read(file_), "; mine\nsteam=3\nprobe=4\n");

  // Row 0 is the steam rule; removing it must leave the comment above it in the file.
  tree->setCurrentItem(tree->topLevelItem(0));
  button(dialog, "&Remove")->click();
  EXPECT_EQ(rows(*tree), QStringList{"probe=4"});
  EXPECT_EQ(test::TempFolder::read(file_), "; mine\nprobe=4\n");
}

TEST_F(ProgramProfilesDialogTest, AMalformedFileIsShownWithItsLine) {
  folder_.write("AppProfiles.ini", "probe=4\nprobe four\n");
  ProgramProfilesDialog dialog(file_, nullptr);
  bool shown = false;
  // The dialog is never shown, so isVisible() would be false for every label; isHidden() is true
  // only for a label that was itself hidden.
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->text().contains("AppProfiles.ini' line 2: 'probe four' is not PROGRAM=N"))
      shown = !label->isHidden();
  EXPECT_TRUE(shown);
}

// The dialog names where the windows come from, with what the user can do
// when a better source is not usable yet.
TEST_F(ProgramProfilesDialogTest, SaysHowWindowsAreFollowed) {
  struct Case {
    std::string source;  // the watch's; "-": no watch at all
    QString shown;       // empty: no such line
  } const cases[] = {
      {"through KWin", "Windows followed through KWin."},
      {"through XWayland, X11 windows only: the GNOME Shell extension that reports native "
       "windows is not enabled: run `gnome-extensions enable qk5mouse@qk5mouse.github.io` (a "
       "logout may be needed)",
       "Windows followed through XWayland, X11 windows only: the GNOME Shell extension that "
       "reports native windows is not enabled: run `gnome-extensions enable "
       "qk5mouse@qk5mouse.github.io` (a logout may be needed)."},
      {"-",
       "No window is followed: no X11 display and no Wayland desktop that tells the window in "
       "front."},
      {"", ""},  // a source that does not name itself
  };
  for (const Case& c : cases) {
    watch_.source_ = c.source;
    // The watch's text differs in each round, so the dialog is built anew each time; a null watch
    // is the case of no source at all.
    ProgramProfilesDialog dialog(file_, c.source == "-" ? nullptr : &watch_);
    auto* line = dialog.findChild<QLabel*>(QStringLiteral("source"));
    if (c.shown.isEmpty()) {
      // The label must not exist at all, rather than exist with an empty text.
      EXPECT_FALSE(line) << c.source;
      continue;
    }
    ASSERT_TRUE(line) << c.source;
    EXPECT_EQ(line->text(), c.shown);
  }
}

}  // namespace
}  // namespace qk5
