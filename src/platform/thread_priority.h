// Scheduling of the threads that carry a button press to the mouse (the
// input listener, the macro player and, with the simulated mouse, the bus's
// receiver).
//
// They share one CPU: each hand-off between them then wakes a thread on a
// CPU that is already awake instead of an idle one, which may take
// milliseconds to come back (measured with bench_press_latency's hand-off
// floor). The CPU is chosen once per process: QK5MOUSE_CPU=N when set (for
// machines where the chosen CPU is reserved; QK5MOUSE_CPU=any leaves the
// threads free), otherwise the CPU the first of these threads starts on,
// which the scheduler picks as the least loaded.
//
// Priority, best first: SCHED_FIFO where the user may have it
// (CAP_SYS_NICE or RLIMIT_RTPRIO > 0), SCHED_RR through RealtimeKit, the
// lowest nice level RLIMIT_NICE or RealtimeKit allows, else normal.
#pragma once

#include <atomic>
#include <string>

#include "core/device/hid_bus.h"

namespace qk5 {

enum class PriorityKind { kNormal, kNice, kRealtimeKit, kRealTime };

struct PriorityGrant {
  PriorityKind kind = PriorityKind::kNormal;
  int level = 0;       // real-time priority, or the nice level
  std::string detail;  // why nothing better was granted
};

// "real-time (SCHED_FIFO 1)", "real-time through RealtimeKit (SCHED_RR 1)",
// "highest normal priority (nice -15)", "normal priority (nice 0)", each
// followed by the reason a better one was refused, when there is one.
std::string describePriority(const PriorityGrant& grant);

// The CPU the press path's threads share, -1 when they run free (override
// "any", or the process may only use one CPU anyway). Fixed at the first
// call; later calls return the same.
int pressPathCpu();

// Raises the calling thread as far as the system allows (no pinning).
PriorityGrant raiseThreadPriority();

// What a press-path thread of this process gets, tried on a short-lived
// thread (qk5ctl devices).
PriorityGrant probeThreadPriority();

class LinuxThreadPriority : public ThreadPriority {
 public:
  // Pins the calling thread to pressPathCpu() and raises its priority.
  bool raiseCurrentThread() override;

  // The best priority granted to a thread through this object so far.
  PriorityKind bestGranted() const { return best_.load(std::memory_order_relaxed); }

 private:
  std::atomic<PriorityKind> best_{PriorityKind::kNormal};
};

}  // namespace qk5
