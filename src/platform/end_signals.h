// The signals that end the programs through their shutdown sequence: SIGINT
// (Ctrl+C), SIGTERM, and SIGHUP (the terminal went away). The window and
// `qk5ctl run` both take them through a signalfd on their main thread, so
// every way of ending restores what the program changed.
#pragma once

#include <signal.h>

namespace qk5 {

// SIGINT, SIGTERM and SIGHUP.
sigset_t endSignals();

// Blocks endSignals() and answers a signalfd that reports them, or -1 (with
// the reason on stderr) leaving the default handling in place. Call it
// before any thread exists, Qt's included, so that every thread inherits the
// blocked mask.
int blockEndSignals();

}  // namespace qk5
