// The palette set at start-up for everything Qt draws itself: every text
// reads on its background, and the owner-drawn menu items stay as the menu
// rules draw them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <cmath>

#include "gui/application.h"
#include "gui/skinned_menu.h"

namespace qk5 {
namespace {

// WCAG 2 contrast ratio of two colours.
double luminance(const QColor& c) {
  auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(SkinPaletteTest, EveryTextReadsOnItsBackground) {
  const QPalette p = skinPalette();
  struct Pair {
    QPalette::ColorGroup group;
    QPalette::ColorRole text, background;
    double atLeast;  // 7: body text (AAA); 4.5: selected text (AA); 3: disabled, placeholder
  };
  const Pair pairs[] = {
      {QPalette::Active, QPalette::WindowText, QPalette::Window, 7},
      {QPalette::Active, QPalette::Text, QPalette::Base, 7},
      {QPalette::Active, QPalette::Text, QPalette::AlternateBase, 7},
      {QPalette::Active, QPalette::ButtonText, QPalette::Button, 7},
      {QPalette::Active, QPalette::ToolTipText, QPalette::ToolTipBase, 7},
      {QPalette::Active, QPalette::HighlightedText, QPalette::Highlight, 4.5},
      {QPalette::Active, QPalette::Link, QPalette::Base, 4.5},
      {QPalette::Active, QPalette::PlaceholderText, QPalette::Base, 3},
      {QPalette::Disabled, QPalette::WindowText, QPalette::Window, 3},
      {QPalette::Disabled, QPalette::ButtonText, QPalette::Button, 3},
  };
  for (const Pair& pair : pairs) {
    const QColor text = p.color(pair.group, pair.text);
    const QColor background = p.color(pair.group, pair.background);
    EXPECT_GE(contrast(text, background), pair.atLeast)
        << "role " << pair.text << " on " << pair.background << " (group " << pair.group
        << "): " << text.name().toStdString() << " on " << background.name().toStdString();
  }
  // Dark panels, as the skin: the window is darker than its text.
  EXPECT_LT(luminance(p.color(QPalette::Window)), 0.05);
  // Disabled text is told apart from enabled text.
  EXPECT_GE(contrast(p.color(QPalette::Active, QPalette::WindowText),
                     p.color(QPalette::Disabled, QPalette::WindowText)),
            2.0);
}

// The tray and step menus paint their items themselves: under the skin's
// palette the items are the same pixels as under Qt's default one.
TEST(SkinPaletteTest, OwnerDrawnMenuItemsAreUntouched) {
  const QPalette before = QApplication::palette();
  auto render = [] {
    SkinnedMenu menu;
    EXPECT_TRUE(menu.loadMenu(kTrayMenuEnglish, TextFont::English));
    QMenu* popup = menu.popupMenu();
    popup->adjustSize();
    const QRect items = popup->actionGeometry(popup->actions()[0])
                            .united(popup->actionGeometry(popup->actions()[1]));
    return popup->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(items);
  };
  const QImage plain = render();
  QApplication::setPalette(skinPalette());
  const QImage skinned = render();
  QApplication::setPalette(before);
  if (plain.isNull()) GTEST_SKIP() << "the menu cannot be rendered here";
  EXPECT_EQ(plain, skinned);
}

}  // namespace
}  // namespace qk5
