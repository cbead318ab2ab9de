/*
 * Filters each report, remembers every distinct program in a sorted list, and calls the handler
 * only when the program in front changes.
 */
#include "core/device/reported_active_window.h"

#include <algorithm>

#include "core/base/trace.h"

namespace qk5 {

std::string reportedProgramProblem(std::string_view program) {
  if (program.size() > kMaxReportedProgram)
    return "is longer than " + std::to_string(kMaxReportedProgram) + " bytes";
  for (const char c : program) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below; the cast
    // lets UTF-8 names through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return "holds a control character";
  }
  return {};
}

void ReportedActiveWindow::report(std::string_view program) {
  if (const std::string problem = reportedProgramProblem(program); !problem.empty()) {
    trace("active window: a report that %s dropped", problem.c_str());
    return;
  }
  // An app id names the program both ways: a rule may name it as class or
  // as instance.
  std::optional<WindowClass> now;
  if (!program.empty()) now = WindowClass{std::string(program), std::string(program)};
  if (now && std::find(seen_.begin(), seen_.end(), *now) == seen_.end()) {
    seen_.insert(std::upper_bound(seen_.begin(), seen_.end(), *now,
                                  [](const WindowClass& a, const WindowClass& b) {
                                    return a.instance < b.instance;
                                  }),
                 *now);
  }
  // Without the flag, a first report of no window would equal the initial empty state and never
  // reach the handler.
  if (reported_ && now == active_) return;
  reported_ = true;
  active_ = std::move(now);
  if (handler_) handler_(active_);
}

}  // namespace qk5
