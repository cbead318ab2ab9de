// Where the companion shows a short notice of what the mouse just did (a
// desktop notification, KDE's on-screen display). The platform layer
// implements it over the session bus; tests record what reaches it.
#pragma once

#include <string>

namespace qk5 {

struct ScreenNotice {
  std::string summary{};  // "1600 DPI", "Profile 3"
  std::string body{};     // "Level 2 of 4"; may be empty
  // The notice as one line, for displays that show a single text.
  std::string line{};
  // The level out of the levels on, 0..100, for desktops that draw a bar;
  // -1 when the notice has no level.
  int percent = -1;

  bool operator==(const ScreenNotice&) const = default;
};

class NoticeSender {
 public:
  virtual ~NoticeSender() = default;
  // Shows `notice` in place of the one shown last. Returns at once: the
  // sending happens later, on the caller's thread, and a desktop without a
  // notification service shows nothing.
  virtual void show(const ScreenNotice& notice) = 0;
};

}  // namespace qk5
