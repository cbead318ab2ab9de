#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include "settings/trace.h"

namespace qk5 {

bool LinuxThreadPriority::raiseCurrentThread() {
  sched_param param{};
  // The lowest real-time level: above every normal thread, below the
  // system's own real-time work.
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  trace("priority: SCHED_FIFO %s", rc == 0 ? "granted" : "not permitted, normal priority");
  return rc == 0;
}

}  // namespace qk5
