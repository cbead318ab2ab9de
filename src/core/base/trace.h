// Opt-in diagnostics: QK5MOUSE_TRACE=1 prints every report, device event and
// file operation to stderr. Silent otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qk5 {
bool traceEnabled();
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "07 12 00 32": each byte as two lowercase hex digits, separated by blanks,
// as the traces and the simulator's log show reports.
std::string hexBytes(const uint8_t* data, std::size_t size);
}  // namespace qk5
