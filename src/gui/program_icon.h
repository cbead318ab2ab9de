// The program's icon, drawn at start-up: a mouse glyph in cyan on a dark
// rounded square. The window and the tray icon share it.
#pragma once

#include <QIcon>
#include <QImage>

namespace qk5 {

QIcon programIcon();

// One square picture of the icon, `size` pixels wide, with transparent
// corners. Needs no application object; tools/icongen renders the installed
// icon files from it.
QImage programIconImage(int size);

}  // namespace qk5
