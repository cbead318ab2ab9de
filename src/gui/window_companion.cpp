/*
 * Keeps a copy of what the mouse runs and turns it into the status that goes to the publisher and
 * the tray's tooltip. The copy starts from the window's state; pushed() replaces it after a push,
 * mouseReported() refreshes its DPI part, and both end in publish(). Requests from outside are
 * carried out on the window and its owner of the profile in force. The window points back here
 * until the destructor, so it must outlive this object.
 */
#include "gui/window_companion.h"

#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include "core/base/trace.h"
#include "core/config/own_settings.h"
#include "core/device/settings_push.h"
#include "core/session/app_info.h"
#include "core/session/app_state.h"
#include "core/session/profile_owner.h"
#include "gui/macro_page_controller.h"
#include "gui/main_window.h"

namespace qk5 {

// Members are initialized in declaration order: dpiLevel_ has to stay declared before readout_,
// whose initializer reads it.
WindowCompanion::WindowCompanion(MainWindow& window)
    : window_(window),
      inForce_(window.state_.app.currentProfile),
      userProfile_(window.state_.app.currentProfile),
      dpiLevel_(window.state_.settings.dpiLevel),
      readout_(mouseReadout(window.state_.settings, dpiLevel_)) {
  const OwnSettingsRead own = readOwnSettings(ownSettingsPath(window_.state_.app.configPath));
  if (!own.read) trace("window: %s; changes are shown on screen", own.read.message().c_str());
  showChanges_ = own.settings.showChanges;
  window_.companion_ = this;
  window_.installEventFilter(this);
  publish();
}

WindowCompanion::~WindowCompanion() {
  window_.removeEventFilter(this);
  window_.companion_ = nullptr;
}

void WindowCompanion::setSignals(CompanionSignals* announcer) {
  publisher_.setSignals(announcer);
}

// Qt counts a minimized window as visible, so windowShown needs both tests.
CompanionStatus WindowCompanion::status() const {
  CompanionStatus status{.profile = inForce_,
                         .userProfile = userProfile_,
                         .program = program_,
                         .dpiLevel = dpiLevel_,
                         .language = window_.state_.app.language,
                         .windowShown = window_.isVisible() && !window_.isMinimized(),
                         .showChanges = showChanges_,
                         .configFile = window_.state_.app.configPath};
  setReadout(status, readout_);
  return status;
}

CompanionReply WindowCompanion::setShowChanges(bool on) {
  // The file comes first: when saving fails, the flag in force stays as it was and nothing is
  // published.
  if (const Result saved = saveShowChanges(ownSettingsPath(window_.state_.app.configPath), on);
      !saved)
    return CompanionReply::failed(CompanionFault::File, saved.message());
  showChanges_ = on;
  publish();
  return {};
}

void WindowCompanion::applyProfile(int32_t profile, std::function<void(CompanionReply)> done) {
  if (window_.ended_) {
    // Answered on the spot, as no push follows; past this branch the callback belongs to the owner
    // and must not be called here.
    done(CompanionReply::failed(CompanionFault::NoMouse, "qk5mouse is shutting down"));
    return;
  }
  window_.owner_->applyRequested(profile, std::move(done));
  window_.closeFunctionMenu();
  window_.update();
}

void WindowCompanion::pushed(const PushJob& sent, const PushResult& result) {
  inForce_ = sent.target.profile;
  // The user's own profile moves only when the push was recorded successfully. With user profile
  // 1, a rule's unrecorded push of profile 3 gives inForce_ 3 and leaves userProfile_ at 1.
  if (result.recorded && *result.recorded) userProfile_ = sent.target.profile;
  program_ = sent.program;
  dpiLevel_ = window_.state_.settings.dpiLevel;
  readout_ = mouseReadout(window_.state_.settings, dpiLevel_);
  publish();
}

CompanionReply WindowCompanion::reload() {
  if (window_.ended_)
    return CompanionReply::failed(CompanionFault::File, "qk5mouse is shutting down");
  CompanionReload reloaded = window_.owner_->reload();
  window_.closeFunctionMenu();
  window_.macroPage_->macrosReloaded();
  window_.update();
  if (!reloaded.reply)
    trace("window: reload at another program's request: %s", reloaded.reply.message().c_str());
  // A member of a local is not moved implicitly on return, hence the explicit move.
  return std::move(reloaded.reply);
}

CompanionReply WindowCompanion::showWindow() {
  window_.restoreWindow();
  return {};
}

void WindowCompanion::mouseReported() {
  dpiLevel_ = window_.state_.settings.dpiLevel;
  readout_ = mouseReadout(window_.state_.settings, dpiLevel_);
  publish();
}

bool WindowCompanion::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:  // after a language switch, among others
      publish();
      break;
    // A filter runs before the window handles the event, so the status is read from the event loop
    // afterwards. With `this` as the timer's context, a pending call is dropped if the companion
    // is destroyed first.
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      // Once the change has run its course.
      QTimer::singleShot(0, this, [this] { publish(); });
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void WindowCompanion::publish() {
  const CompanionStatus now = status();
  publisher_.update(now);
  // The tray icon names what the mouse runs.
  window_.setTrayToolTip(QString::fromStdString(trayToolTip(windowTitle(), now)));
}

void MainWindow::reportToCompanion() {
  if (companion_) companion_->mouseReported();
}

}  // namespace qk5
