// The windows of a button slot's function menu: the ten-row menu and the
// submenu beside it. They read their mask sizes, shape, move and show
// themselves where FunctionMenuModel says, forward the pointer to it and paint
// what it composes.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/view/draw_ops.h"
#include "core/view/function_menu_model.h"
#include "gui/painter.h"

namespace qk5 {

struct AppState;

// What both windows work on; all of it outlives the windows.
struct FunctionMenuContext {
  AppState& state;
  FunctionMenuModel& model;
  PictureCache& pictures;  // the skins folder's pictures
  const SkinFonts& fonts;
  TextFont font;  // the language's font
};

// A frameless tool window that never takes the focus or the pointer away from
// the main window, showing the part `shape` of a `size` window.
class FunctionMenuWindow : public QWidget {
  Q_OBJECT

 public:
  FunctionMenuWindow(const FunctionMenuContext& context, QWidget* owner);

 protected:
  // Moves the window to `position` (screen) and shows the part `shape` of a
  // window of `size`; a window with nothing visible stays hidden.
  void placeAndShow(ScreenPoint position, QSize size, const Rect& shape);
  void paintCanvas(const DrawList& ops);

  FunctionMenuContext context_;
};

class FunctionSubmenuPopup;

class FunctionMenuPopup : public FunctionMenuWindow {
  Q_OBJECT

 public:
  // The window's size before its shape cuts it.
  static constexpr QSize kWindowSize{300, 300};

  FunctionMenuPopup(const FunctionMenuContext& context, QWidget* owner);
  ~FunctionMenuPopup() override;

  // Opens the menu of slot element `slot` (25..30) with its top left corner
  // at `position` (the slot's lower left corner on the screen).
  void open(int32_t slot, ScreenPoint position);
  // Destroys the submenu and this window (once control is back in the event
  // loop); the main window calls it when the model says the menu closes.
  void dismiss();
  FunctionSubmenuPopup* submenu() const { return submenu_; }

 signals:
  // A code went to a button: the main window repaints now. After a submenu
  // choice that paint finds takeCloseMenuOnPaint() set and dismisses the menu.
  void assigned();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void rebuildSubmenu();
  void destroySubmenu();
  void onSubmenuChoice();

  QPointer<FunctionSubmenuPopup> submenu_;
  bool rebuildPending_ = false;
  bool dismissed_ = false;
};

class FunctionSubmenuPopup : public FunctionMenuWindow {
  Q_OBJECT

 public:
  static constexpr QSize kWindowSize{300, 400};

  FunctionSubmenuPopup(const FunctionMenuContext& context, QWidget* menu);
  void place(const FunctionMenuModel::SubmenuPlacement& placement);

 signals:
  // A row assigned its code (the model set closeMenuOnPaint).
  void chosen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace qk5
