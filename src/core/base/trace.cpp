/*
 * Writes diagnostic lines to stderr when an environment variable asks for them. The variable is
 * read once, at the first call, so later changes to it have no effect. traceStartUp adds times to
 * its line and sends it through trace, while hexBytes formats bytes without looking at the switch.
 */
#include "core/base/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace qk5 {

bool traceEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("QK5MOUSE_TRACE");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
  }();
  return enabled;
}

void trace(const char* format, ...) {
  if (!traceEnabled()) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters and still ends in a null.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // One write per line keeps lines from different threads whole.
  std::fprintf(stderr, "qk5: %s\n", line);
}

namespace {

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

void traceStartUp(const char* step) {
  if (!traceEnabled()) return;
  const double now = monotonicSeconds();
  // Set by the first call that gets past the check, which therefore prints +0.000 ms.
  static const double first = now;
  trace("start-up +%.3f ms: %s (monotonic %.6f s)", (now - first) * 1000.0, step, now);
}

std::string hexBytes(const uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 3);
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0x0F];
  }
  return text;
}

}  // namespace qk5
