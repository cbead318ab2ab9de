#include "gui/editable_list.h"

#include <QKeyEvent>

namespace qk5 {

void EditableListEditor::keyPressEvent(QKeyEvent* event) {
  // Return and Escape end the edit on key-up; their key-down must not reach
  // the list or the window behind it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void EditableListEditor::keyReleaseEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat()) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      emit endRequested(true);
      return;
    }
    if (event->key() == Qt::Key_Escape) {
      emit endRequested(false);
      return;
    }
  }
  QLineEdit::keyReleaseEvent(event);
}

void EditableListEditor::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  emit endRequested(true);
}

EditableList::EditableList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

EditableList::~EditableList() {
  // The field goes first, without telling a parent that is going too.
  if (editor_) {
    EditableListEditor* editor = editor_;
    editor_ = nullptr;
    editor->disconnect(this);
    delete editor;
  }
}

void EditableList::typeCharacter(char16_t code) {
  editRequest_ = code;
  beginEdit();
}

void EditableList::keyPressEvent(QKeyEvent* event) {
  // Ctrl+A is the character code 1, whatever text the platform gives it; it
  // opens the edit and does not also select all lines.
  const bool ctrlA = event->key() == Qt::Key_A &&
                     (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
  const QString text = event->text();
  if (ctrlA || (text.size() == 1 && text.at(0).unicode() == kEditCharacter)) {
    typeCharacter(kEditCharacter);
    return;
  }
  if (text.size() == 1 && text.at(0).unicode() != 0) typeCharacter(text.at(0).unicode());
  QListWidget::keyPressEvent(event);
}

void EditableList::beginEdit() {
  if (editRequest_ != kEditCharacter) return;
  editRequest_ = 0;
  // One edit at a time: a second request while one is open changes nothing.
  if (editor_) return;
  const int line = currentRow();
  QListWidgetItem* item = line >= 0 ? this->item(line) : nullptr;
  if (!item || !item->isSelected()) return;
  scrollToItem(item);
  const QRect rect = visualItemRect(item).adjusted(0, -2, 0, 2);
  auto* editor = new EditableListEditor(viewport());
  editor->setObjectName(QStringLiteral("lineEditor"));
  editor->setFont(font());
  editor->setFrame(true);
  editor->setGeometry(rect);
  editor->setText(item->text());
  editor->selectAll();
  editor_ = editor;
  editedLine_ = line;
  connect(editor, &EditableListEditor::endRequested, this, [this](bool take) { endEdit(take); });
  editor->show();
  editor->setFocus(Qt::OtherFocusReason);
  emit editOpened(line);
}

void EditableList::endEdit(bool take) {
  if (!editor_) return;
  EditableListEditor* editor = editor_;
  // Cleared first: the field's focus loss while it goes asks for an end
  // again, which then finds no edit.
  editor_ = nullptr;
  const int line = editedLine_;
  editedLine_ = -1;
  if (take && line >= 0 && line < count()) {
    QListWidgetItem* it = item(line);
    const QString oldText = it->text();
    const QString newText = editor->text();
    if (oldText != newText) {
      it->setText(newText);
      setCurrentRow(line);
      emit lineTextChanged(line, oldText);
    }
  }
  editor->disconnect(this);
  const bool hadFocus = editor->hasFocus();
  editor->hide();
  editor->deleteLater();
  if (hadFocus) setFocus(Qt::OtherFocusReason);
  emit editEnded();
}

void EditableList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  endEdit(true);
}

void EditableList::scrollContentsBy(int dx, int dy) {
  endEdit(true);
  QListWidget::scrollContentsBy(dx, dy);
}

}  // namespace qk5
