// The program's icon, drawn at start-up: a mouse glyph in cyan on a dark
// rounded square. The window and the tray icon share it.
#pragma once

#include <QIcon>

namespace qk5 {

QIcon programIcon();

}  // namespace qk5
