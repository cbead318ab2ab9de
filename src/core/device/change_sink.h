// Where the driver reports that what the window shows has changed: the macro
// player mirrored a DPI level or report rate the mouse switched itself, or a
// push rebuilt the derived settings. Called from any thread; the window turns
// it into one queued repaint on its own thread.
#pragma once

namespace qk5 {

class ChangeSink {
 public:
  virtual ~ChangeSink() = default;
  virtual void settingsChanged() = 0;
};

}  // namespace qk5
