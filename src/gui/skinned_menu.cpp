#include "gui/skinned_menu.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

namespace qk5 {

// Answers the menus' measure and draw requests for their items with
// measureMenuItem and drawMenuItem; everything else (the panel, the submenu
// arrow) is the base style's.
class SkinnedMenuStyle : public QProxyStyle {
 public:
  SkinnedMenuStyle() : fonts_(makeMenuFonts()) {}
  void setTextFont(TextFont font) { font_ = font; }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || !painter) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    const MenuEntry entry = entryOf(*item, widget);
    const Rect rect{item->rect.x(), item->rect.y(), item->rect.width(), item->rect.height()};
    const bool selected = (item->state & State_Selected) != 0;
    paintDrawList(*painter, drawMenuItem(entry, rect, selected, font_), noPictures_, fonts_);
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
      QStyleOption arrow = *option;
      const int side = item->rect.height() / 2;
      arrow.rect = QRect(item->rect.right() - side, item->rect.top() + side / 2, side, side);
      arrow.palette.setColor(QPalette::ButtonText, Qt::white);
      proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
    }
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !item) {
      return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    const MenuItemSize measured = measureMenuItem(entryOf(*item, widget));
    // QMenu lays out only items of non-empty size: a separator keeps its
    // height of 1 and gets at least one pixel of width (the menu is as wide
    // as its widest item anyway). Like the Windows menus these sizes come
    // from, every item also gets the width of a check mark, which keeps the
    // texts' ends inside the items.
    return QSize(std::max(measured.width, 1) + kCheckMarkWidth, measured.height);
  }

 private:
  static MenuEntry entryOf(const QStyleOptionMenuItem& item, const QWidget* widget) {
    MenuEntry entry;
    entry.text = item.text.toStdU16String();
    switch (item.menuItemType) {
      case QStyleOptionMenuItem::Separator:
        entry.command = kSeparatorCommand;
        return entry;
      case QStyleOptionMenuItem::SubMenu:
        entry.command = kSubmenuCommand;
        return entry;
      default:
        break;
    }
    entry.command = kSeparatorCommand + 1;
    if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
      if (const QAction* action = menu->actionAt(item.rect.center())) {
        bool ok = false;
        const int id = action->data().toInt(&ok);
        if (ok) entry.command = id;
      }
    }
    return entry;
  }

  static constexpr int kCheckMarkWidth = 12;
  const SkinFonts fonts_;
  TextFont font_ = TextFont::English;
  // Menu items copy no pictures.
  mutable PictureCache noPictures_;
};

SkinnedMenu::SkinnedMenu(QObject* parent)
    : QObject(parent), style_(std::make_unique<SkinnedMenuStyle>()) {}

SkinnedMenu::~SkinnedMenu() {
  dropMenus();
}

void SkinnedMenu::dropMenus() {
  actions_.clear();
  entries_.clear();
  if (!bar_) return;
  QMenu* old = bar_;
  bar_ = nullptr;
  // A menu that is still on screen (a reload from inside its own command) goes
  // once control is back in the event loop.
  const QList<QMenu*> menus = old->findChildren<QMenu*>();
  const bool shown =
      std::any_of(menus.begin(), menus.end(), [](const QMenu* m) { return m->isVisible(); });
  if (shown) {
    old->deleteLater();
  } else {
    delete old;
  }
}

bool SkinnedMenu::loadMenu(int number, TextFont font) {
  dropMenus();
  const std::vector<MenuItem>* bar = menuResource(number);
  if (!bar) return false;
  std::optional<std::vector<MenuEntry>> walked = walkMenu(*bar);
  if (!walked) return false;
  style_->setTextFont(font);
  bar_ = new QMenu;
  bar_->setStyle(style_.get());
  addItems(bar_, *bar);
  entries_ = std::move(*walked);
  return true;
}

void SkinnedMenu::addItems(QMenu* menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    QAction* action = nullptr;
    if (item.command == kSubmenuCommand) {
      QMenu* submenu = menu->addMenu(toQString(item.text));
      submenu->setStyle(style_.get());
      action = submenu->menuAction();
      action->setData(kSubmenuCommand);
      actions_.push_back(action);
      addItems(submenu, item.children);
      continue;
    }
    if (item.command == kSeparatorCommand) {
      action = menu->addSeparator();
      action->setText(toQString(item.text));
    } else {
      action = menu->addAction(toQString(item.text));
      const int id = item.command;
      connect(action, &QAction::triggered, this, [this, id] { emit commandChosen(id); });
    }
    action->setData(item.command);
    actions_.push_back(action);
  }
}

QMenu* SkinnedMenu::popupMenu() const {
  if (!bar_ || actions_.isEmpty()) return nullptr;
  return actions_.front()->menu();
}

}  // namespace qk5
