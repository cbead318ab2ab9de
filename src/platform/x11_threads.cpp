/*
 * Switches on Xlib's own locking, so several threads may call it.
 */
#include "platform/x11_threads.h"

#include <X11/Xlib.h>

namespace qk5 {

void initXlibThreads() {
  XInitThreads();
}

}  // namespace qk5
