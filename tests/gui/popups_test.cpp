// The owner-drawn popup menus, the function menu windows and the warning
// card, driven with synthetic mouse and key events on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <ostream>

#include "core/session/app_state.h"
#include "gui/function_menu_popup.h"
#include "gui/left_button_warning.h"
#include "gui/painter.h"
#include "gui/skinned_menu.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

// Builds real widgets over the repository's skin folder, sends them hand-made events and checks
// geometry, pixels and the state they write. The mouse helpers deliver their events synchronously,
// while settle() and waitFor() run the event loop for what follows later: paints, submenus and the
// deletion of closed windows. In the function menu tests the fixture and the window share one
// AppState and one FunctionMenuModel, so a choice is read back from the settings and the open
// state from the model. The warning tests block inside ask(), so their input is queued with a zero
// timer beforehand.
const std::filesystem::path kSkins = std::filesystem::path(QK5_SOURCE_DIR) / "data" / "skins";

// processEvents() leaves deleteLater() requests pending, so they are delivered by hand after it.
// Several rounds let a chain run out, such as a paint that closes a window whose deletion is then
// posted.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Runs settle() until done() holds or ms milliseconds have passed, then returns a fresh reading of
// done(), so a condition met in the last round still counts. With a predicate that stays false it
// is a plain wait during which events go on being handled.
bool waitFor(const std::function<bool()>& done, int ms = 1000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) settle();
  return done();
}

void mouse(QWidget* w, QEvent::Type type, QPoint p) {
  // Qt's convention: button() is what caused the event, none for a move, and buttons() is the
  // state after it, so a release already reports nothing held.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
  QMouseEvent event(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, held, Qt::NoModifier);
  // Goes straight to w, whatever window is active or under the real pointer, and returns after the
  // handler has run. The point p is in w's own coordinates.
  QApplication::sendEvent(w, &event);
}
void moveTo(QWidget* w, QPoint p) {
  mouse(w, QEvent::MouseMove, p);
}
// Moves first, as a real pointer would, so the widget already knows the pointed row or button when
// the press arrives.
void click(QWidget* w, QPoint p) {
  moveTo(w, p);
  mouse(w, QEvent::MouseButtonPress, p);
  mouse(w, QEvent::MouseButtonRelease, p);
}

// RGB32 has no alpha, so these pixels can be compared with a grabbed widget converted the same
// way.
QImage decodeRgb32(const std::filesystem::path& file) {
  return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

// --- owner-drawn popup menus ---

struct TrayCase {
  int number;
  std::vector<QString> texts;  // the menu bar's item, then the popup's items
  // Parallel to texts: index 0 belongs to the bar item, so the popup's own commands start at index
  // 1.
  std::vector<int> commands;
};

// GoogleTest finds this by argument-dependent lookup and names the failing parameter with it
// instead of dumping the struct's bytes.
void PrintTo(const TrayCase& c, std::ostream* os) {
  *os << "menu " << c.number;
}

class TrayMenuTest : public testing::TestWithParam<TrayCase> {};

TEST_P(TrayMenuTest, BuildsTheBarItemAndBothCommands) {
  const TrayCase& c = GetParam();
  SkinnedMenu menu;
  ASSERT_TRUE(menu.loadMenu(c.number, TextFont::English));
  // The sizes are asserted, not expected, because the loop below indexes both lists up to 2.
  ASSERT_EQ(menu.actions().size(), 3);
  ASSERT_EQ(menu.entries().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(menu.actions()[i]->text(), c.texts[static_cast<std::size_t>(i)]);
    EXPECT_EQ(menu.actions()[i]->data().toInt(), c.commands[static_cast<std::size_t>(i)]);
    EXPECT_EQ(toQString(menu.entries()[static_cast<std::size_t>(i)].text),
              c.texts[static_cast<std::size_t>(i)]);
  }
  QMenu* popup = menu.popupMenu();
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(popup->actions().size(), 2);
  // actions() is the flat walk of the tree, so popup row 0 is the same QAction as actions()[1],
  // and triggering popup row 1 has to report commands[2].
  EXPECT_EQ(popup->actions()[0], menu.actions()[1]);

  QSignalSpy chosen(&menu, &SkinnedMenu::commandChosen);
  popup->actions()[1]->trigger();
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen[0][0].toInt(), c.commands[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TrayMenuTest,
    testing::Values(TrayCase{kTrayMenuEnglish,
                             {"Menu_Tray", "Show Window", "Exit Driver"},
                             {kSubmenuCommand, kShowWindowEnglish, kExitDriverEnglish}},
                    TrayCase{kTrayMenuChinese,
                             {QString::fromUtf8("托盘菜单"), QString::fromUtf8("显示窗口   "),
                              QString::fromUtf8("关闭驱动")},
                             {kSubmenuCommand, kShowWindowChinese, kExitDriverChinese}}));

TEST(SkinnedMenuTest, StepMenusBuildTheirWholeTrees) {
  SkinnedMenu menu;
  ASSERT_TRUE(menu.loadMenu(kStepMenuEnglish, TextFont::English));
  EXPECT_EQ(menu.actions().size(), 23);
  // Loads into the same object, so the count also shows that a load replaces the former actions:
  // if they piled up there would be 23 + 30 = 53.
  ASSERT_TRUE(menu.loadMenu(kStepMenuChinese, TextFont::Chinese));
  EXPECT_EQ(menu.actions().size(), 30);
  // Every action's text is its entry's, in walk order.
  for (qsizetype i = 0; i < menu.actions().size(); ++i) {
    EXPECT_EQ(menu.actions()[i]->text(),
              toQString(menu.entries()[static_cast<std::size_t>(i)].text));
  }
}

TEST(SkinnedMenuTest, UnknownResourceLeavesNoMenu) {
  SkinnedMenu menu;
  // A good load comes first, so the failed one has something to clear: it must drop the old popup
  // and actions, not only return false.
  ASSERT_TRUE(menu.loadMenu(kTrayMenuEnglish, TextFont::English));
  EXPECT_FALSE(menu.loadMenu(999, TextFont::English));
  EXPECT_EQ(menu.popupMenu(), nullptr);
  EXPECT_TRUE(menu.actions().isEmpty());
}

TEST(SkinnedMenuTest, ItemsAreMeasuredAndDrawnByTheMenuItemRules) {
  SkinnedMenu menu;
  ASSERT_TRUE(menu.loadMenu(kTrayMenuEnglish, TextFont::English));
  QMenu* popup = menu.popupMenu();
  // Gives the popup its size without showing it, so that the action rectangles can be read.
  popup->adjustSize();
  QAction* show = popup->actions()[0];
  QAction* exit = popup->actions()[1];
  const QRect showRect = popup->actionGeometry(show);
  const QRect exitRect = popup->actionGeometry(exit);
  EXPECT_EQ(showRect.height(), 20);
  EXPECT_EQ(exitRect.height(), 20);
  // "Show Window" has 11 characters, so the row must be at least 88 pixels wide, 8 for each.
  EXPECT_GE(showRect.width(), 8 * 11);

  // Selecting only the second row puts both states into one picture.
  popup->setActiveAction(exit);
  const QImage image = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) GTEST_SKIP() << "the menu cannot be rendered here";
  // Not selected: flat RGB(0, 120, 153) (away from the text at x + 10).
  EXPECT_EQ(image.pixel(showRect.left() + 3, showRect.top() + 2), qRgb(0, 120, 153));
  // Selected: the gradient's first inner line is blue, its last 238 green.
  EXPECT_EQ(image.pixel(exitRect.left() + 3, exitRect.top() + 1), qRgb(0, 0, 255));
  // QRect::bottom() is top + height - 1, so in a row 20 high the two samples of the gradient lie
  // at offsets 1 and 18.
  EXPECT_EQ(image.pixel(exitRect.left() + 3, exitRect.bottom() - 1), qRgb(0, 238, 255));
}

// --- the function menu windows ---

class FunctionMenuWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadMainLayout(state_.layout, kSkins, Language::English).loaded());
    state_.settings.resetToDefaults();
  }
  // A menu that has deleted itself has already turned menu_ null, and deleting null does nothing.
  // One still open is deleted here, while the state, model and pictures it was given still exist.
  void TearDown() override {
    delete menu_;
    settle();
  }

  // The menu lives on the heap because it deletes itself after closing. The returned raw pointer
  // is good only until then; a test that waits for the end has to ask menu_.
  FunctionMenuPopup* openMenu(int slot) {
    menu_ = new FunctionMenuPopup(context_, nullptr);
    menu_->open(slot, ScreenPoint{100, 80});
    settle();
    return menu_;
  }
  // Centre of row r, counted from 1, with rows 30 high: row(7) is at y = 6 * 30 + 15 = 195.
  static QPoint row(int r) { return QPoint(50, (r - 1) * 30 + 15); }

  AppState state_;
  FunctionMenuModel model_;
  PictureCache pictures_{kSkins};
  SkinFonts fonts_ = makeSkinFonts();
  // Has to stay below the members it is built from, since members are initialised in the order of
  // their declaration.
  FunctionMenuContext context_{state_, model_, pictures_, fonts_, TextFont::English};
  // Becomes null when the menu is deleted, which is how the tests see that it has really gone.
  QPointer<FunctionMenuPopup> menu_;
};

TEST_F(FunctionMenuWindowTest, MenuOpensUnderTheSlotCutToItsRows) {
  FunctionMenuPopup* menu = openMenu(26);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->windowTitle(), QStringLiteral("MainMenuDlg"));
  // 220 x 301 rows inside the 300 x 300 window.
  EXPECT_EQ(menu->geometry(), QRect(100, 80, 220, 300));
  EXPECT_TRUE(model_.menuOpen());
  EXPECT_EQ(model_.slot(), 26);
  EXPECT_EQ(menu->submenu(), nullptr);
}

TEST_F(FunctionMenuWindowTest, PointedRowsReplaceTheSubmenu) {
  FunctionMenuPopup* menu = openMenu(26);
  moveTo(menu, row(7));
  // The submenu comes out of the menu's paint, so where nothing is painted the wait runs out and
  // the test is skipped, not failed.
  if (!waitFor([&] { return menu->submenu() != nullptr; })) {
    GTEST_SKIP() << "this platform does not paint the menu";
  }
  // Six rows whose last one ends level with the bottom of row 7.
  EXPECT_EQ(menu->submenu()->geometry(), QRect(320, 80 + 30, 220, 6 * 30 + 1));
  EXPECT_TRUE(model_.submenuOpen());

  // Showing the submenu does not repaint the menu, so it stays the same window.
  QPointer<FunctionSubmenuPopup> six = menu->submenu();
  // The predicate never holds, so this just lets events run for 200 ms, in which a stray repaint
  // could have replaced the submenu.
  waitFor([] { return false; }, 200);
  EXPECT_EQ(menu->submenu(), six.data());

  moveTo(menu, row(8));
  // six turning null shows that the old submenu was deleted and not merely hidden; the second half
  // waits for its successor.
  ASSERT_TRUE(waitFor([&] { return !six && menu->submenu(); }));
  // Ten rows ending level with the bottom of row 8: 80 + 8 * 30 = 320, less 10 * 30, gives a top
  // of 20. The left edge is the menu's 100 plus its width of 220.
  EXPECT_EQ(menu->submenu()->geometry(), QRect(320, 80 - 2 * 30, 220, 10 * 30 + 1));

  // Row 3 assigns directly and has no submenu, so pointing at it must close the open one.
  moveTo(menu, row(3));
  ASSERT_TRUE(waitFor([&] { return menu->submenu() == nullptr; }));
  EXPECT_FALSE(model_.submenuOpen());
}

TEST_F(FunctionMenuWindowTest, DirectRowAssignsAndClosesTheMenu) {
  FunctionMenuPopup* menu = openMenu(26);
  QSignalSpy assigned(menu, &FunctionMenuPopup::assigned);
  click(menu, row(3));
  // Read without running the event loop: the assignment is complete when click() returns, and only
  // the window's deletion comes later.
  EXPECT_EQ(assigned.size(), 1);
  // The menu opened for slot 26 writes index 1 of the settings, and row 3 stores function 3.
  EXPECT_EQ(state_.settings.buttonFunction[1], 3);
  EXPECT_TRUE(waitFor([&] { return menu_.isNull(); }));
  EXPECT_FALSE(model_.menuOpen());
}

TEST_F(FunctionMenuWindowTest, ReleaseOnASubmenuRowAssignsNothing) {
  FunctionMenuPopup* menu = openMenu(26);
  const ButtonFunction before = state_.settings.buttonFunction[1];
  QSignalSpy assigned(menu, &FunctionMenuPopup::assigned);
  click(menu, row(8));
  // Gives a late assignment or close the chance to happen before the checks that nothing did.
  settle();
  EXPECT_EQ(assigned.size(), 0);
  EXPECT_EQ(state_.settings.buttonFunction[1], before);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(model_.menuOpen());
}

TEST_F(FunctionMenuWindowTest, SubmenuChoiceClosesThroughTheMainWindowsPaint) {
  FunctionMenuPopup* menu = openMenu(26);
  QSignalSpy assigned(menu, &FunctionMenuPopup::assigned);
  moveTo(menu, row(7));
  if (!waitFor([&] { return menu->submenu() != nullptr; })) {
    GTEST_SKIP() << "this platform does not paint the menu";
  }
  QPointer<FunctionSubmenuPopup> submenu = menu->submenu();
  click(submenu, row(4));
  EXPECT_EQ(assigned.size(), 1);
  EXPECT_EQ(state_.settings.buttonFunction[1], 14);
  // The choice hides the menu at once but does not delete it; that waits for dismiss().
  EXPECT_FALSE(menu->isVisible());
  // The main window's next paint takes the request and dismisses the menu.
  EXPECT_TRUE(model_.takeCloseMenuOnPaint());
  EXPECT_TRUE(waitFor([&] { return submenu.isNull(); }));
  // Does by hand what the main window would do after taking the request, as this fixture has no
  // main window.
  menu->dismiss();
  EXPECT_TRUE(waitFor([&] { return menu_.isNull(); }));
}

// --- the warning card ---

class WarningWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadWarningLayout(layout_, kSkins, Language::English).loaded());
  }
  // Centre of an element in dialog coordinates. Elements 0 and 1 are the buttons, 2 is the
  // message.
  QPoint centreOf(int element) const {
    const SkinElement& e = layout_.warningElements[static_cast<std::size_t>(element)];
    return QPoint(e.x + e.width / 2, e.y + e.height / 2);
  }

  SkinLayout layout_;
  PictureCache pictures_{kSkins};
  SkinFonts fonts_ = makeSkinFonts();
};

TEST_F(WarningWindowTest, WithoutAMaskConfirmsWithoutShowing) {
  test::TempFolder empty;
  // A cache over an empty folder finds no mask picture, the case in which ask() answers without a
  // window.
  PictureCache none(empty.path());
  LeftButtonWarning dialog(layout_, none, fonts_, TextFont::English);
  bool shown = false;
  // If ask() did open the dialog, this would record it and end the modal loop, so the test would
  // fail instead of hanging.
  QTimer::singleShot(0, &dialog, [&] {
    shown = dialog.isVisible();
    dialog.reject();
  });
  EXPECT_EQ(dialog.ask(ScreenPoint{10, 10}), kWarningConfirm);
  EXPECT_FALSE(shown);
  settle();
}

TEST_F(WarningWindowTest, AnswersOnlyOnReleaseOverAButton) {
  for (const int expected : {kWarningConfirm, kWarningCancel}) {
    LeftButtonWarning dialog(layout_, pictures_, fonts_, TextFont::English);
    bool stayedOpen = false;
    QSize size;
    // ask() does not return until the dialog is answered, so the clicks are queued first and run
    // inside its event loop.
    QTimer::singleShot(0, &dialog, [&] {
      size = dialog.size();
      click(&dialog, centreOf(2));  // the message
      click(&dialog, QPoint(1, 1));
      // Taken after the two clicks that miss the buttons and before the one that answers, since
      // the dialog is closed in both outcomes later.
      stayedOpen = dialog.isVisible();
      // The answers count from 1 and the button elements from 0, so the answer less one is its
      // button.
      click(&dialog, centreOf(expected - 1));
    });
    EXPECT_EQ(dialog.ask(ScreenPoint{40, 50}), expected);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(size, QSize(460, 200));
  }
}

TEST_F(WarningWindowTest, EscapeCancels) {
  LeftButtonWarning dialog(layout_, pictures_, fonts_, TextFont::English);
  QTimer::singleShot(0, &dialog, [&] {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &key);
  });
  EXPECT_EQ(dialog.ask(ScreenPoint{0, 0}), kWarningCancel);
}

TEST_F(WarningWindowTest, HoveredButtonShowsTheOverPicture) {
  const QImage normal = decodeRgb32(kSkins / kWarningNormal);
  const QImage over = decodeRgb32(kSkins / kWarningOver);
  LeftButtonWarning dialog(layout_, pictures_, fonts_, TextFont::English);
  QImage shot;
  QTimer::singleShot(0, &dialog, [&] {
    moveTo(&dialog, centreOf(0));
    // Grabbed inside the timer, while the dialog is open and the pointer still rests on element 0.
    shot = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Ends the modal loop; the answer does not matter here.
    dialog.reject();
  });
  dialog.ask(ScreenPoint{0, 0});
  // Equal sizes mean that a point in the dialog is the same point in the skin picture, which the
  // pixel comparison below relies on.
  ASSERT_EQ(shot.size(), normal.size());
  for (int element : {0, 1}) {
    const SkinElement& e = layout_.warningElements[static_cast<std::size_t>(element)];
    // Only the pointed button may change: element 0 must match the over picture and element 1
    // still the normal one.
    const QImage& expected = element == 0 ? over : normal;
    EXPECT_EQ(shot.pixel(e.x + 1, e.y + 1), expected.pixel(e.x + 1, e.y + 1)) << element;
  }
}

}  // namespace
}  // namespace qk5
