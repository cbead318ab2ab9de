// The program's owner-drawn popup menus (the macro page's step menu and the
// tray menu): a QMenu tree built from a menu resource, every item measured and
// drawn by the core's menu-item rules through a proxy style.
#pragma once

#include <QList>
#include <QObject>
#include <memory>
#include <vector>

#include "core/view/menu_resource.h"
#include "gui/painter.h"

class QAction;
class QMenu;

namespace qk5 {

class SkinnedMenuStyle;

class SkinnedMenu : public QObject {
  Q_OBJECT

 public:
  explicit SkinnedMenu(QObject* parent = nullptr);
  ~SkinnedMenu() override;

  // Builds the menu tree of resource `number` in place of the previous one,
  // its texts drawn in `font`. An unknown number or a tree over the entry
  // capacity leaves no menu and answers false.
  bool loadMenu(int number, TextFont font);

  // The menu that pops up: the first item's submenu of the menu bar, or null
  // when nothing is loaded.
  QMenu* popupMenu() const;
  // The entries and their actions, depth first in display order, the menu
  // bar's items included; each action's data is its command id.
  const std::vector<MenuEntry>& entries() const { return entries_; }
  const QList<QAction*>& actions() const { return actions_; }

 signals:
  // A command item was chosen.
  void commandChosen(int id);

 private:
  void addItems(QMenu* menu, const std::vector<MenuItem>& items);
  void dropMenus();

  std::unique_ptr<SkinnedMenuStyle> style_;
  // The menu bar's items as one hidden menu; the popped-up menu is a child.
  QMenu* bar_ = nullptr;
  std::vector<MenuEntry> entries_;
  QList<QAction*> actions_;
};

}  // namespace qk5
