#include "gui/function_menu_popup.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "core/session/app_state.h"

namespace qk5 {

namespace {

// The submenu goes this long after its choice, once the main window has
// repainted and closed the menu.
constexpr int kSubmenuCloseDelayMs = 10;

}  // namespace

// --- both windows ---

FunctionMenuWindow::FunctionMenuWindow(const FunctionMenuContext& context, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      context_(context) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Every paint covers the whole visible part: no background erase.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
}

void FunctionMenuWindow::placeAndShow(ScreenPoint position, QSize size, const Rect& shape) {
  // The window is only as large as the part the shape keeps, so it looks the
  // same where the platform cannot shape windows.
  const QRect visible = toQRect(shape) & QRect(QPoint(0, 0), size);
  if (visible.isEmpty()) {
    hide();
    return;
  }
  setGeometry(position.x, position.y, visible.right() + 1, visible.bottom() + 1);
  setMask(QRegion(visible));
  show();
  update();
}

void FunctionMenuWindow::paintCanvas(const DrawList& ops) {
  QImage canvas;
  paintDrawList(canvas, ops, context_.pictures, context_.fonts);
  QPainter painter(this);
  if (canvas.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.drawImage(QPoint(0, 0), canvas);
}

// --- the menu ---

FunctionMenuPopup::FunctionMenuPopup(const FunctionMenuContext& context, QWidget* owner)
    : FunctionMenuWindow(context, owner) {
  setWindowTitle(QStringLiteral("MainMenuDlg"));
}

FunctionMenuPopup::~FunctionMenuPopup() {
  if (submenu_) context_.model.submenuClosed();
}

void FunctionMenuPopup::open(int32_t slot, ScreenPoint position) {
  const QSize mask = context_.pictures.picture(kMenuMask).size();
  context_.model.openMenu(slot, mask.width(), mask.height());
  placeAndShow(position, kWindowSize, context_.model.menuShape());
}

void FunctionMenuPopup::dismiss() {
  if (dismissed_) return;
  dismissed_ = true;
  destroySubmenu();
  hide();
  deleteLater();
}

void FunctionMenuPopup::paintEvent(QPaintEvent*) {
  paintCanvas(context_.model.composeMenu(context_.state.layout, context_.font));
  // Each paint of the menu replaces its submenu; windows are not created
  // inside a paint, so that happens right after it.
  if (!rebuildPending_ && !dismissed_) {
    rebuildPending_ = true;
    QMetaObject::invokeMethod(this, &FunctionMenuPopup::rebuildSubmenu, Qt::QueuedConnection);
  }
}

void FunctionMenuPopup::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (context_.model.menuMouseMove(p.x(), p.y())) update();
}

void FunctionMenuPopup::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  context_.model.menuButtonDown();
  update();
}

void FunctionMenuPopup::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The row is the one under the release, also when no move reached it first.
  mouseMoveEvent(event);
  const MenuRelease release = context_.model.menuButtonUp(context_.state.settings);
  update();
  if (release.closeMenu) dismiss();
  if (release.assigned) emit assigned();
}

void FunctionMenuPopup::destroySubmenu() {
  if (!submenu_) return;
  FunctionSubmenuPopup* old = submenu_;
  submenu_ = nullptr;
  context_.model.submenuClosed();
  old->hide();
  old->deleteLater();
}

void FunctionMenuPopup::rebuildSubmenu() {
  rebuildPending_ = false;
  if (dismissed_ || !isVisible()) return;
  destroySubmenu();
  const QSize mask = context_.pictures.picture(kSubmenuMask).size();
  const QPoint topLeft = geometry().topLeft();
  const auto placement =
      context_.model.placeSubmenu(ScreenPoint{topLeft.x(), topLeft.y()}, mask.width(),
                                  mask.height(), context_.state.macros.userMacroCount());
  if (!placement) return;
  auto* submenu = new FunctionSubmenuPopup(context_, this);
  submenu_ = submenu;
  connect(submenu, &FunctionSubmenuPopup::chosen, this, &FunctionMenuPopup::onSubmenuChoice);
  submenu->place(*placement);
}

void FunctionMenuPopup::onSubmenuChoice() {
  // The menu goes out of sight at once; the main window's repaint destroys it
  // (takeCloseMenuOnPaint), and the submenu follows a moment later.
  hide();
  if (QPointer<FunctionSubmenuPopup> submenu = submenu_) {
    QTimer::singleShot(kSubmenuCloseDelayMs, this, [this, submenu] {
      if (submenu && submenu == submenu_) destroySubmenu();
    });
  }
  emit assigned();
}

// --- the submenu ---

FunctionSubmenuPopup::FunctionSubmenuPopup(const FunctionMenuContext& context, QWidget* menu)
    : FunctionMenuWindow(context, menu) {}

void FunctionSubmenuPopup::place(const FunctionMenuModel::SubmenuPlacement& placement) {
  placeAndShow(placement.position, kWindowSize, placement.shape);
}

void FunctionSubmenuPopup::paintEvent(QPaintEvent*) {
  paintCanvas(
      context_.model.composeSubmenu(context_.state.layout, context_.state.macros, context_.font));
}

void FunctionSubmenuPopup::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (context_.model.submenuMouseMove(p.x(), p.y())) update();
}

void FunctionSubmenuPopup::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  context_.model.submenuButtonDown();
  update();
}

void FunctionSubmenuPopup::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mouseMoveEvent(event);
  const MenuRelease release = context_.model.submenuButtonUp(context_.state.settings);
  update();
  if (release.closeSubmenu) emit chosen();
}

}  // namespace qk5
