// Identity shared by the window and the tray.
#include "core/session/app_info.h"

#include <string>

#include "core/base/product.h"

#ifndef QK5_VERSION
#define QK5_VERSION "0.1.0"
#endif

namespace qk5 {

const char* windowTitle() {
  return kProductTitle;
}

const char* applicationName() {
  return kApplicationName;
}

const char* applicationVersion() {
  return QK5_VERSION;
}

bool startHiddenSwitch(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += ' ';
    line += argv[i];
  }
  const std::size_t dash = line.rfind('-');
  const std::size_t from = dash == std::string::npos ? 0 : dash + 1;
  return line.compare(from, 4, "HIDE") == 0;
}

}  // namespace qk5
