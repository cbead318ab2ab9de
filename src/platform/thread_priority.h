// Real-time scheduling for the listener and player threads where the user
// may have it (CAP_SYS_NICE or RLIMIT_RTPRIO > 0); the normal policy
// otherwise, quietly.
#pragma once

#include "device/hid_bus.h"

namespace qk5 {

class LinuxThreadPriority : public ThreadPriority {
 public:
  bool raiseCurrentThread() override;
};

}  // namespace qk5
