// The macro page's four controls on the main window (repeat-count field 10004,
// name field 10000, macro list 10001, step list 10002) over the core's
// MacroPage, the page's commands with their file dialogs and messages, the
// step menu, the keyboard grab while recording, and the main window's key and
// right-button pre-filter. The controls are created once with the window and
// live as long as it; they are shown exactly while the advanced page is.
#pragma once

#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

#include "core/view/macro_manager.h"
#include "core/view/main_dispatch.h"
#include "core/view/page_composer.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QWidget;

namespace qk5 {

struct AppState;
struct SkinFonts;
class EditableList;
class SkinnedMenu;

class MacroPageController : public QObject {
  Q_OBJECT

 public:
  // `window` is the main window; the filter sees the events of it and its
  // children from the whole application.
  MacroPageController(QWidget& window, AppState& state, SkinnedMenu& stepMenu,
                      const SkinFonts& fonts);
  ~MacroPageController() override;

  // The page was entered (true) or left (false).
  void setShown(bool shown);
  // Advanced element 0..7: import, export, add, delete, record, save and the
  // two repeat-mode switches.
  void runCommand(MacroCommand command);
  // Start-up read the macros: the step list's cursor goes to the last line
  // of the current macro's steps.
  void macrosLoaded();
  // The macros were reloaded (reset, language switch).
  void macrosReloaded();
  // Ends a recording and lets the keyboard go; nothing when not recording.
  void stopRecording();
  // What the page picture shows of the macro page.
  MacroPageView view() const;

  bool keyboardGrabbed() const { return grabbed_; }
  MacroPage& page() { return page_; }
  EditableList* stepList() const { return stepList_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool ours(QObject* object) const;
  bool filterKey(QKeyEvent* event);
  void onRightRelease(const QPoint& global);
  void onStepCommand(int id);
  void openStepEdit(const StepEdit& edit);
  void onEditEnded();
  void afterRecordButton();
  void grabKeyboard();
  void releaseKeyboard();
  void showStepMessage(const std::u16string& message);
  void place();
  // Copies the page state into the widgets and repaints the window.
  void sync();

  QWidget& window_;
  AppState& state_;
  SkinnedMenu& stepMenu_;
  const SkinFonts& fonts_;
  MacroPage page_;

  QLineEdit* repeatField_ = nullptr;
  QLineEdit* nameField_ = nullptr;
  QListWidget* macroList_ = nullptr;
  EditableList* stepList_ = nullptr;
  QLabel* grabCaption_ = nullptr;

  bool shown_ = false;
  bool grabbed_ = false;
  bool syncing_ = false;
  std::optional<std::u16string> editedText_;  // the edit's taken, changed text
  // Key times: the X server's event times, anchored to the time of day at
  // the first key of a recording, so a loaded machine does not stretch them.
  bool timeAnchored_ = false;
  int64_t anchorEventMs_ = 0;
  int32_t anchorDayMs_ = 0;
};

}  // namespace qk5
