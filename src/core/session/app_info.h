// Identity shared by the window, the tray and the About box.
#pragma once

namespace qk5 {

const char* windowTitle();         // kProductTitle: the window and the tray tip
const char* applicationName();     // kApplicationName: the caption of its message boxes
const char* applicationVersion();  // the project's version
// The program's start-hidden switch: in the command line (the arguments
// joined by blanks), the 4 characters after the last "-" (the first 4 when
// there is none) equal "HIDE", letter case counting.
bool startHiddenSwitch(int argc, const char* const* argv);

}  // namespace qk5
