/*
 * Follows the compositor's toplevels over a Wayland connection of its own and tells a handler when
 * the activated one changes. open connects, binds the toplevel manager and waits for the first
 * descriptions. After that, dispatch reads the socket and runs the Listeners callbacks, which
 * update toplevels_; current picks the activated entry from that list, and reportIfChanged
 * compares it with reported_. active and openPrograms dispatch first, so they take in waiting
 * events before they answer.
 */
#include "platform/wlr_active_window.h"

#include <wayland-client.h>
// Generated into the build tree from protocols/ by wayland-scanner.
#include <wlr-foreign-toplevel-management-unstable-v1-client-protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/base/trace.h"

namespace qk5 {

namespace {
// The protocol's version 3 adds only the parent event; 1 has all this needs.
constexpr uint32_t kManagerVersion = 3;
// zwlr_foreign_toplevel_handle_v1.state's "activated".
constexpr uint32_t kActivated = 2;
}  // namespace

// The protocol's callbacks: each keeps the toplevel's description pending
// until "done", as the protocol asks, then the watch looks for a change.
struct WlrActiveWindowWatch::Listeners {
  // `data` is the watch for the registry and manager listeners; the handle listener is registered
  // with a Toplevel instead and goes through of().
  static WlrActiveWindowWatch& watch(void* data) {
    return *static_cast<WlrActiveWindowWatch*>(data);
  }

  static void global(void* data, wl_registry*, uint32_t name, const char* interface,
                     uint32_t version) {
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0) return;
    watch(data).managerName_ = name;
    // Binding above the offered version is a protocol error, and above 3 is more than the
    // listeners here cover: an offer of 1 gives 1, an offer of 5 gives 3.
    watch(data).managerVersion_ = std::min(version, kManagerVersion);
  }
  static void globalRemove(void* data, wl_registry*, uint32_t name) {
    if (name == watch(data).managerName_) trace("active window: the toplevel manager went away");
  }
  static constexpr wl_registry_listener registry{global, globalRemove};

  static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                       zwlr_foreign_toplevel_handle_v1* handle) {
    auto t = std::make_unique<Toplevel>();
    t->handle = handle;
    // The listener keeps a raw pointer to the Toplevel. The vector holds unique_ptrs, so the
    // object stays put when toplevels_ grows or other entries are erased.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, t.get());
    watch(data).toplevels_.push_back(std::move(t));
  }
  static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    trace("active window: the compositor stopped the toplevel list");
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    // Cleared so the destructor does not destroy the manager a second time.
    watch(data).manager_ = nullptr;
  }
  static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener{toplevel, finished};

  static Toplevel& of(void* data) { return *static_cast<Toplevel*>(data); }
  static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
  static void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* id) {
    of(data).pendingAppId = id ? id : "";
  }
  static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    // Each event carries the full set of states, so a missing 2 means no longer activated: {0, 2}
    // gives true, {0} or an empty array gives false.
    bool activated = false;
    const auto* values = static_cast<const uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
      if (values[i] == kActivated) activated = true;
    of(data).pendingActivated = activated;
  }
  static void done(void* data, zwlr_foreign_toplevel_handle_v1*) {
    Toplevel& t = of(data);
    // Copied, not moved: a later batch may bring just a new state, and its "done" must find the
    // old app id still pending.
    t.appId = t.pendingAppId;
    t.activated = t.pendingActivated;
    t.described = true;
  }
  static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    // The toplevel's owner is found by its handle; `data` is the toplevel.
    Toplevel& t = of(data);
    // The null handle marks the entry as dead: current and openPrograms skip it until dispatch
    // erases it.
    t.handle = nullptr;
    t.activated = false;
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
  }
  static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
  static constexpr zwlr_foreign_toplevel_handle_v1_listener handleListener{
      title, appId, outputEnter, outputLeave, state, done, closed, parent};
};

std::unique_ptr<WlrActiveWindowWatch> WlrActiveWindowWatch::open(const char* displayName,
                                                                 std::string* why) {
  auto fail = [&](const std::string& reason) {
    trace("active window: %s", reason.c_str());
    if (why) *why = reason;
    return nullptr;
  };
  // A failed return destroys this partly built watch; the destructor skips whichever members are
  // still null.
  std::unique_ptr<WlrActiveWindowWatch> watch(new WlrActiveWindowWatch);
  watch->display_ = wl_display_connect(displayName);
  if (!watch->display_)
    return fail(std::string("no Wayland display (") + std::strerror(errno) + ")");
  watch->registry_ = wl_display_get_registry(watch->display_);
  wl_registry_add_listener(watch->registry_, &Listeners::registry, watch.get());
  // The globals arrive as events, so managerName_ stays 0 until this round trip has run the
  // registry callback.
  if (wl_display_roundtrip(watch->display_) < 0) return fail("the Wayland display did not answer");
  if (watch->managerName_ == 0)
    return fail("the compositor does not offer zwlr_foreign_toplevel_manager_v1");
  watch->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      wl_registry_bind(watch->registry_, watch->managerName_,
                       &zwlr_foreign_toplevel_manager_v1_interface, watch->managerVersion_));
  zwlr_foreign_toplevel_manager_v1_add_listener(watch->manager_, &Listeners::managerListener,
                                                watch.get());
  // The first round trip brings the toplevels, the second their descriptions.
  if (wl_display_roundtrip(watch->display_) < 0 || wl_display_roundtrip(watch->display_) < 0)
    return fail("the Wayland display did not answer");
  // The window in front at the start counts as reported: the handler first hears of a change from
  // it.
  watch->reported_ = watch->current();
  trace("active window: %zu toplevels through the wlroots protocol (version %u)",
        watch->toplevels_.size(), watch->managerVersion_);
  return watch;
}

WlrActiveWindowWatch::~WlrActiveWindowWatch() {
  if (!display_) return;
  for (const auto& t : toplevels_)
    if (t->handle) zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
  if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

int WlrActiveWindowWatch::fd() const {
  return wl_display_get_fd(display_);
}

std::string WlrActiveWindowWatch::source() const {
  return "through the compositor's toplevel list (wlroots)";
}

bool WlrActiveWindowWatch::dispatch() {
  if (broken_) return false;
  // wl_display_prepare_read fails while events wait in the queue, so they are dispatched until it
  // succeeds; wl_display_read_events needs that preparation.
  while (wl_display_prepare_read(display_) != 0)
    if (wl_display_dispatch_pending(display_) < 0) break;
  wl_display_flush(display_);
  // Returns at once when nothing is there to read.
  if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
    if (!broken_) trace("active window: the Wayland connection broke (%s)", std::strerror(errno));
    // Stays set: later calls return at once, and the queries go on answering from the last known
    // list.
    broken_ = true;
    return false;
  }
  // Closed toplevels have nothing more to say.
  std::erase_if(toplevels_, [](const std::unique_ptr<Toplevel>& t) { return !t->handle; });
  return true;
}

std::optional<WindowClass> WlrActiveWindowWatch::current() const {
  for (const auto& t : toplevels_)
    if (t->handle && t->described && t->activated) {
      if (t->appId.empty()) return std::nullopt;
      // An app id (or the class of an X11 window) names the program both ways.
      return WindowClass{t->appId, t->appId};
    }
  return std::nullopt;
}

void WlrActiveWindowWatch::reportIfChanged() {
  const std::optional<WindowClass> now = current();
  // The outer optional says whether a value has been recorded, the inner one whether a window was
  // in front. Going from a program to no active window is therefore a change, and the handler gets
  // nullopt.
  if (reported_ && *reported_ == now) return;
  reported_ = now;
  if (handler_) handler_(now);
}

void WlrActiveWindowWatch::process() {
  // Changes that arrive in one batch are merged: if the front goes from A to B and back to A, the
  // handler is not called.
  dispatch();
  reportIfChanged();
}

std::optional<WindowClass> WlrActiveWindowWatch::active() {
  // reported_ is left alone, so a change read here still reaches the handler at the next process()
  // if it still stands.
  dispatch();
  return current();
}

std::vector<WindowClass> WlrActiveWindowWatch::openPrograms() {
  dispatch();
  std::vector<WindowClass> programs;
  for (const auto& t : toplevels_) {
    // appId is filled by "done", so the empty test also drops toplevels that are not described
    // yet.
    if (!t->handle || t->appId.empty()) continue;
    const WindowClass c{t->appId, t->appId};
    if (std::find(programs.begin(), programs.end(), c) == programs.end()) programs.push_back(c);
  }
  std::sort(programs.begin(), programs.end(),
            [](const WindowClass& a, const WindowClass& b) { return a.instance < b.instance; });
  return programs;
}

}  // namespace qk5
