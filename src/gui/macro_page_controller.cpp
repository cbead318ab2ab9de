/*
 * Connects the macro page's widgets to the core's MacroPage, which holds the real state. User
 * input goes to page_.manager, page_.steps or page_.recorder first, and sync() then copies the
 * resulting state back into the widgets; syncing_ marks that copy so that the row signals it
 * causes are not taken for user input. An application-wide event filter takes keys and
 * right-button releases before the widgets see them, and while recording it feeds each key to the
 * recorder. Work that must wait for a menu or an edit field to close is queued with a zero timer.
 */
#include "gui/macro_page_controller.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "core/base/trace.h"
#include "core/session/app_state.h"
#include "core/skin/skin_layout.h"
#include "core/view/menu_resource.h"
#include "core/view/recorder.h"
#include "gui/editable_list.h"
#include "gui/notice.h"
#include "gui/painter.h"
#include "gui/skinned_menu.h"

namespace qk5 {

namespace {

constexpr const char* kMacroFileFilter = "All Files(*.dat)";
constexpr const char* kControlStyle = "background-color: black; color: white;";
constexpr const char* kGrabFailedCaption = "Keys typed now also reach other programs";

// Puts `lines` into `list` when they differ and selects `selection`.
void showLines(QListWidget& list, const LineList& lines) {
  bool same = list.count() == lines.count();
  for (int i = 0; same && i < lines.count(); ++i)
    same = list.item(i)->text() == toQString(lines.lines[static_cast<std::size_t>(i)]);
  // The list is rebuilt only on a difference, because clear() would also lose the scroll position
  // each time sync() runs.
  if (!same) {
    list.clear();
    for (const std::u16string& line : lines.lines) list.addItem(toQString(line));
  }
  if (lines.contains(lines.selection)) {
    list.setCurrentRow(lines.selection);
    list.scrollToItem(list.item(lines.selection));
  } else {
    // clearSelection() alone leaves the current row in place, so that is reset too; otherwise
    // choosing the same row again would not emit currentRowChanged.
    list.clearSelection();
    list.setCurrentRow(-1);
  }
}

void showField(QLineEdit& edit, const TextField& field) {
  const QString text = toQString(field.text);
  // setText() moves the cursor to the end and drops the undo history. Equal text is left alone so
  // that a sync() in the middle of typing does not disturb the field.
  if (edit.text() != text) edit.setText(text);
  edit.setEnabled(field.enabled);
}

}  // namespace

MacroPageController::MacroPageController(QWidget& window, AppState& state, SkinnedMenu& stepMenu,
                                         const SkinFonts& fonts)
    : QObject(&window),
      window_(window),
      state_(state),
      stepMenu_(stepMenu),
      fonts_(fonts),
      page_(state.macros, state.app) {
  // The controls are children of the window, which deletes them; the pointers here own nothing.
  repeatField_ = new QLineEdit(&window);
  repeatField_->setObjectName(QStringLiteral("10004"));
  nameField_ = new QLineEdit(&window);
  nameField_->setObjectName(QStringLiteral("10000"));
  macroList_ = new QListWidget(&window);
  macroList_->setObjectName(QStringLiteral("10001"));
  stepList_ = new EditableList(&window);
  stepList_->setObjectName(QStringLiteral("10002"));
  for (QLineEdit* edit : {repeatField_, nameField_}) edit->setAlignment(Qt::AlignCenter);
  for (QListWidget* list : {macroList_, static_cast<QListWidget*>(stepList_)}) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setUniformItemSizes(true);
  }
  for (QWidget* w : {static_cast<QWidget*>(repeatField_), static_cast<QWidget*>(nameField_),
                     static_cast<QWidget*>(macroList_), static_cast<QWidget*>(stepList_)}) {
    w->setStyleSheet(QString::fromLatin1(kControlStyle));
    w->hide();
  }
  // As a child of the step list the caption disappears with it when the page is left.
  grabCaption_ = new QLabel(QString::fromLatin1(kGrabFailedCaption), stepList_);
  grabCaption_->setObjectName(QStringLiteral("grabCaption"));
  grabCaption_->setStyleSheet(QStringLiteral("background-color: #800000; color: white;"));
  grabCaption_->setAlignment(Qt::AlignCenter);
  grabCaption_->hide();

  // textEdited reports only the user's typing, not setText(), so showField() does not echo its
  // text back into the page.
  connect(nameField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { page_.manager.setNameFieldText(toU16(text)); });
  connect(repeatField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { page_.manager.setRepeatFieldText(toU16(text)); });
  connect(macroList_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row changes made by sync() come from the page itself, and row -1 only means that the list
    // has lost its current row; neither is a choice of macro.
    if (syncing_ || row < 0) return;
    page_.manager.selectMacro(row);
    sync();
  });
  connect(stepList_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Unlike the macro list, row -1 is passed on here, so the page also learns that no step is
    // selected.
    if (syncing_) return;
    page_.steps.setSelection(row);
  });
  connect(stepList_, &EditableList::editOpened, this, [this](int line) {
    // An edit the page cannot take (recording, no macro) closes again at once.
    if (!page_.steps.editOpened(line)) stepList_->endEdit(false);
  });
  // Remembers the line's text while the edit is still open. onEditEnded() takes it, and finds
  // nothing there when the text was never changed.
  connect(stepList_, &EditableList::lineTextChanged, this,
          [this](int line, const QString&) { editedText_ = toU16(stepList_->item(line)->text()); });
  connect(stepList_, &EditableList::editEnded, this, [this] { onEditEnded(); });
  connect(&stepMenu_, &SkinnedMenu::commandChosen, this, [this](int id) { onStepCommand(id); });

  // Installed on the application, the filter runs ahead of the filters and handlers of the widgets
  // themselves. It therefore sees the events of unrelated objects as well, which ours() sorts out.
  qApp->installEventFilter(this);
}

MacroPageController::~MacroPageController() {
  // qApp is null when the application object has gone before this one.
  if (qApp) qApp->removeEventFilter(this);
  releaseKeyboard();
}

// --- page and commands ------------------------------------------------------

void MacroPageController::place() {
  const auto& places = state_.layout.macroControlPlaces;
  repeatField_->setGeometry(toQRect(places[kRepeatCountPlace].rect));
  nameField_->setGeometry(toQRect(places[kMacroNamePlace].rect));
  macroList_->setGeometry(toQRect(places[kMacroListPlace].rect));
  stepList_->setGeometry(toQRect(places[kStepListPlace].rect));
  const TextFont font = fontOf(state_.app.language);
  for (QWidget* w : {static_cast<QWidget*>(repeatField_), static_cast<QWidget*>(nameField_),
                     static_cast<QWidget*>(macroList_), static_cast<QWidget*>(stepList_)})
    w->setFont(fonts_.of(font));
  // Chinese glyphs come from a fallback face taller than the chosen one: the
  // lines are as high as the tallest of both, so they never overlap. (The
  // CJK face measured as the painter draws CJK texts: unhinted.)
  const QFontMetrics metrics(fonts_.of(font));
  const QFontMetrics cjkMetrics(unhinted(fonts_.of(font)));
  // The taller of the two measures counts, plus 2 pixels of space: heights of 15 and 19 give lines
  // of 21 pixels.
  const int lineHeight =
      std::max(metrics.height(), cjkMetrics.boundingRect(QStringLiteral("宏Ag")).height()) + 2;
  // This replaces the style sheet set in the constructor, so the colours have to be repeated along
  // with the item height.
  for (QListWidget* list : {macroList_, static_cast<QListWidget*>(stepList_)})
    list->setStyleSheet(QStringLiteral("QListWidget { %1 } QListView::item { height: %2px; }")
                            .arg(QString::fromLatin1(kControlStyle))
                            .arg(lineHeight));
}

void MacroPageController::setShown(bool shown) {
  // The main window calls this on every page change; a call that changes nothing must not enter
  // the page again or move the focus.
  if (shown == shown_) return;
  shown_ = shown;
  if (!shown) {
    // An open edit ends before its list is hidden. shown_ is already false, so a sync() that
    // follows does not try to focus a hidden control.
    stepList_->endEdit(true);
    for (QWidget* w : {static_cast<QWidget*>(repeatField_), static_cast<QWidget*>(nameField_),
                       static_cast<QWidget*>(macroList_), static_cast<QWidget*>(stepList_)})
      w->hide();
    return;
  }
  // Placed anew at each entry, because macrosReloaded() skips this while the page is hidden and
  // the language's font or layout may have changed since.
  place();
  page_.manager.enterPage();
  // A recording that went on while the page was away shows what it has.
  if (page_.recorder.recording()) page_.steps.refreshStepList(page_.state.recorder.recordMacro);
  for (QWidget* w : {static_cast<QWidget*>(repeatField_), static_cast<QWidget*>(nameField_),
                     static_cast<QWidget*>(macroList_), static_cast<QWidget*>(stepList_)})
    w->show();
  sync();
}

void MacroPageController::macrosLoaded() {
  // Only the page state changes here; the widgets follow with the sync() of setShown(true).
  page_.steps.selectLastLine(state_.macros.currentMacro());
}

void MacroPageController::macrosReloaded() {
  // The recorded macro was replaced by the reload: the recording ends
  // without writing its step count into whatever the slot holds now.
  if (page_.recorder.recording()) {
    page_.state.recorder.recording = false;
    // stopRecording() is bypassed here, so the grab has to be given back separately.
    releaseKeyboard();
  }
  if (shown_) place();  // the language's font
  page_.manager.fillMacroList();
  sync();
}

void MacroPageController::runCommand(MacroCommand command) {
  // An open step edit ends first, so that no command changes the macros while one of their lines
  // is still in the edit field.
  stepList_->endEdit(true);
  switch (command) {
    case MacroCommand::Import: {
      const QString file = QFileDialog::getOpenFileName(
          &window_, QString(), fromPath(state_.app.folder), QString::fromLatin1(kMacroFileFilter),
          nullptr, QFileDialog::ReadOnly);
      // A cancelled dialog gives an empty name. The break still leads to the sync() below, which
      // is harmless with an unchanged page.
      if (file.isEmpty()) break;
      const std::optional<MacroFileRead> read = page_.manager.importMacros(toPath(file));
      // Without a value there is no read result to report.
      if (read) reportMacroRead(&window_, *read);
      break;
    }
    case MacroCommand::Export: {
      QFileDialog dialog(&window_, QString(), fromPath(state_.app.folder),
                         QString::fromLatin1(kMacroFileFilter));
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      // A name typed without an extension gets one: "combo" is written as "combo.dat".
      dialog.setDefaultSuffix(QStringLiteral("dat"));
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) break;
      const QString file = dialog.selectedFiles().constFirst();
      if (const Result written = page_.manager.exportMacros(toPath(file)); !written)
        showWarning(&window_, QStringLiteral("The macros could not be exported: %1.")
                                  .arg(QString::fromStdString(written.message())));
      break;
    }
    case MacroCommand::Add:
      page_.manager.add();
      break;
    case MacroCommand::Delete:
      page_.manager.deleteMacro();
      break;
    case MacroCommand::Record:
      // The recorder changes its state first; afterRecordButton() then reads that state to decide
      // between taking and releasing the keyboard.
      page_.recorder.onRecordButton();
      afterRecordButton();
      break;
    case MacroCommand::Save:
      if (const Result saved = page_.manager.save(); !saved)
        showWarning(&window_, QStringLiteral("The macros could not be saved: %1.")
                                  .arg(QString::fromStdString(saved.message())));
      break;
    case MacroCommand::RepeatCounted:
      page_.manager.toggleRepeatCounted();
      break;
    case MacroCommand::RepeatUntilStopped:
      page_.manager.toggleRepeatUntilStopped();
      break;
  }
  sync();
}

void MacroPageController::afterRecordButton() {
  // Forgets the anchor of the previous recording, so that the next key sets a fresh pair of event
  // time and time of day.
  timeAnchored_ = false;
  if (page_.recorder.recording())
    grabKeyboard();
  else
    releaseKeyboard();
}

void MacroPageController::stopRecording() {
  if (page_.recorder.recording()) {
    page_.recorder.stopRecording();
    // The list is refreshed after the recorder has stopped, for the macro it recorded into, and
    // sync() below brings the lines to the screen.
    page_.steps.refreshStepList(page_.state.recorder.recordMacro);
  }
  releaseKeyboard();
  sync();
}

// --- the keyboard grab ------------------------------------------------------

void MacroPageController::grabKeyboard() {
  // Qt's QWidget::grabKeyboard() answers success even when the X grab
  // failed; the window's own request reports the X answer.
  QWindow* handle = window_.windowHandle();
  // X refuses a grab for a window that is not viewable, so an unexposed window is not even tried.
  // Recording goes on in either case; grabbed_ only tells whether there is something to release
  // and whether the caption is needed.
  grabbed_ = handle && handle->isExposed() && handle->setKeyboardGrabEnabled(true);
  trace("macro page: recording, keyboard %s", grabbed_ ? "grabbed" : "not grabbed");
  if (!grabbed_) {
    // The caption covers a strip 20 pixels high at the bottom of the list: with a viewport of 300
    // pixels it starts at 280.
    grabCaption_->setGeometry(0, stepList_->viewport()->height() - 20,
                              stepList_->viewport()->width(), 20);
    grabCaption_->show();
    grabCaption_->raise();
  }
}

void MacroPageController::releaseKeyboard() {
  // Hidden before the early return, because the caption is up just when the grab failed and
  // grabbed_ is false.
  grabCaption_->hide();
  if (!grabbed_) return;
  grabbed_ = false;
  if (QWindow* handle = window_.windowHandle()) handle->setKeyboardGrabEnabled(false);
  trace("macro page: keyboard released");
}

// --- the pre-filter ---------------------------------------------------------

bool MacroPageController::ours(QObject* object) const {
  // Qt hands a key to the native window object first and then to the focused widget. Refusing
  // objects that are not widgets keeps the recorder from getting each key twice.
  if (!object || !object->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(object);
  // isAncestorOf() is true only within the same window, so keys typed in message boxes, file
  // dialogs and menus pass through even though the main window is their parent.
  return widget == &window_ || window_.isAncestorOf(widget);
}

bool MacroPageController::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Hide:
    case QEvent::Close:
      // The window going away never leaves the keyboard captured.
      if (watched == &window_ && page_.recorder.recording()) stopRecording();
      break;
    case QEvent::WindowStateChange:
      // The event arrives after the state has changed, so isMinimized() already gives the new
      // state. A minimised window must not keep the keyboard either.
      if (watched == &window_ && window_.isMinimized() && page_.recorder.recording())
        stopRecording();
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (ours(watched)) return filterKey(static_cast<QKeyEvent*>(event));
      break;
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // On the advanced page a right release anywhere in the window is taken from the widget under
      // it; onRightRelease() works out whether it was over the step list.
      if (mouse->button() == Qt::RightButton && ours(watched) &&
          state_.page.currentPage == kAdvancedPage && shown_) {
        onRightRelease(mouse->globalPosition().toPoint());
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

// Answers true to swallow the key. While recording that holds for every key, recorded or not, so
// that none also types into a field or moves a list's selection.
bool MacroPageController::filterKey(QKeyEvent* event) {
  const bool press = event->type() == QEvent::KeyPress;
  if (page_.recorder.recording()) {
    // A held key repeats as press-release pairs: only the presses count, and
    // the recorder takes the same press again as a repeat.
    if (!press && event->isAutoRepeat()) return true;
    // The scan code names the physical key, so modifiers and the keyboard layout, which change
    // key(), play no part.
    const uint8_t key = x11KeycodeToVirtualKey(event->nativeScanCode());
    // The clock's reading stands when the event carries no time of its own.
    int32_t ms = timeOfDayMsUtc();
    const int64_t eventMs = static_cast<int64_t>(event->timestamp());
    if (eventMs > 0) {
      if (!timeAnchored_) {
        timeAnchored_ = true;
        anchorEventMs_ = eventMs;
        anchorDayMs_ = ms;
      }
      // The time wraps at midnight: an anchor at 86399900 and a key 250 ms later give 86400150,
      // which becomes 150. The sum is formed in 64 bits, since the event times are 64-bit values.
      ms = static_cast<int32_t>((anchorDayMs_ + (eventMs - anchorEventMs_)) % kMillisecondsPerDay);
      // In C++ the remainder of a negative number is negative. A key stamped 300 ms before an
      // anchor at 100 gives -200, which becomes 86399800.
      if (ms < 0) ms += kMillisecondsPerDay;
    }
    // Other outcomes have added no step, so the widgets need no refresh.
    if (page_.recorder.onKey(key, press, ms) == KeyOutcome::Recorded) sync();
    return true;
  }
  const int key = event->key();
  if (key == Qt::Key_F10) return true;
  if (press && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
    // The edit field ends an edit when these keys come up.
    return true;
  }
  return false;
}

// --- the step list ----------------------------------------------------------

void MacroPageController::onRightRelease(const QPoint& global) {
  // The click is still swallowed by the filter, but the step menu stays closed while keys are
  // being recorded.
  if (page_.recorder.recording()) return;
  stepList_->endEdit(true);
  QWidget* viewport = stepList_->viewport();
  // An empty list has no row to measure, so the height of its font stands in.
  const int32_t itemHeight = stepList_->count() > 0
                                 ? stepList_->visualItemRect(stepList_->item(0)).height()
                                 : stepList_->fontMetrics().height();
  // The scroll bar's value is the index of the first visible line only because the constructor set
  // ScrollPerItem; scrolling by pixels would make it a pixel offset.
  const int32_t topLine = stepList_->verticalScrollBar()->value();
  const int32_t listTop = viewport->mapToGlobal(QPoint(0, 0)).y();
  const int32_t line = StepListModel::lineAtPointer(topLine, itemHeight, global.y(), listTop);
  const bool inside =
      stepList_->isVisible() && viewport->rect().contains(viewport->mapFromGlobal(global));
  const bool open = page_.steps.onStepListRightClick(line, inside);
  // Brings the page state after the click to the screen before menu->exec() blocks, so the list is
  // up to date while the menu is open.
  sync();
  if (!open) return;
  if (QMenu* menu = stepMenu_.popupMenu()) menu->exec(global);
}

void MacroPageController::onStepCommand(int id) {
  const StepCommandResult result = page_.steps.runCommand(id);
  // An id the page does not know leaves everything as it is.
  if (!result.known) return;
  // The list is updated before the message, whose box blocks until it is closed.
  sync();
  if (!result.message.empty()) showStepMessage(result.message);
  if (result.edit) {
    // After the menu has closed and given the focus back.
    const StepEdit edit = *result.edit;
    // The edit is captured by value, because result is gone by the time the timer fires.
    QTimer::singleShot(0, this, [this, edit] { openStepEdit(edit); });
  }
}

void MacroPageController::openStepEdit(const StepEdit& edit) {
  // This runs from a timer, and by then the page may have been left or the list may have become
  // shorter.
  if (!shown_ || edit.line < 0 || edit.line >= stepList_->count()) return;
  // Keeps the row change from being written back to the page as a choice of the user.
  syncing_ = true;
  stepList_->setCurrentRow(edit.line);
  syncing_ = false;
  QListWidgetItem* item = stepList_->item(edit.line);
  // The text to edit may differ from the line as listed, so it is put into the item before the
  // edit opens on it.
  if (item->text() != toQString(edit.text)) item->setText(toQString(edit.text));
  // Focus set in an inactive window takes effect only once that window becomes active, and the
  // edit should get the user's keys at once.
  window_.activateWindow();
  stepList_->setFocus(Qt::OtherFocusReason);
  stepList_->typeCharacter(EditableList::kEditCharacter);
}

void MacroPageController::onEditEnded() {
  std::optional<std::u16string> text = std::move(editedText_);
  // Moving from an optional leaves it engaged with a moved-from string. Without the reset, the
  // next edit that ends unchanged would look as if it had new text.
  editedText_.reset();
  // With no remembered text the page is told only that the edit ended, not given a new line.
  const StepCommandResult result =
      text ? page_.steps.commitStepEdit(std::u16string_view(*text)) : page_.steps.commitStepEdit();
  // The list is rebuilt after the edit field has gone.
  QTimer::singleShot(0, this, [this] { sync(); });
  if (!result.message.empty()) showStepMessage(result.message);
}

void MacroPageController::showStepMessage(const std::u16string& message) {
  std::fprintf(stderr, "qk5mouse: %s\n", qPrintable(toQString(message)));
  // "Overflow!!!" carries the application's name; the distance message none.
  const QString title =
      message == kOverflowMessage ? programName() : QString();
  QMessageBox box(QMessageBox::NoIcon, title, toQString(message), QMessageBox::Ok, &window_);
  box.exec();
}

void MacroPageController::sync() {
  const MacroPageState& s = page_.state;
  // Filling the lists emits currentRowChanged for passing rows. Unmarked, those would overwrite
  // the page's selection and call sync() again from within itself.
  syncing_ = true;
  showField(*repeatField_, s.repeatField);
  showField(*nameField_, s.nameField);
  showLines(*macroList_, s.macroList);
  // Rebuilding would delete the item being edited. onEditEnded() queues another sync(), which
  // catches up once the field has closed.
  if (!stepList_->editing()) showLines(*stepList_, s.stepList);
  syncing_ = false;
  const int32_t selected = s.stepList.selection;
  // The temporary UTF-8 bytes live until the end of this whole statement, so the pointer stays
  // valid during the call.
  trace("macro page: %d macros, step list %d lines, line %d selected: %s", s.macroList.count(),
        s.stepList.count(), selected,
        s.stepList.contains(selected)
            ? toQString(s.stepList.lines[static_cast<std::size_t>(selected)]).toUtf8().constData()
            : "");
  if (shown_) {
    if (s.focus == MacroPageFocus::MacroList) macroList_->setFocus(Qt::OtherFocusReason);
    if (s.focus == MacroPageFocus::StepList) stepList_->setFocus(Qt::OtherFocusReason);
  }
  // A focus request counts once. It is cleared on a hidden page too, so that it cannot pull the
  // focus away at some later sync().
  page_.state.focus = MacroPageFocus::Unchanged;
  // The recording state and the line counts from view() are painted by the window, not by these
  // widgets, so it has to repaint as well.
  window_.update();
}

MacroPageView MacroPageController::view() const {
  // The repeat switches come from the store (pageView()).
  return MacroPageView{.recording = page_.recorder.recording(),
                       .pressLineCount = page_.state.pressLineCount,
                       .releaseLineCount = page_.state.releaseLineCount};
}

}  // namespace qk5
