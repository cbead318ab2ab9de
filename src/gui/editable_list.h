// A list whose lines can be edited in place: the character code 1 (Ctrl+A
// typed into the list, or typeCharacter() from the step menu's edit commands)
// opens an edit field over the selected line with its text selected, and
// editOpened() names that line. Return takes the text, Escape drops it, and
// losing the focus, scrolling or resizing the list takes it. A changed text
// replaces the line, which stays selected; editEnded() follows every end of an
// edit, taken, dropped or unchanged. Nothing here knows what a line means.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

namespace qk5 {

// The edit field opened over a line. Return and Escape act when the key comes
// up: the main window's pre-filter swallows their key-down events.
class EditableListEditor : public QLineEdit {
  Q_OBJECT

 public:
  explicit EditableListEditor(QWidget* parent) : QLineEdit(parent) {}

 signals:
  // End the edit: take the text (true) or drop it (false).
  void endRequested(bool take);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

class EditableList : public QListWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kEditCharacter = 1;

  explicit EditableList(QWidget* parent = nullptr);
  ~EditableList() override;

  // A character typed into the list: code 1 opens the edit over the selected
  // line; any other code only replaces the request.
  void typeCharacter(char16_t code);
  // Ends an open edit; nothing when none is open.
  void endEdit(bool take);

  bool editing() const { return !editor_.isNull(); }
  int editedLine() const { return editedLine_; }
  EditableListEditor* editor() const { return editor_; }

 signals:
  // An edit opened over line `line`.
  void editOpened(int line);
  // A line's text was replaced by an edit: its index and the old text.
  void lineTextChanged(int line, const QString& oldText);
  // An edit ended, whether taken, dropped or unchanged.
  void editEnded();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void beginEdit();

  QPointer<EditableListEditor> editor_;
  int editedLine_ = -1;
  char16_t editRequest_ = 0;
};

}  // namespace qk5
