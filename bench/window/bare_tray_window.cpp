// The memory baseline of bench_window_process: the least a Qt 6 Widgets
// program with a window and a tray icon holds. A frameless window of the
// skin's size (the same backing store as qk5mouse's window) showing its title
// as one line of text in Qt's default font, and a tray icon with a two-item
// menu. A left click in the window hides it to the tray, as qk5mouse's close
// button does; a click on the tray icon shows it again. SIGTERM ends it.
//
// Usage: bare_tray_window [--no-text] [WIDTH HEIGHT [TITLE]]
//   defaults 800 600 "bare tray window"; --no-text leaves the window blank
//   (no font is loaded at all).
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace {

class BareWindow : public QWidget {
 public:
  explicit BareWindow(bool text)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), text_(text) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x20, 0x24, 0x2c));
    if (!text_) return;
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, windowTitle());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) hide();
  }

 private:
  bool text_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  int first = 1;
  const bool text = !(argc > 1 && std::strcmp(argv[1], "--no-text") == 0);
  if (!text) ++first;
  const int width = argc > first + 1 ? std::atoi(argv[first]) : 800;
  const int height = argc > first + 1 ? std::atoi(argv[first + 1]) : 600;

  QPixmap pixmap(32, 32);
  pixmap.fill(QColor(0x00, 0xc2, 0xff));
  const QIcon icon(pixmap);
  app.setWindowIcon(icon);

  BareWindow window(text);
  window.setWindowTitle(argc > first + 2 ? QString::fromLocal8Bit(argv[first + 2])
                                         : QStringLiteral("bare tray window"));
  window.setFixedSize(width > 0 ? width : 800, height > 0 ? height : 600);

  QMenu menu;
  menu.addAction(QStringLiteral("Show Window"), &window, [&window] { window.show(); });
  menu.addAction(QStringLiteral("Exit"), &app, &QApplication::quit);
  QSystemTrayIcon tray(icon);
  tray.setContextMenu(&menu);
  QObject::connect(
      &tray, &QSystemTrayIcon::activated, &window,
      [&window](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
          window.show();
      });
  tray.show();
  window.show();
  return app.exec();
}
