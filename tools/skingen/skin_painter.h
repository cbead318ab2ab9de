// Paints the skin's pictures from the description with QPainter.
#pragma once

#include <QColor>
#include <QImage>

namespace skingen {

enum class State { Normal, Over, Down };
enum class Page { Main, Advanced, Color };

QImage paintMainMask();
// A page picture. `light` is the colour of the mouse's light on the colour
// page (an invalid colour draws it unlit).
QImage paintPage(Page page, State state, QColor light = QColor());
QImage paintMenu(int rows, bool withSubmenuMarks, State state);
QImage paintWarningMask();
QImage paintWarning(State state);

// The four DPI level colours the program uses.
QColor levelColor(int level);

}  // namespace skingen
