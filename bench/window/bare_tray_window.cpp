// The memory baseline of bench_window_process: the least a Qt 6 Widgets
// program with a window and a tray icon holds. A frameless window of the
// skin's size (the same backing store as qk5mouse's window) showing its title
// as one line of text in Qt's default font, and a tray icon with a two-item
// menu. A left click in the window hides it to the tray, as qk5mouse's close
// button does; a click on the tray icon shows it again. SIGTERM ends it.
//
// Usage: bare_tray_window [--no-text] [WIDTH HEIGHT [TITLE]]
//   defaults 800 600 "bare tray window"; --no-text leaves the window blank
//   (no font is loaded at all). With QK5MOUSE_TRACE=1 it prints its start's
//   steps as qk5mouse prints its start-up timeline, for the benchmark to set
//   the two side by side.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// "start-up +X ms: STEP (monotonic S s)" on stderr, as qk5mouse's trace.
void step(const char* name) {
  static const bool on = [] {
    const char* v = std::getenv("QK5MOUSE_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  if (!on) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double s = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  static const double first = s;
  std::fprintf(stderr, "bare: start-up +%.3f ms: %s (monotonic %.6f s)\n", (s - first) * 1000.0,
               name, s);
}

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
    if (text_) {
      painter.setPen(Qt::white);
      painter.drawText(rect(), Qt::AlignCenter, windowTitle());
    }
    if (!painted_) {
      painted_ = true;
      step("first frame painted");
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) hide();
  }

 private:
  bool text_;
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  step("main");
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  step("application");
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
  step("tray icon");
  window.show();
  step("shown");
  return app.exec();
}
