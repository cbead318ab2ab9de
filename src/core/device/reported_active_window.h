// The active window as the desktop reports it to the companion: a KWin
// script or a GNOME Shell extension calls the companion's bus object with
// the program of each window that comes to the front (its Wayland app id, or
// the WM_CLASS class of an X11 window). Nothing to read or poll here: the
// host hands each report to report(), on its own thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/device/active_window.h"

namespace qk5 {

// Longest program name a report may carry, in bytes: app ids and X11
// classes are far shorter; a longer one is refused, not cut.
inline constexpr std::size_t kMaxReportedProgram = 255;

// Why `program` cannot be a report of the program in front, as the end of a
// sentence; empty when it can. Empty is a report (no window in front);
// refused: longer than kMaxReportedProgram, a control character (C0, DEL).
std::string reportedProgramProblem(std::string_view program);

class ReportedActiveWindow : public ActiveWindowWatch {
 public:
  // `source`: how the reports come, for the user ("through KWin").
  explicit ReportedActiveWindow(std::string source) : source_(std::move(source)) {}

  void setHandler(Handler handler) override { handler_ = std::move(handler); }
  int fd() const override { return -1; }
  void process() override {}
  std::optional<WindowClass> active() override { return active_; }
  // The programs reported since the start (the desktop names only the one in
  // front), each once, sorted.
  std::vector<WindowClass> openPrograms() override { return seen_; }
  std::string source() const override { return source_; }
  bool fedByBus() const override { return true; }
  // A report that reportedProgramProblem() refuses is dropped.
  void report(std::string_view program) override;

 private:
  std::string source_;
  Handler handler_;
  std::optional<WindowClass> active_;
  bool reported_ = false;  // a report came (the first one always reaches the handler)
  std::vector<WindowClass> seen_;
};

}  // namespace qk5
