// icongen FOLDER SIZE...: writes FOLDER/SIZExSIZE/apps/qk5mouse.png for each
// size, the layout of a hicolor icon theme. Exit 0 on success, 1 on a usage
// error, 2 when a file cannot be written.
#include <QDir>
#include <QString>
#include <cstdio>

#include "gui/program_icon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: icongen FOLDER SIZE...\n", stderr);
    return 1;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLatin1(argv[i]).toInt(&ok);
    if (!ok || size < 8 || size > 1024) {
      std::fprintf(stderr, "icongen: bad size '%s'\n", argv[i]);
      return 1;
    }
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    const QString file = folder + QStringLiteral("/qk5mouse.png");
    if (!QDir().mkpath(folder) || !qk5::programIconImage(size).save(file, "PNG")) {
      std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(file));
      return 2;
    }
  }
  return 0;
}
