#include "gui/window_companion.h"

#include <QEvent>
#include <QTimer>

#include "core/base/trace.h"
#include "core/device/settings_push.h"
#include "core/session/app_state.h"
#include "core/session/profile_owner.h"
#include "gui/macro_page_controller.h"
#include "gui/main_window.h"

namespace qk5 {

WindowCompanion::WindowCompanion(MainWindow& window)
    : window_(window),
      inForce_(window.state_.app.currentProfile),
      userProfile_(window.state_.app.currentProfile),
      dpiLevel_(window.state_.settings.dpiLevel) {
  window_.companion_ = this;
  window_.installEventFilter(this);
  publisher_.update(status());
}

WindowCompanion::~WindowCompanion() {
  window_.removeEventFilter(this);
  window_.companion_ = nullptr;
}

void WindowCompanion::setSignals(CompanionSignals* announcer) {
  publisher_.setSignals(announcer);
}

CompanionStatus WindowCompanion::status() const {
  return CompanionStatus{.profile = inForce_,
                         .userProfile = userProfile_,
                         .dpiLevel = dpiLevel_,
                         .language = window_.state_.app.language,
                         .windowShown = window_.isVisible() && !window_.isMinimized(),
                         .configFile = window_.state_.app.configPath};
}

void WindowCompanion::applyProfile(int32_t profile, std::function<void(CompanionReply)> done) {
  if (window_.ended_) {
    done(CompanionReply::failed(CompanionFault::NoMouse, "qk5mouse is shutting down"));
    return;
  }
  window_.owner_->applyRequested(profile, std::move(done));
  window_.closeFunctionMenu();
  window_.update();
}

void WindowCompanion::pushed(const PushJob& sent, const PushResult& result) {
  inForce_ = sent.target.profile;
  if (result.recorded && *result.recorded) userProfile_ = sent.target.profile;
  dpiLevel_ = window_.state_.settings.dpiLevel;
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
  return std::move(reloaded.reply);
}

CompanionReply WindowCompanion::showWindow() {
  window_.restoreWindow();
  return {};
}

void WindowCompanion::mouseReported() {
  dpiLevel_ = window_.state_.settings.dpiLevel;
  publish();
}

bool WindowCompanion::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:  // after a language switch, among others
      publish();
      break;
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
  publisher_.update(status());
}

void MainWindow::reportToCompanion() {
  if (companion_) companion_->mouseReported();
}

}  // namespace qk5
