/*
 * Pins threads to one shared CPU and raises their scheduling as far as the system permits.
 * raiseCurrentThread pins first; raiseThreadPriority then tries direct SCHED_FIFO, RealtimeKit and
 * a lower nice level in that order and stops at the first that succeeds. The PriorityGrant it
 * returns feeds the trace and best_. The CPU is picked by the first thread that asks and then kept
 * for the process.
 */
#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/base/trace.h"
#include "platform/system_bus.h"

namespace qk5 {
namespace {

constexpr const char* kCpuVariable = "QK5MOUSE_CPU";
constexpr int kBestNice = -20;

// The CPU for the press path, from the override or the calling thread.
int chooseCpu() {
  // Pid 0 reads the calling thread's own mask. A thread that is already pinned would see a single
  // CPU here and get -1, so the choice relies on being made once, before the first pin.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  if (CPU_COUNT(&allowed) <= 1) return -1;  // nothing to choose
  if (const char* value = std::getenv(kCpuVariable); value && *value) {
    const std::string_view text(value);
    if (text == "any") {
      trace("priority: %s=any: the press path's threads run on any CPU", kCpuVariable);
      return -1;
    }
    char* end = nullptr;
    const long cpu = std::strtol(value, &end, 10);
    // The whole text must be a number: "2,3" stops at the comma and is refused. The range test
    // comes before CPU_ISSET, which needs an index inside the set.
    if (*end == '\0' && cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed)) {
      trace("priority: press path on CPU %ld (%s)", cpu, kCpuVariable);
      return static_cast<int>(cpu);
    }
    trace("priority: %s=%s is not a CPU this process may use; choosing one", kCpuVariable, value);
  }
  const int here = sched_getcpu();
  if (here >= 0 && here < CPU_SETSIZE && CPU_ISSET(here, &allowed)) {
    trace("priority: press path on CPU %d (where its first thread started)", here);
    return here;
  }
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) return cpu;
  return -1;
}

void pinCurrentThread() {
  const int cpu = pressPathCpu();
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // The error number is the return value, not errno. After a failed pin the thread carries on
  // unpinned.
  const int rc = pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  if (rc != 0) trace("priority: cannot pin to CPU %d: %s", cpu, std::strerror(rc));
}

const char* kindName(PriorityKind kind) {
  switch (kind) {
    case PriorityKind::kRealTime:
      return "real-time";
    case PriorityKind::kRealtimeKit:
      return "real-time through RealtimeKit";
    case PriorityKind::kNice:
      return "highest normal priority";
    case PriorityKind::kNormal:
      break;
  }
  return "normal priority";
}

}  // namespace

std::string describePriority(const PriorityGrant& grant) {
  std::string text = kindName(grant.kind);
  switch (grant.kind) {
    case PriorityKind::kRealTime:
      text += " (SCHED_FIFO " + std::to_string(grant.level) + ")";
      break;
    case PriorityKind::kRealtimeKit:
      text += " (SCHED_RR " + std::to_string(grant.level) + ")";
      break;
    case PriorityKind::kNice:
    case PriorityKind::kNormal:
      text += " (nice " + std::to_string(grant.level) + ")";
      break;
  }
  if (!grant.detail.empty()) text += "; " + grant.detail;
  return text;
}

int pressPathCpu() {
  static const int cpu = chooseCpu();
  return cpu;
}

PriorityGrant raiseThreadPriority() {
  PriorityGrant grant;
  // The lowest real-time level: above every normal thread, below the
  // system's own real-time work.
  const int level = sched_get_priority_min(SCHED_FIFO);
  sched_param param{};
  param.sched_priority = level;
  const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  if (rc == 0) {
    grant.kind = PriorityKind::kRealTime;
    grant.level = level;
    return grant;
  }
  std::string refused = std::string("SCHED_FIFO refused (") + std::strerror(rc) + ")";

  const pid_t tid = gettid();
  const RealtimeKitAnswer rtkit = rtkitMakeThreadRealtime(tid, static_cast<uint32_t>(level));
  if (rtkit.granted) {
    grant.kind = PriorityKind::kRealtimeKit;
    grant.level = level;
    return grant;
  }
  grant.detail = refused + ", " + rtkit.detail;

  // The highest normal priority: the lowest nice level this user may set
  // (RLIMIT_NICE), else what RealtimeKit grants.
  errno = 0;
  // -1 is a valid nice level as well as the error return, so errno, cleared above, tells them
  // apart.
  const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  grant.level = errno == 0 ? current : 0;
  rlimit limit{};
  int best = 20;
  // RLIMIT_NICE counts from nice 20 downwards: a limit of 30 allows 20 - 30 = -10, and 40 allows
  // -20. A limit of 0 leaves 20, which is below no current level, so setpriority is not tried.
  if (getrlimit(RLIMIT_NICE, &limit) == 0) {
    best = limit.rlim_cur == RLIM_INFINITY
               ? kBestNice
               : 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
  }
  best = std::max(best, kBestNice);
  if (best < grant.level && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), best) == 0) {
    grant.kind = PriorityKind::kNice;
    grant.level = best;
    return grant;
  }
  int niceSet = 0;
  // niceSet is read after the call has had its chance to fill it. Without a gain the grant stays
  // kNormal, with the current level and the refusals in detail.
  if (rtkitMakeThreadHighPriority(tid, kBestNice, &niceSet).granted && niceSet < grant.level) {
    grant.kind = PriorityKind::kNice;
    grant.level = niceSet;
  }
  return grant;
}

PriorityGrant probeThreadPriority() {
  PriorityGrant grant;
  // The join ends the write to grant before it is returned, and the caller's own priority stays as
  // it was.
  std::thread([&grant] { grant = raiseThreadPriority(); }).join();
  return grant;
}

bool LinuxThreadPriority::raiseCurrentThread() {
  pinCurrentThread();
  const PriorityGrant grant = raiseThreadPriority();
  trace("priority: %s", describePriority(grant).c_str());
  PriorityKind best = best_.load(std::memory_order_relaxed);
  // Keeps the maximum when several threads finish together: a failed exchange reloads best, and
  // the loop ends once the stored kind is at least as good. This relies on PriorityKind being
  // declared from worst to best.
  while (grant.kind > best && !best_.compare_exchange_weak(best, grant.kind)) {
  }
  return grant.kind == PriorityKind::kRealTime || grant.kind == PriorityKind::kRealtimeKit;
}

}  // namespace qk5
