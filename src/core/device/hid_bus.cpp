#include "core/device/hid_bus.h"

#include <condition_variable>
#include <mutex>

namespace qk5 {

Clock::TimePoint SteadyClock::now() {
  return std::chrono::steady_clock::now();
}

bool SteadyClock::sleepUntil(TimePoint deadline, std::stop_token stop) {
  // A private mutex and condition variable per call: only the stop request
  // wakes the wait early, and condition_variable_any registers for it.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  return !wake.wait_until(lock, stop, deadline, [] { return false; }) && !stop.stop_requested();
}

Clock& steadyClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace qk5
