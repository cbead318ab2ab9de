// Xlib is used from several threads: pointer moves on the macro player's,
// the pointer speed on the push worker's, the active-window watch, and the
// window's platform objects are opened on a helper thread while Qt starts.
// Xlib wants to be told before its first call (libX11 1.8 and later does it
// on its own; older ones do not).
#pragma once

namespace qk5 {

void initXlibThreads();

}  // namespace qk5
