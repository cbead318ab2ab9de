// The step list's in-place edit on the offscreen platform: the character
// code 1 opens it, Return takes, Escape drops, focus loss, scrolling and
// resizing take, and the parent hears of every end exactly once.
#include "gui/editable_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace qk5 {
namespace {

// Runs the event loop by hand, since no exec() runs in these tests. Each round delivers the
// pending events and then the deferred deletions, which processEvents() leaves alone at this
// level. Three rounds let an event handled in one round post another and still have it handled
// before the checks.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Each test gets a fresh window with a three-line list and a second field that is there to take
// the focus away. Row 1 starts selected, so an edit opens on the delay line between the two key
// lines.
class EditableListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(300, 200);
    // Both widgets are children of window_, which deletes them with itself; the raw pointers own
    // nothing.
    list_ = new EditableList(&window_);
    list_->setGeometry(10, 10, 200, 120);
    other_ = new QLineEdit(&window_);
    other_->setGeometry(10, 150, 200, 24);
    for (const char* line : {"[↓]A-KEY", "    30ms", "[↑]A-KEY"})
      list_->addItem(QString::fromUtf8(line));
    window_.show();
    // Keyboard focus goes to a widget of the active window, so the activation is settled before
    // setFocus() is called.
    window_.activateWindow();
    settle();
    list_->setCurrentRow(1);
    list_->setFocus();
    settle();
  }

  QStringList lines() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->text();
    return out;
  }

  // Opens the edit with Ctrl+A typed into the list and types `text` over the
  // selected line text.
  void openAndType(const QString& text) {
    // Ctrl+A is the control character with code 1. Sending it as a key covers the list's key
    // handling, which the tests calling typeCharacter() directly skip.
    QTest::keyClick(list_, Qt::Key_A, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(list_->editing());
    EditableListEditor* editor = list_->editor();
    EXPECT_EQ(editor->text(), QStringLiteral("    30ms"));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("    30ms"));
    EXPECT_EQ(list_->editedLine(), 1);
    // With the whole line selected, the keys replace it: typing 45 leaves "45", not "    30ms45".
    QTest::keyClicks(editor, text);
  }

  QWidget window_;
  EditableList* list_ = nullptr;
  QLineEdit* other_ = nullptr;
};

TEST_F(EditableListTest, ReturnTakesTheChangedTextKeepsTheLineSelectedAndTellsTheParentOnce) {
  // The spies are connected before the edit opens, so a signal sent too early would be counted as
  // well.
  QSignalSpy ended(list_, &EditableList::editEnded);
  QSignalSpy changed(list_, &EditableList::lineTextChanged);
  openAndType(QStringLiteral("45"));
  // The window's pre-filter swallows Return's key-down: the field ends the
  // edit when the key comes up.
  QTest::keyRelease(list_->editor(), Qt::Key_Return);
  settle();
  EXPECT_FALSE(list_->editing());
  // The line holds exactly what was typed: neither the indent nor the "ms" of the old text is put
  // back.
  EXPECT_EQ(lines(), (QStringList{QStringLiteral("[↓]A-KEY"), QStringLiteral("45"),
                                  QStringLiteral("[↑]A-KEY")}));
  EXPECT_EQ(list_->currentRow(), 1);
  EXPECT_TRUE(list_->item(1)->isSelected());
  EXPECT_EQ(ended.count(), 1);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
  // The second argument is the text from before the edit; the new text is read from the item.
  EXPECT_EQ(changed.at(0).at(1).toString(), QStringLiteral("    30ms"));
}

TEST_F(EditableListTest, EscapeDropsTheTextAndStillTellsTheParent) {
  QSignalSpy ended(list_, &EditableList::editEnded);
  QSignalSpy changed(list_, &EditableList::lineTextChanged);
  openAndType(QStringLiteral("45"));
  QTest::keyRelease(list_->editor(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(list_->editing());
  EXPECT_EQ(list_->item(1)->text(), QStringLiteral("    30ms"));
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(EditableListTest, AnUnchangedTakenTextChangesNoLineButEndsTheEdit) {
  QSignalSpy ended(list_, &EditableList::editEnded);
  QSignalSpy changed(list_, &EditableList::lineTextChanged);
  QTest::keyClick(list_, Qt::Key_A, Qt::ControlModifier);
  settle();
  ASSERT_TRUE(list_->editing());
  QTest::keyRelease(list_->editor(), Qt::Key_Return);
  settle();
  // Taking "    30ms" over itself leaves nothing to report as changed, yet the parent must still
  // learn that the edit is over.
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(EditableListTest, FocusLossTakesTheText) {
  QSignalSpy ended(list_, &EditableList::editEnded);
  openAndType(QStringLiteral("120"));
  other_->setFocus(Qt::MouseFocusReason);
  settle();
  EXPECT_FALSE(list_->editing());
  EXPECT_EQ(list_->item(1)->text(), QStringLiteral("120"));
  EXPECT_EQ(ended.count(), 1);
}

TEST_F(EditableListTest, ScrollingOrResizingTheListTakesTheText) {
  // The list is 120 pixels high. Forty more lines give its scroll bar a range; without one,
  // setValue() would be clamped and nothing would scroll.
  for (int i = 0; i < 40; ++i) list_->addItem(QStringLiteral("    %1ms").arg(i));
  for (bool scroll : {true, false}) {
    SCOPED_TRACE(scroll ? "scroll" : "resize");
    // The scroll pass leaves "7" in row 1 and the list scrolled down, so the resize pass selects
    // the row and returns to the top before turning "7" into "8".
    list_->setCurrentRow(1);
    list_->setFocus();
    list_->scrollToTop();
    settle();
    QSignalSpy ended(list_, &EditableList::editEnded);
    list_->typeCharacter(EditableList::kEditCharacter);
    ASSERT_TRUE(list_->editing());
    list_->editor()->setText(scroll ? QStringLiteral("7") : QStringLiteral("8"));
    if (scroll)
      list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->value() + 3);
    else
      list_->resize(list_->width() + 10, list_->height());
    settle();
    EXPECT_FALSE(list_->editing());
    EXPECT_EQ(list_->item(1)->text(), scroll ? QStringLiteral("7") : QStringLiteral("8"));
    EXPECT_EQ(ended.count(), 1);
  }
}

TEST_F(EditableListTest, OnlyCodeOneOpensAnEditAndNeverASecondOne) {
  list_->typeCharacter(u'a');
  EXPECT_FALSE(list_->editing());
  list_->typeCharacter(EditableList::kEditCharacter);
  ASSERT_TRUE(list_->editing());
  EditableListEditor* first = list_->editor();
  list_->typeCharacter(EditableList::kEditCharacter);
  EXPECT_EQ(list_->editor(), first);
  EXPECT_EQ(list_->viewport()->findChildren<EditableListEditor*>().size(), 1);
  // Without a selected line nothing opens.
  list_->endEdit(false);
  settle();
  // Qt keeps the current row and the selection apart, so both are cleared.
  list_->clearSelection();
  list_->setCurrentRow(-1);
  list_->typeCharacter(EditableList::kEditCharacter);
  EXPECT_FALSE(list_->editing());
  // An end without an open edit tells nobody.
  QSignalSpy ended(list_, &EditableList::editEnded);
  // The spy was made after the endEdit(false) above, so only this call could raise its count.
  list_->endEdit(true);
  EXPECT_EQ(ended.count(), 0);
}

}  // namespace
}  // namespace qk5
