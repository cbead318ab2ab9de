/*
 * Builds the link, the reports, the listener and the player around one application state and one
 * set of play requests, and starts and stops them in order. Settings and macros are read into that
 * shared state, which the listener, the player and a direct push use.
 */
#include "core/session/mouse_session.h"

#include <thread>

#include "core/base/trace.h"
#include "core/config/profile.h"
#include "core/session/app_state.h"

namespace qk5 {

// The bus must not be null, as it is dereferenced here. A null clock gives the listener the steady
// clock, while the player receives the pointer unchanged.
MouseSession::MouseSession(AppState& state, MouseSessionPorts ports)
    : state_(state),
      ports_(ports),
      link_(*ports.bus),
      reports_(link_),
      listener_(link_, requests_, state.settings, state.macros,
                ports.clock ? *ports.clock : steadyClock(), ports.priority),
      player_(reports_, requests_, state.settings, state.macros, state.app,
              PlayerPorts{ports.pointer, ports.launcher, ports.clock, ports.priority, ports.sink}) {
  link_.setRemovalHandler([this] { removed(); });
  // Without change notifications a read that finds the node gone is the
  // sign of removal.
  listener_.setGoneHandler([this] { removed(); });
}

void MouseSession::startThreads() {
  // Cleared before either thread runs, so that a flag set by a running thread is not wiped.
  requests_.playing = false;
  requests_.stopRequest = false;
  listener_.start();
  player_.start();
}

SettingsLoad MouseSession::loadSettings(const std::filesystem::path& configFile,
                                        std::optional<int> profile) {
  return loadSettingsFromConfig(state_.app, state_.settings, configFile, profile);
}

MacroLoad MouseSession::loadMacros() {
  MacroLoad load;
  load.userPath = userMacroPath(state_.app);
  load.user = readUserMacros(load.userPath, state_.macros);
  load.constPath = constMacroPath(state_.app);
  load.constant = readConstMacros(load.constPath, state_.macros);
  return load;
}

bool MouseSession::connect() {
  return link_.enumerate();
}

void MouseSession::pushAfterConnect() {
  std::this_thread::sleep_for(kFirstPushDelay);
  push();
}

PushResult MouseSession::push(PushPolicy policy) {
  const std::lock_guard lock(pushMutex_);
  return pushSettings(reports_, state_.settings, state_.app, ports_.system, ports_.sink, policy);
}

PushResult MouseSession::push(PushJob& job) {
  // The same mutex as the other push, so a job and a direct push cannot mix their reports. Only
  // the job's copies are used, leaving the owner free to change the state meanwhile.
  const std::lock_guard lock(pushMutex_);
  return pushSettings(reports_, job.settings, job.target, ports_.system, ports_.sink, job.policy);
}

void MouseSession::setRemovalHandler(std::function<void()> handler) {
  removalHandler_ = std::move(handler);
}

void MouseSession::removed() {
  trace("session: the mouse is gone");
  // exchange returns the old value: the first report gets false and goes on, later ones get true
  // and stop here, even when two threads report at once.
  if (removalReported_.exchange(true)) return;
  if (removalHandler_) removalHandler_();
}

void MouseSession::shutdown(const ShutdownHooks& hooks) {
  if (shutDown_) return;
  shutDown_ = true;
  player_.stop();
  runShutdownSequence(reports_, ports_.system, hooks);
  // The listener reads through the link, so it stops before the link closes.
  listener_.stop();
  link_.close();
}

}  // namespace qk5
