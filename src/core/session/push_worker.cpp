#include "core/session/push_worker.h"

#include <chrono>

#include "core/base/trace.h"

namespace qk5 {

PushWorker::PushWorker(std::function<void()> push) : push_(std::move(push)) {
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

PushWorker::~PushWorker() {
  stop();
}

void PushWorker::request() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    pending_ = true;
  }
  wake_.notify_one();
}

void PushWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void PushWorker::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // A request waiting when the stop comes still runs: a reset's push also
  // records what the mouse runs.
  while (wake_.wait(lock, stop, [this] { return pending_; })) {
    pending_ = false;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    push_();
    trace("push worker: push took %lld ms",
          static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count()));
    lock.lock();
  }
}

}  // namespace qk5
