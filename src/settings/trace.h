// Opt-in diagnostics: QK5MOUSE_TRACE=1 prints every report, device event and
// file operation to stderr. Silent otherwise.
#pragma once

namespace qk5 {
bool traceEnabled();
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace qk5
