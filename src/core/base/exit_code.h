// The exit codes of the programs. qk5ctl documents them; the window ends with
// the same meanings.
#pragma once

namespace qk5 {

enum Exit : int {
  kOk = 0,
  kUsage = 1,  // wrong use, or a start that cannot go on (another instance, no display)
  kFileProblem = 2,
  kNoMouse = 3,
};

}  // namespace qk5
