/*
 * Text goes to stderr before the modal box opens, so the line is already out while the box waits
 * for an answer.
 */
#include "gui/notice.h"

#include <QMessageBox>
#include <cstdio>

#include "core/macro/macro_file.h"
#include "core/session/app_info.h"

namespace qk5 {

QString programName() {
  return QString::fromUtf8(applicationName());
}

void showInformation(QWidget* parent, const QString& text) {
  std::fprintf(stderr, "qk5mouse: %s\n", qPrintable(text));
  QMessageBox::information(parent, programName(), text);
}

void showWarning(QWidget* parent, const QString& text) {
  std::fprintf(stderr, "qk5mouse: %s\n", qPrintable(text));
  QMessageBox::warning(parent, programName(), text);
}

void reportMacroRead(QWidget* parent, const MacroFileRead& read) {
  // Tested before existed, so a result that is both unreadable and not there gives the warning
  // with its reason.
  if (read.unreadable()) {
    // The full stop is added here.
    showWarning(parent, QString::fromStdString(read.read.message()) + QStringLiteral("."));
  } else if (!read.existed) {
    showInformation(parent, QString::fromStdU16String(std::u16string(kMacroFileMissingMessage)));
  }
}

}  // namespace qk5
