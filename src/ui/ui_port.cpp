/*
 * Routes messages to one process-wide port, or to a stderr printer while none is installed.
 */
#include "ui/ui_port.h"

#include <atomic>
#include <cstdio>

#include "settings/text.h"

namespace qk5 {

namespace {

class StderrPort final : public UiPort {
 public:
  void showMessage(std::u16string_view text) override {
    std::fprintf(stderr, "%s\n", utf16ToUtf8(text).c_str());
  }
};

StderrPort& stderrPort() {
  static StderrPort port;
  return port;
}

// Not owned: an installed port must stay alive until it is replaced and no caller still uses it.
std::atomic<UiPort*> current{nullptr};

}  // namespace

UiPort& uiPort() {
  UiPort* port = current.load(std::memory_order_acquire);
  return port != nullptr ? *port : stderrPort();
}

void setUiPort(UiPort* port) { current.store(port, std::memory_order_release); }

}  // namespace qk5
