// Opt-in diagnostics: QK5MOUSE_TRACE=1 prints every report, device event and
// file operation to stderr. Silent otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qk5 {
bool traceEnabled();
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The start-up timeline: one trace line per step of a program's start, with
// the time since its first step (main()'s first line) and the monotonic
// clock, so a caller that noted when it spawned the process (a benchmark)
// also sees the time before main():
//   qk5: start-up +12.345 ms: settings loaded (monotonic 5123.456789 s)
// The first call starts the timeline (it is at +0.000 ms). Silent, and
// nearly free, without the trace.
void traceStartUp(const char* step);

// "07 12 00 32": each byte as two lowercase hex digits, separated by blanks,
// as the traces and the simulator's log show reports.
std::string hexBytes(const uint8_t* data, std::size_t size);
}  // namespace qk5
