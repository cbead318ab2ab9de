/*
 * Shows a frameless modal dialog whose outline is cut from the mask picture. ask() opens the
 * model, sizes and masks the window and blocks in exec(). Pointer moves and the left release feed
 * WarningModel, and an answer from buttonUp() ends the dialog through done(), whose code exec()
 * hands back to ask().
 */
#include "gui/left_button_warning.h"

#include <QMouseEvent>
#include <QPainter>

#include "core/skin/skin_layout.h"

namespace qk5 {

LeftButtonWarning::LeftButtonWarning(const SkinLayout& layout, PictureCache& pictures,
                                     const SkinFonts& fonts, TextFont font, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      layout_(layout),
      pictures_(pictures),
      fonts_(fonts),
      font_(font) {
  setModal(true);
  // Not shown (the window has no caption); names the window for tools and tests.
  setWindowTitle(QStringLiteral("WarningDlg"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Without tracking Qt reports moves only while a button is held, and the model would not see
  // plain hovering.
  setMouseTracking(true);
}

int LeftButtonWarning::ask(ScreenPoint position) {
  const QImage& mask = pictures_.picture(kWarningMask);
  if (mask.isNull()) return kWarningConfirm;
  model_.open();
  setFixedSize(mask.size());
  move(position.x, position.y);
  setMask(maskRegion(mask));
  const int answer = exec();
  // Only the confirm code counts as consent; any other result of exec() turns into cancel.
  return answer == kWarningConfirm ? kWarningConfirm : kWarningCancel;
}

void LeftButtonWarning::reject() {
  // QDialog::reject() would end exec() with 0, which is neither of the two answers.
  done(kWarningCancel);
}
void LeftButtonWarning::accept() {
  done(kWarningConfirm);
}

void LeftButtonWarning::paintEvent(QPaintEvent*) {
  QImage canvas(size(), QImage::Format_RGB32);
  canvas.fill(Qt::black);
  paintDrawList(canvas, model_.compose(layout_, width(), height(), font_), pictures_, fonts_);
  QPainter(this).drawImage(QPoint(0, 0), canvas);
}

void LeftButtonWarning::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (model_.mouseMove(layout_, p.x(), p.y())) update();
  QDialog::mouseMoveEvent(event);
}

void LeftButtonWarning::mouseReleaseEvent(QMouseEvent* event) {
  QDialog::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // The answer goes by where the button comes up, also when no move reached
  // that point first.
  const QPoint p = event->position().toPoint();
  if (model_.mouseMove(layout_, p.x(), p.y())) update();
  if (const std::optional<int> answer = model_.buttonUp()) done(*answer);
}

}  // namespace qk5
