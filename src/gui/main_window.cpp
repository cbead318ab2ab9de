#include "gui/main_window.h"

#include <malloc.h>

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>

#include "core/base/exit_code.h"
#include "core/base/trace.h"
#include "core/config/app_profiles.h"
#include "core/config/app_settings.h"
#include "core/config/data_folder.h"
#include "core/config/profile.h"
#include "core/device/settings_push.h"
#include "core/session/app_info.h"
#include "core/session/app_state.h"
#include "core/session/commands.h"
#include "core/session/profile_owner.h"
#include "core/skin/skin_elements.h"
#include "core/skin/skin_layout.h"
#include "core/skin/skin_pictures.h"
#include "core/view/led_preview.h"
#include "core/view/main_dispatch.h"
#include "core/view/menu_resource.h"
#include "core/view/page_composer.h"
#include "gui/function_menu_popup.h"
#include "gui/left_button_warning.h"
#include "gui/macro_page_controller.h"
#include "gui/mask_file.h"
#include "gui/notice.h"
#include "gui/program_profiles.h"
#include "gui/skinned_menu.h"
#include "gui/window_companion.h"

namespace qk5 {

namespace {

constexpr const char* kAboutItem = "&About ORV_ZIviru...";

QString title() {
  return QString::fromUtf8(windowTitle());
}

}  // namespace

// The preview worker's repaint requests: only the preview changes between
// two of its ticks (a level change arrives through the session's report).
class MainWindow::PreviewRepaint : public ChangeSink {
 public:
  explicit PreviewRepaint(MainWindow& window) : window_(window) {}
  void settingsChanged() override { window_.previewChanged(); }

 private:
  MainWindow& window_;
};

MainWindow::MainWindow(AppState& state, WindowPorts ports, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      state_(state),
      ports_(std::move(ports)) {
  setWindowTitle(title());
  setMouseTracking(true);
  // Decoded pictures (a page's are 1.9 MB each) get pages of their own,
  // which go back to the system the moment a page change lets go of them;
  // glibc would otherwise raise this threshold after the first such free
  // and keep later pictures in a heap that does not shrink.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Every pixel comes from the page picture: no background to clear first.
  setAttribute(Qt::WA_OpaquePaintEvent);

  session_ = std::make_unique<MouseSession>(state_, MouseSessionPorts{.bus = ports_.bus,
                                                                      .system = ports_.system,
                                                                      .pointer = ports_.pointer,
                                                                      .launcher = ports_.launcher,
                                                                      .priority = ports_.priority,
                                                                      .sink = this});
  // The removal arrives on this thread (bus dispatch) or on the listener
  // thread; the shutdown always runs here.
  session_->setRemovalHandler([this] {
    QMetaObject::invokeMethod(
        this, [this] { shutDown(); }, Qt::QueuedConnection);
  });
  // This thread owns the profile in force: pushes run on the owner's worker
  // and report back here. The push tells the sink (this window) itself when
  // it is done.
  owner_ = std::make_unique<ProfileOwner>(state_, *session_, [this](std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
  });
  owner_->onPushed = [this](const PushJob& sent, const PushResult& result) {
    if (companion_) companion_->pushed(sent, result);
  };
  owner_->onUserApplied = [this](int32_t profile) {
    if (programProfiles_) programProfiles_->userApplied(profile);
  };
  previewRepaint_ = std::make_unique<PreviewRepaint>(*this);
  preview_ = std::make_unique<LedPreview>(state_.page, state_.settings, *previewRepaint_);

  trayMenu_ = new SkinnedMenu(this);
  connect(trayMenu_, &SkinnedMenu::commandChosen, this, [this](int id) { onMenuCommand(id); });

  trayToolTip_ = title();
}

MainWindow::~MainWindow() {
  // The workers go before the window they report to.
  preview_.reset();
  programProfiles_.reset();
  owner_.reset();
  session_.reset();
}

// --- start-up -------------------------------------------------------------

std::optional<int> MainWindow::startUp() {
  session_->startThreads();
  traceStartUp("threads started");
  const ProgramFolderState folders = resolveProgramFolder();
  if (!folders.moveMessage.empty()) {
    std::fprintf(stderr, "qk5mouse: %s\n", folders.moveMessage.c_str());
    information(QString::fromStdString(folders.moveMessage));
  }
  if (!folders.problem.empty())
    std::fprintf(stderr, "qk5mouse: %s; changes to the settings may not be saved.\n",
                 folders.problem.c_str());
  const SettingsLoad loaded = session_->loadSettings(folders.folder / kConfigFileName);
  if (!loaded) {
    warning(QString::fromStdString(loaded.message()) +
            QStringLiteral(".\nNothing was sent to the mouse."));
    return failStartUp(kFileProblem);
  }
  traceStartUp("settings loaded");
  if (loaded.missingCurrent)
    information(QString::fromStdString(missingCurrentNotice(loaded, state_.app.configPath)) +
                QStringLiteral("."));
  if (ended_) return kOk;
  setWindowTitle(title());
  const auto& skins = state_.app.skinsFolder;
  const Language language = state_.app.language;
  pictures_.setFolder(skins);

  if (!checkLayout(loadMainLayout(state_.layout, skins, language)) ||
      !checkLayout(loadColorLayout(state_.layout, skins, language)) ||
      !checkLayout(loadAdvancedLayout(state_.layout, skins, language)) ||
      !checkLayout(loadWarningLayout(state_.layout, skins, language)))
    return failStartUp(kFileProblem);
  if (ended_) return kOk;
  traceStartUp("layouts loaded");

  fonts_ = makeSkinFonts();
  // Exit 1 like every other start that cannot go on.
  if (!loadMask()) return failStartUp(kUsage);
  traceStartUp("window shape");
  keepPagePictures();
  traceStartUp("page pictures");

  reportMissingMacros(session_->loadMacros());
  if (ended_) return kOk;
  traceStartUp("macros loaded");

  if (!session_->connect()) {
    showNoMouse();
    return failStartUp(kNoMouse);
  }
  traceStartUp("mouse connected");
  // The mouse gets the settings shown while the window comes up: the push
  // runs on the owner's worker, and whatever reaches the mouse later (an
  // apply, a switch, the shutdown) waits for it there.
  // (The worker traces how long it took.)
  owner_->pushAfterConnect(std::chrono::steady_clock::now(), [](const PushResult& result) {
    trace("window: first push done (%d of %d reports taken)", result.sent, kPushReportCount);
  });
  traceStartUp("first push asked");
  if (ended_) return kOk;
  return std::nullopt;
}

void MainWindow::afterFirstFrame(std::function<void()> step) {
  afterFirstFrame_ = std::move(step);
}

void MainWindow::finishStartUp() {
  if (startUpFinished_ || ended_) return;
  startUpFinished_ = true;
  traceStartUp("after the first frame");
  // The tray icon comes with the window's first frame; a start with -HIDE
  // (what the icon is for then) added it before the window showed.
  if (!tray_ || !tray_->isVisible()) {
    addTrayIcon();
    traceStartUp("tray icon");
  }
  exportTrayMenu();
  traceStartUp("tray menu exported");
  macroPage();
  traceStartUp("macro page");
  // The program's part last: a bus call may use any of the above.
  if (afterFirstFrame_) afterFirstFrame_();
  traceStartUp("start-up finished");
}

void MainWindow::followActiveWindow(ActiveWindowWatch* watch) {
  ports_.activeWindow = watch;
  if (!watch || ended_ || programProfiles_) return;
  programProfiles_ = std::make_unique<ProgramProfiles>(state_, *owner_, *watch, this);
}

void MainWindow::exportTrayMenu() {
  // The icon's menu: Qt pops it up on an XEmbed tray; a StatusNotifierItem
  // tray (KDE Plasma, GNOME's AppIndicator) draws it itself from what Qt
  // exports over D-Bus. Qt keeps a plain pointer to the exported menu, so
  // this one lives as long as the icon (created after it, it goes after it)
  // and is filled again, not replaced, when the language changes.
  if (trayContext_) return;
  trayContext_ = new QMenu(this);
  loadMenus();
  trayIcon().setContextMenu(trayContext_);
}

MacroPageController& MainWindow::macroPage() {
  if (!macroPage_) {
    stepMenu_ = new SkinnedMenu(this);
    macroPage_ = new MacroPageController(*this, state_, *stepMenu_, fonts_);
    const Language language = state_.app.language;
    if (!stepMenu_->loadMenu(stepMenuNumber(language), languageFont()))
      trace("window: step menu %d not loaded", stepMenuNumber(language));
    macroPage_->macrosLoaded();
  }
  return *macroPage_;
}

std::optional<int> MainWindow::failStartUp(int code) {
  shutDown();
  return code;
}

bool MainWindow::checkLayout(const LayoutLoadResult& result) {
  for (int i = 0; i < result.malformed; ++i) information(toQString(kLayoutValueErrorMessage));
  if (result.loaded()) return true;
  if (result.status == LayoutLoad::FileUnreadable) {
    warning(QString::fromStdString(result.problem) + QStringLiteral("."));
    return false;
  }
  std::fprintf(stderr,
               "qk5mouse: a skin layout file is missing in %s ('qk5ctl layout check' lists "
               "what is wrong).\n",
               state_.app.skinsFolder.c_str());
  information(toQString(kLayoutFileMissingMessage));
  return false;
}

// A missing or unreadable mask, or one that keeps no pixel (all light: a
// window of nothing, which could not be clicked or closed), refuses the start
// with a message naming the file, exit code 1.
bool MainWindow::loadMask() {
  const std::filesystem::path file = state_.app.skinsFolder / kMaskPicture;
  const MaskFile mask = readMaskFile(file);
  QString problem;
  if (mask.status == MaskFile::Status::Missing)
    problem = QStringLiteral("The window shape %1 does not exist.").arg(fromPath(file));
  else if (mask.status == MaskFile::Status::Unreadable)
    problem =
        QStringLiteral("The window shape %1 cannot be read as a picture.").arg(fromPath(file));
  else if (mask.region.isEmpty())
    problem = QStringLiteral(
                  "The window shape %1 leaves nothing of the window (every pixel "
                  "is light).")
                  .arg(fromPath(file));
  if (!problem.isEmpty()) {
    std::fprintf(stderr, "qk5mouse: %s\n", qPrintable(problem));
    QMessageBox::critical(nullptr, programName(), problem);
    return false;
  }
  shape_ = mask.region;
  width_ = mask.size.width();
  height_ = mask.size.height();
  // The macro page's name field, step list and macro list are not painted
  // over when a page change repaints through this region.
  pageRegion_ = shape_;
  for (MacroControlPlace place : {kMacroNamePlace, kStepListPlace, kMacroListPlace})
    pageRegion_ -= toQRect(state_.layout.macroControlPlaces[place].rect);
  setFixedSize(width_, height_);
  setMask(shape_);
  return true;
}

void MainWindow::reportMissingMacros(const MacroLoad& load) {
  if (!load.user.existed) trace("window: no user macro file %s", load.userPath.c_str());
  if (!load.constant.existed) trace("window: no constant macro file %s", load.constPath.c_str());
  reportMacroRead(noticeParent(), load.user);
  reportMacroRead(noticeParent(), load.constant);
}

void MainWindow::loadMenus() {
  const Language language = state_.app.language;
  if (stepMenu_ && !stepMenu_->loadMenu(stepMenuNumber(language), languageFont()))
    trace("window: step menu %d not loaded", stepMenuNumber(language));
  if (!trayContext_) return;  // the tray menu is not exported yet
  if (!trayMenu_->loadMenu(trayMenuNumber(language), languageFont()))
    trace("window: tray menu %d not loaded", trayMenuNumber(language));
  trayContext_->clear();
  if (QMenu* items = trayMenu_->popupMenu()) {
    trayContext_->setStyle(items->style());
    trayContext_->addActions(items->actions());
  }
}

TextFont MainWindow::languageFont() const {
  return fontOf(state_.app.language);
}

void MainWindow::showNoMouse() {
  const NoMouseText report = ports_.describeNoMouse(session_->link(), state_.app.language);
  QStringList lines;
  for (const std::string& m : report.messages) {
    std::fprintf(stderr, "qk5mouse: %s\n", m.c_str());
    lines << QString::fromStdString(m);
  }
  if (!report.detail.empty()) std::fprintf(stderr, "qk5mouse: %s\n", report.detail.c_str());
  QMessageBox::information(nullptr, programName(), lines.join(QStringLiteral("\n\n")));
}

void MainWindow::showFirst(bool startHidden) {
  startHidden_ = startHidden;
  // Centred on the screen, as a dialog starts.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width_ / 2, height_ / 2));
  show();
  // A window that is not painted (never exposed) still gets the rest.
  QTimer::singleShot(kFirstFrameWaitMs, this, [this] { finishStartUp(); });
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The start-hidden switch only adds the tray icon (again) at the first
  // show; the window itself is shown.
  if (!shownOnce_) {
    shownOnce_ = true;
    if (startHidden_) {
      startHidden_ = false;
      addTrayIcon();
      traceStartUp("tray icon");
    }
  }
}

// --- life -----------------------------------------------------------------

void MainWindow::restoreWindow() {
  if (ended_) return;
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void MainWindow::shutDown() {
  if (ended_) return;
  ended_ = true;
  if (macroPage_) macroPage_->stopRecording();  // never leaves the keyboard captured
  trace("window: shutting down");
  preview_->stop();
  if (programProfiles_) programProfiles_->stop();
  owner_->stop();
  closeFunctionMenu();
  session_->shutdown(ShutdownHooks{.removeTrayIcon = [this] { removeTrayIcon(); },
                                   .endProgram =
                                       [this] {
                                         hide();
                                         closeMessageBoxes();
                                         QCoreApplication::quit();
                                       }});
}

void MainWindow::resume() {
  if (ended_) return;
  trace("window: resumed from sleep; pushing");
  owner_->resume(programProfiles_ ? programProfiles_->ruleInForce() : std::nullopt);
}

void MainWindow::settingsChanged() {
  if (repaintPending_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        repaintPending_ = false;
        reportToCompanion();
        update();
      },
      Qt::QueuedConnection);
}

void MainWindow::previewChanged() {
  if (previewRepaintPending_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        previewRepaintPending_ = false;
        if (state_.page.currentPage != kColorPage) return;
        const SkinElement& e = state_.layout.colorElements[elements::color::kPreview];
        update(QRect(e.x, e.y, e.width, e.height));
      },
      Qt::QueuedConnection);
}

void MainWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  scheduleMemoryRelease();
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized()) scheduleMemoryRelease();
}

void MainWindow::scheduleMemoryRelease() {
  // After the hide has run its course, not inside it.
  if (releasePending_) return;
  releasePending_ = true;
  QTimer::singleShot(0, this, [this] {
    releasePending_ = false;
    releasePaintMemory();
  });
}

void MainWindow::releasePaintMemory() {
  if (ended_ || (isVisible() && !isMinimized())) return;  // shown again meanwhile
  pictures_.clear();
  // Qt keeps a hidden window's backing store at full size; the next paint
  // finds the size wrong and repaints the whole window into a new one.
  if (QBackingStore* store = backingStore()) store->resize(QSize(1, 1));
  // Hands the freed pictures' pages back to the system.
  malloc_trim(0);
  trace("window: hidden; painting memory released");
}

QSystemTrayIcon& MainWindow::trayIcon() {
  if (!tray_) {
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(trayToolTip_);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { onTrayActivated(reason); });
  }
  return *tray_;
}

void MainWindow::addTrayIcon() {
  // Also without a tray yet (a login item starts before the panel): Qt docks
  // the icon once a tray comes up.
  trayIcon().show();
}

void MainWindow::removeTrayIcon() {
  if (tray_) tray_->hide();
}

// Set only when it changed: a StatusNotifierItem tray hears of every change
// over the bus.
void MainWindow::setTrayToolTip(const QString& tip) {
  if (tip == trayToolTip_) return;
  trayToolTip_ = tip;
  if (tray_) tray_->setToolTip(tip);
}

void MainWindow::closeToTray() {
  // Without a notification area the window stays reachable minimised.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    showMinimized();
    return;
  }
  hide();
  addTrayIcon();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (!ended_) closeToTray();
}

void MainWindow::onTrayActivated(int reason) {
  // A StatusNotifierItem tray reports a left click as Trigger, never as
  // DoubleClick; an XEmbed tray reports both. The menu pops up by itself.
  if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) restoreWindow();
}

void MainWindow::onMenuCommand(int id) {
  const std::optional<MenuCommand> command = menuCommandOf(id);
  if (command == MenuCommand::ShowWindow) {
    restoreWindow();
  } else if (command == MenuCommand::ExitDriver) {
    shutDown();
  }
}

// --- painting and the pointer ---------------------------------------------

void MainWindow::openFunctionMenu(int32_t slot) {
  closeFunctionMenu();
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  const ScreenPoint position =
      functionMenuPosition(state_.layout, slot, ScreenPoint{origin.x(), origin.y()});
  if (needsLeftButtonWarning(state_.settings, slot)) {
    LeftButtonWarning warning(state_.layout, pictures_, fonts_, languageFont(), this);
    if (warning.ask(position) != kWarningConfirm) return;
  }
  functionMenu_ = new FunctionMenuPopup(
      FunctionMenuContext{state_, menus_, pictures_, fonts_, languageFont()}, this);
  connect(functionMenu_, &FunctionMenuPopup::assigned, this, [this] { update(); });
  functionMenu_->open(slot, position);
}

void MainWindow::closeFunctionMenu() {
  if (!functionMenu_) return;
  functionMenu_->dismiss();
  functionMenu_ = nullptr;
  keepPagePictures();  // the menu's and the warning's pictures go
}

void MainWindow::keepPagePictures() {
  const uint8_t current = state_.page.currentPage;
  const PagePictures page = pagePictures(current);
  pictures_.retainOnly({page.normal, page.over, page.down});
  // The page copies only its elements from the other pictures.
  std::vector<QRect> areas;
  for (const Rect& r : pageElementAreas(state_.layout, current)) areas.push_back(toQRect(r));
  pictures_.keepOnlyAreas({page.over, page.down, kPreviewGrayPicture, kPreviewBluePicture}, areas);
}

void MainWindow::paintEvent(QPaintEvent* /*event*/) {
  // A submenu choice closes the menu at the next paint of this window.
  if (menus_.takeCloseMenuOnPaint()) closeFunctionMenu();
  if (width_ <= 0 || height_ <= 0) return;
  // Straight into the backing store, which keeps the last frame: Qt clips
  // the painter to the asked-for region (never over the macro page's
  // controls), and no second full-size image is held.
  // The macro page comes after the first frame or with the advanced page,
  // whichever is first; the other pages show nothing of it.
  const PageView view =
      pageView(state_, width_, height_, macroPage_ ? macroPage_->view() : MacroPageView{});
  QPainter painter(this);
  paintDrawList(painter, composePage(view, state_.layout), pictures_, fonts_);
  if (!firstFramePainted_) {
    firstFramePainted_ = true;
    traceStartUp("first frame painted");
    // Once this frame has gone to the screen.
    QTimer::singleShot(0, this, [this] { finishStartUp(); });
  }
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    move(event->globalPosition().toPoint() - dragOffset_);
    return;
  }
  const QPoint p = event->position().toPoint();
  switch (onMouseMove(state_.page, hover_, state_.layout, p.x(), p.y())) {
    case Repaint::None:
      break;
    case Repaint::Window:
      update();
      break;
    case Repaint::PageRegion:
      update(pageRegion_);
      break;
  }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPoint p = event->position().toPoint();
  const ButtonDown down = onMainButtonDown(state_, menus_, p.x(), p.y());
  if (down.closeFunctionMenu) closeFunctionMenu();
  switch (down.action) {
    case ButtonDown::Action::PageChanged:
      keepPagePictures();
      macroPage().setShown(state_.page.currentPage == kAdvancedPage);
      if (state_.page.currentPage == kColorPage) preview_->start();
      break;
    case ButtonDown::Action::OpenFunctionMenu:
      // The pressed look first, then the (possibly modal) windows.
      repaint();
      openFunctionMenu(down.slot);
      break;
    case ButtonDown::Action::MacroCommand:
      macroPage().runCommand(down.macroCommand);
      break;
    case ButtonDown::Action::DragWindow:
      if (!windowHandle() || !windowHandle()->startSystemMove()) {
        // No window manager to move it: follow the pointer until release.
        dragging_ = true;
        dragOffset_ = event->globalPosition().toPoint() - pos();
      }
      break;
    case ButtonDown::Action::None:
      break;
  }
  if (down.repaint || down.action == ButtonDown::Action::PageChanged) update();
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  dragging_ = false;
  const ButtonUp up = onMainButtonUp(state_);
  update();
  runHeaderCommand(up);
}

bool MainWindow::inHeaderBand(int y) const {
  int top = INT32_MAX, bottom = INT32_MIN;
  for (int i = 0; i <= kMainHoverLastElsewhere; ++i) {
    const SkinElement& e = state_.layout.mainElements[static_cast<std::size_t>(i)];
    if (e.width <= 0 || e.height <= 0) continue;
    top = std::min(top, e.y);
    bottom = std::max(bottom, e.y + e.height);
  }
  return top <= y && y < bottom;
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  const QPoint p = event->pos();
  const PageState& page = state_.page;
  int32_t pageHover = kNoElement;
  if (page.currentPage == kAdvancedPage) pageHover = page.advancedHover;
  if (page.currentPage == kColorPage) pageHover = page.colorHover;
  if (!inHeaderBand(p.y()) || page.mainHover != kNoElement || pageHover != kNoElement) return;
  QMenu menu(this);
  menu.addAction(QString::fromUtf8(kAboutItem), this, [this] { showAbout(); });
  menu.addAction(QStringLiteral("&Program profiles…"), this, [this] {
    ProgramProfilesDialog(appProfilesPath(state_.app.folder), ports_.activeWindow, this).exec();
  });
  if (WindowCompanion* companion = companion_) {
    QAction* show = menu.addAction(state_.app.language == Language::Chinese
                                       ? QStringLiteral("在屏幕上显示更改(&S)")
                                       : QStringLiteral("&Show changes on screen"));
    show->setCheckable(true);
    show->setChecked(companion->status().showChanges);
    connect(show, &QAction::toggled, this, [this](bool on) {
      WindowCompanion* companion = companion_;
      if (!companion) return;
      if (const CompanionReply set = companion->setShowChanges(on); !set)
        warning(QStringLiteral("The choice could not be saved: %1.")
                    .arg(QString::fromStdString(set.message())));
    });
  }
  // Without a notification area the tray menu's commands live here.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    if (QMenu* tray = trayMenu_->popupMenu()) {
      menu.addSeparator();
      menu.addActions(tray->actions());
    }
  }
  menu.exec(event->globalPos());
}

void MainWindow::showAbout() {
  const AppSettings& app = state_.app;
  // An installed program keeps each user's files in a folder of their own
  // and reads the skins from the shipped files: name the program's folder too.
  const QString programFiles = QCoreApplication::applicationDirPath();
  const QString shipped = programFiles == fromPath(app.folder)
                              ? QString()
                              : QStringLiteral("<br>Program: %1").arg(programFiles.toHtmlEscaped());
  QMessageBox::about(
      this, QStringLiteral("About %1").arg(programName()),
      QStringLiteral("<b>%1</b> %2<br>qk5mouse: the configuration utility and tray companion "
                     "for the QK5 gaming mouse.<br><br>"
                     "Program folder: %3<br>Settings: %4<br>Skins: %5%6")
          .arg(programName().toHtmlEscaped(), QString::fromUtf8(applicationVersion()),
               fromPath(app.folder).toHtmlEscaped(), fromPath(app.configPath).toHtmlEscaped(),
               fromPath(app.skinsFolder).toHtmlEscaped(), shipped));
}

// --- header commands --------------------------------------------------------

void MainWindow::runHeaderCommand(const ButtonUp& up) {
  switch (up.command) {
    case HeaderCommand::None:
      return;
    case HeaderCommand::Save:
      if (const Result saved = saveProfileCommand(state_); !saved)
        warning(QStringLiteral("The profile could not be saved: %1.")
                    .arg(QString::fromStdString(saved.message())));
      break;
    case HeaderCommand::Hide:
      if (programProfiles_ && programProfiles_->hideUnderRule()) {
        // a program's profile runs: Config6 is the user's, not what runs
      } else if (!hideCommand(state_))
        trace("window: hide could not record the DPI level in %s", state_.app.configPath.c_str());
      closeToTray();
      break;
    case HeaderCommand::Apply:
      applySettings();
      break;
    case HeaderCommand::Profile:
      if (const Result read = selectProfileCommand(state_, up.profile); !read)
        warning(QString::fromStdString(read.message()) + QStringLiteral("."));
      break;
    case HeaderCommand::Minimise:
      showMinimized();
      break;
    case HeaderCommand::Close:
      closeToTray();
      break;
    case HeaderCommand::Import:
      importProfile();
      break;
    case HeaderCommand::Export:
      exportProfile();
      break;
    case HeaderCommand::Reset:
      resetProfiles();
      break;
    case HeaderCommand::Chinese:
      switchLanguageTo(Language::Chinese);
      break;
    case HeaderCommand::English:
      switchLanguageTo(Language::English);
      break;
  }
  update();
}

void MainWindow::applySettings() {
  // The push runs on the worker thread (tens of milliseconds with GNOME's
  // settings tool); its change report repaints the window.
  QElapsedTimer timer;
  timer.start();
  owner_->applyShown();
  trace("window: apply handled in %lld ms", static_cast<long long>(timer.elapsed()));
}

void MainWindow::importProfile() {
  const QString file = QFileDialog::getOpenFileName(this, QString(), fromPath(state_.app.folder),
                                                    QStringLiteral("All Files(*.ini) (*.ini)"),
                                                    nullptr, QFileDialog::ReadOnly);
  if (file.isEmpty()) return;
  // A file without an exported profile would read as a profile of zeros (no
  // left button): refused, nothing changes. Values out of range load as the
  // settings model keeps them, as they always did.
  const CheckedImport checked = importCheckedProfileCommand(state_, toPath(file));
  Result read = checked.file;
  if (read && !checked.badValues.empty()) read = importProfileCommand(state_, toPath(file));
  if (!read)
    warning(QStringLiteral("The profile could not be imported: %1.")
                .arg(QString::fromStdString(read.message())));
}

void MainWindow::exportProfile() {
  QFileDialog dialog(this, QString(), fromPath(state_.app.folder),
                     QStringLiteral("All Files(*.ini) (*.ini)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("ini"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString file = dialog.selectedFiles().constFirst();
  if (const Result saved = exportProfileCommand(state_, toPath(file)); !saved)
    warning(QStringLiteral("The profile could not be exported: %1.")
                .arg(QString::fromStdString(saved.message())));
}

void MainWindow::resetProfiles() {
  const ResetResult result = resetCommand(state_);
  if (!result.profiles) {
    warning(QStringLiteral("Nothing was reset: %1.")
                .arg(QString::fromStdString(result.profiles.message())));
    return;
  }
  // The profiles were reset; say why the macros were not, and which file
  // still holds the user's.
  const QString notice = QString::fromStdString(resetMacrosNotice(result));
  if (!result.macros.existed)
    information(toQString(kMacroFileMissingMessage) + QStringLiteral("\n") + notice);
  else if (!notice.isEmpty())
    warning(notice);
  if (macroPage_) macroPage_->macrosReloaded();
  applySettings();
}

void MainWindow::switchLanguageTo(Language language) {
  const LanguageSwitchResult result = switchLanguage(state_, language);
  if (!checkLayout(result.layouts)) {
    shutDown();
    return;
  }
  if (!result.languageSaved)
    warning(QStringLiteral("The language could not be saved: %1.\n"
                           "The next start will use the previous language; make the file "
                           "writable and choose the language again.")
                .arg(QString::fromStdString(result.languageSaved.message())));
  reportMacroRead(noticeParent(), result.macros);
  loadMenus();
  keepPagePictures();  // the layouts of the language place the elements
  if (macroPage_) macroPage_->macrosReloaded();
  setWindowTitle(title());
  update();
}

QWidget* MainWindow::noticeParent() {
  return isVisible() ? this : nullptr;
}

// After the shutdown nothing more is said: a box would keep the program
// running until someone closes it.
void MainWindow::information(const QString& text) {
  if (!ended_) showInformation(noticeParent(), text);
}

void MainWindow::warning(const QString& text) {
  if (!ended_) showWarning(noticeParent(), text);
}

// A message box open when the program ends (a signal during the start-up's
// notice) runs an event loop of its own that quitting the application does
// not end: it is closed as its Close button would.
void MainWindow::closeMessageBoxes() {
  for (int i = 0; i < 8; ++i) {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box) return;
    box->reject();
  }
}

}  // namespace qk5
