// The main window: a frameless window shaped by the skin's mask, painted from
// the core's draw operations, forwarding pointer events to the core and
// carrying out what it answers. It owns the driver session and the tray icon,
// and runs the program's start-up and shutdown. The platform objects come from
// the program's main() (WindowPorts).
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/language.h"
#include "core/device/change_sink.h"
#include "core/session/mouse_session.h"
#include "core/view/function_menu_model.h"
#include "core/view/hit_test.h"
#include "core/view/main_dispatch.h"
#include "gui/painter.h"

class QMenu;
class QSystemTrayIcon;

namespace qk5 {
struct AppState;
class FunctionMenuPopup;
class SkinnedMenu;
class LedPreview;
class MacroPageController;
class ProfileOwner;
class ActiveWindowWatch;
class ProgramProfiles;
class WindowCompanion;

// Why no mouse is usable, in the words the window shows: the lines of the
// message (shown and printed) and what the enumeration saw (printed only).
struct NoMouseText {
  std::vector<std::string> messages;
  std::string detail;
};

// What the window needs from the platform. The program's main() builds the
// objects, keeps them alive longer than the window and hands them in here.
struct WindowPorts {
  HidBus* bus = nullptr;  // required
  SystemSettings* system = nullptr;
  PointerMover* pointer = nullptr;
  ProgramLauncher* launcher = nullptr;
  ThreadPriority* priority = nullptr;  // the listener's and the player's
  // The profile follows the program in front when given (AppProfiles.ini).
  ActiveWindowWatch* activeWindow = nullptr;
  // Why the last enumeration of `link` found no usable mouse.
  std::function<NoMouseText(const DeviceLink& link, Language language)> describeNoMouse;
};

class MainWindow : public QWidget, public ChangeSink {
  Q_OBJECT

 public:
  MainWindow(AppState& state, WindowPorts ports, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The start-up sequence up to the first frame: threads, settings,
  // layouts, fonts, shape, macros, the mouse and the first push (handed to
  // the owner's worker). Nothing when the window runs; otherwise the exit
  // code after the shutdown sequence ran.
  std::optional<int> startUp();
  // Shows the window the first time; with the start-hidden switch the tray
  // icon is added first.
  void showFirst(bool startHidden);
  // What the first frame does not need, built once it is on screen (at the
  // latest kFirstFrameWaitMs after showFirst()): the tray icon, the tray
  // menu's export, the macro page, then `step` (the program's: the
  // active-window watch, the sleep watcher, the session-bus service). Runs
  // once, and not at all when the program ends before. Set before
  // showFirst().
  void afterFirstFrame(std::function<void()> step);
  // The profile follows the program in front of `watch` from now on (the
  // active window's rule, if any, is pushed at once); also what the
  // "Program profiles" dialog lists. Null: no following.
  void followActiveWindow(ActiveWindowWatch* watch);
  static constexpr int kFirstFrameWaitMs = 1000;

  // Back on screen from hidden or minimised, raised and active.
  void restoreWindow();
  // The shutdown sequence: tray icon removed, host-exit report, pointer speed
  // 10, end of the program. Runs once.
  void shutDown();
  // After sleep: the whole configuration again.
  void resume();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // ChangeSink: any thread; one queued repaint however many arrive.
  void settingsChanged() override;
  // The LED preview's ticks: one queued repaint of the preview's rectangle.
  class PreviewRepaint;
  void previewChanged();
  // Hidden or minimised: drops what only painting needs (the decoded
  // pictures, the backing store's pixels); the next paint brings them back.
  void scheduleMemoryRelease();
  void releasePaintMemory();

  bool checkLayout(const LayoutLoadResult& result);
  bool loadMask();
  void reportMissingMacros(const MacroLoad& load);
  void loadMenus();
  // The deferred part of the start-up (afterFirstFrame()).
  void finishStartUp();
  void exportTrayMenu();
  // The macro page's controls and step menu, built on first use.
  MacroPageController& macroPage();
  void showNoMouse();
  std::optional<int> failStartUp(int code);

  QSystemTrayIcon& trayIcon();
  void addTrayIcon();
  void removeTrayIcon();
  void setTrayToolTip(const QString& tip);
  void closeToTray();
  void onTrayActivated(int reason);
  void onMenuCommand(int id);
  TextFont languageFont() const;
  void openFunctionMenu(int32_t slot);
  void closeFunctionMenu();
  // Lets go of every decoded picture but the current page's three.
  void keepPagePictures();

  void runHeaderCommand(const ButtonUp& up);
  void applySettings();
  void importProfile();
  void exportProfile();
  void resetProfiles();
  void switchLanguageTo(Language language);
  void showAbout();
  bool inHeaderBand(int y) const;
  QWidget* noticeParent();  // the window while it is shown
  void information(const QString& text);
  void warning(const QString& text);
  void closeMessageBoxes();

  // The session bus's side of the window (window_companion.cpp).
  friend class WindowCompanion;
  void reportToCompanion();
  WindowCompanion* companion_ = nullptr;

  AppState& state_;
  WindowPorts ports_;
  std::unique_ptr<MouseSession> session_;
  std::unique_ptr<ProfileOwner> owner_;               // every push: apply, reset, resume, bus
  std::unique_ptr<ProgramProfiles> programProfiles_;  // after start-up, with a watch
  std::unique_ptr<PreviewRepaint> previewRepaint_;
  std::unique_ptr<LedPreview> preview_;

  HoverMemory hover_;
  FunctionMenuModel menus_;
  PictureCache pictures_;  // the page on screen's, and an open menu's
  SkinFonts fonts_;
  QRegion shape_;
  QRegion pageRegion_;  // the shape less the macro page's three controls
  int width_ = 0;
  int height_ = 0;

  // Made at its first show: building one opens Qt's session-bus connection
  // to ask for a StatusNotifierItem tray, which the first frame need not wait
  // for.
  QSystemTrayIcon* tray_ = nullptr;
  QString trayToolTip_;
  QMenu* trayContext_ = nullptr;              // the icon's menu: the tray menu's items
  SkinnedMenu* stepMenu_ = nullptr;           // the macro page's step menu, with it
  MacroPageController* macroPage_ = nullptr;  // the macro page's controls, a child; on first use
  SkinnedMenu* trayMenu_ = nullptr;
  QPointer<FunctionMenuPopup> functionMenu_;
  bool startHidden_ = false;
  bool shownOnce_ = false;
  bool firstFramePainted_ = false;
  std::function<void()> afterFirstFrame_;
  bool startUpFinished_ = false;
  bool ended_ = false;

  // Moving the window by hand when the window manager offers no system move.
  bool dragging_ = false;
  QPoint dragOffset_;

  std::atomic<bool> repaintPending_{false};
  std::atomic<bool> previewRepaintPending_{false};
  bool releasePending_ = false;
};

}  // namespace qk5
