// The active window on wlroots compositors (sway, Hyprland, river, Wayfire,
// labwc): the foreign-toplevel management protocol announces every toplevel
// with its app id and state; the one in the "activated" state is in front.
// Events arrive on the Wayland connection's descriptor, so nothing polls.
// X11 windows under XWayland are toplevels too, named by their class.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device/active_window.h"

struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace qk5 {

class WlrActiveWindowWatch : public ActiveWindowWatch {
 public:
  // Nothing when the display cannot be reached (`displayName` null: the
  // WAYLAND_DISPLAY of the environment) or its compositor does not offer the
  // protocol; `why` (when given) says which.
  static std::unique_ptr<WlrActiveWindowWatch> open(const char* displayName = nullptr,
                                                    std::string* why = nullptr);
  ~WlrActiveWindowWatch() override;
  WlrActiveWindowWatch(const WlrActiveWindowWatch&) = delete;
  WlrActiveWindowWatch& operator=(const WlrActiveWindowWatch&) = delete;

  void setHandler(Handler handler) override { handler_ = std::move(handler); }
  int fd() const override;
  void process() override;
  std::optional<WindowClass> active() override;
  std::vector<WindowClass> openPrograms() override;
  std::string source() const override;

  // A toplevel as the compositor last described it (public for the
  // protocol's C callbacks).
  struct Toplevel {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string appId, pendingAppId;
    bool activated = false, pendingActivated = false;
    bool described = false;  // a "done" came
  };
  struct Listeners;

 private:
  WlrActiveWindowWatch() = default;
  // Reads and dispatches what the socket holds, without blocking.
  bool dispatch();
  void reportIfChanged();
  std::optional<WindowClass> current() const;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  uint32_t managerName_ = 0, managerVersion_ = 0;
  std::vector<std::unique_ptr<Toplevel>> toplevels_;
  Handler handler_;
  std::optional<std::optional<WindowClass>> reported_;
  bool broken_ = false;
};

}  // namespace qk5
