// The left-button warning: a shaped modal card over WarningModel that answers
// confirm (1) or cancel (2).
#pragma once

#include <QDialog>

#include "core/view/draw_ops.h"
#include "core/view/function_menu_model.h"
#include "core/view/warning_model.h"
#include "gui/painter.h"

namespace qk5 {

struct SkinLayout;

class LeftButtonWarning : public QDialog {
  Q_OBJECT

 public:
  // `pictures` reads the skins folder; `layout` holds the warning elements.
  LeftButtonWarning(const SkinLayout& layout, PictureCache& pictures, const SkinFonts& fonts,
                    TextFont font, QWidget* owner = nullptr);

  // Shows the card modally with its top left corner at `position` (screen)
  // and answers kWarningConfirm or kWarningCancel. Without a readable mask
  // picture it answers kWarningConfirm without showing anything.
  int ask(ScreenPoint position);

  const WarningModel& model() const { return model_; }

  // Escape and the window's close button answer cancel.
  void reject() override;
  void accept() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const SkinLayout& layout_;
  PictureCache& pictures_;
  const SkinFonts& fonts_;
  TextFont font_;
  WarningModel model_;
};

}  // namespace qk5
