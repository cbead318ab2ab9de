// Which desktop tells the companion the program in front, chosen once at
// start from the session: on a Wayland session KWin (a script the companion
// loads into it), GNOME Shell (the shipped extension, when enabled) or a
// wlroots compositor (its toplevel list); X11 (also XWayland) wherever none
// of those is there. The first that works wins.
#pragma once

#include <memory>
#include <string>

#include "core/device/active_window.h"

namespace qk5 {

// What the choice looks at: XDG_CURRENT_DESKTOP, WAYLAND_DISPLAY, DISPLAY
// (empty: unset), and the session bus of DBUS_SESSION_BUS_ADDRESS.
struct SessionFacts {
  std::string currentDesktop;
  std::string waylandDisplay;
  std::string display;
  static SessionFacts fromEnvironment();
};

// The GNOME Shell extension's id, its folder's name.
inline constexpr const char* kGnomeExtensionUuid = "qk5mouse@qk5mouse.github.io";

struct ActiveWindowChoice {
  std::unique_ptr<ActiveWindowWatch> watch;  // null: no window is followed
  // When a better source is there but not usable yet (the GNOME Shell
  // extension not enabled): how to get it. Part of describe() and of the
  // watch's source(), so the dialog shows it too.
  std::string notice;
  // "windows followed through KWin", or why none are: said once on stderr.
  std::string describe() const;
};

enum class ActiveWindowUse {
  Follow,   // the source runs: a KWin script is loaded at hostReady()
  Describe  // only which source it would be (qk5ctl app-profile list)
};

ActiveWindowChoice makeActiveWindowWatch(const SessionFacts& session,
                                         ActiveWindowUse use = ActiveWindowUse::Follow);

class CompanionService;

// Routes the desktop's reports (the bus object's ActiveProgramChanged) into
// `watch` when it is a source fed over the bus, then has it start them
// (hostReady). False, after saying why on stderr (`program` names the
// speaker), when such a source has no companion service to reach.
bool connectBusReports(CompanionService* service, ActiveWindowWatch& watch, const char* program);

// The KWin script the companion loads (Plasma 5.27 and 6): it calls
// ActiveProgramChanged with each activated window's resourceClass.
const char* kwinScriptText();

}  // namespace qk5
