#include "settings/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // One write per line keeps lines from different threads whole.
  std::fprintf(stderr, "qk5: %s\n", line);
}

}  // namespace qk5
