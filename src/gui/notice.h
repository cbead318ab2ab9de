// Message boxes of the program: titled with its name, and echoed on stderr so
// a run from a terminal or a log keeps what the user was told.
#pragma once

#include <QString>

class QWidget;

namespace qk5 {

struct MacroFileRead;

// The program's name, the title of its message boxes.
QString programName();

void showInformation(QWidget* parent, const QString& text);
void showWarning(QWidget* parent, const QString& text);

// What reading a macro file leaves to tell: a warning with the reason for a
// file that could not be read, the missing-file message for one that is not
// there, nothing when it was read. The one report of every macro load.
void reportMacroRead(QWidget* parent, const MacroFileRead& read);

}  // namespace qk5
