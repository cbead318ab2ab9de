// What the core asks of whoever shows it: the window shows message boxes, the
// command line prints to stderr. The default port prints.
#pragma once

#include <string_view>

namespace qk5 {

class UiPort {
 public:
  virtual ~UiPort() = default;
  // A modal message with an OK button; returns once the user closed it.
  virtual void showMessage(std::u16string_view text) = 0;
  // Ask for a repaint; may be called from any thread.
  virtual void requestRepaint() {}
};

UiPort& uiPort();
// Installs a port for the process (nullptr restores the stderr printer).
void setUiPort(UiPort* port);

}  // namespace qk5
