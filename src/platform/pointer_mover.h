// Relative pointer moves of the macro player: XTest on an X display, uinput
// where /dev/uinput is writable (also under Wayland), nothing otherwise.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/device/hid_bus.h"

typedef struct _XDisplay Display;

namespace qk5 {

class XTestPointerMover : public PointerMover {
 public:
  // Nothing when the display cannot be opened or lacks the XTest extension.
  static std::unique_ptr<XTestPointerMover> open(const char* displayName = nullptr);
  ~XTestPointerMover() override;
  void moveBy(int dx, int dy) override;

 private:
  explicit XTestPointerMover(Display* display) : display_(display) {}
  std::mutex mutex_;  // one X connection, used from whichever thread moves
  Display* display_;
};

class UinputPointerMover : public PointerMover {
 public:
  // Nothing when the node is missing or not writable.
  static std::unique_ptr<UinputPointerMover> open(const std::string& node = "/dev/uinput");
  ~UinputPointerMover() override;
  void moveBy(int dx, int dy) override;

 private:
  explicit UinputPointerMover(int fd) : fd_(fd) {}
  std::mutex mutex_;
  int fd_;
};

// The first mover that works here: XTest when DISPLAY names a usable X
// display, then uinput; a mover that does nothing (with a trace) otherwise.
std::unique_ptr<PointerMover> makePointerMover();

}  // namespace qk5
