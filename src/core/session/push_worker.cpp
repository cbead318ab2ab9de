/*
 * Keeps push jobs in a queue guarded by one mutex and runs them one at a time on a thread the
 * constructor starts. request() adds a job or folds it into the last waiting one and wakes run(),
 * which takes jobs from the front. stop() closes the queue first, then asks the thread to end and
 * joins it.
 */
#include "core/session/push_worker.h"

#include <algorithm>
#include <chrono>

#include "core/base/trace.h"

namespace qk5 {

PushWorker::PushWorker(std::function<PushResult(PushJob&)> push) : push_(std::move(push)) {
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

PushWorker::~PushWorker() {
  stop();
}

bool PushWorker::request(PushJob job) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    if (!waiting_.empty() && waiting_.back().policy == job.policy) {
      PushJob& replaced = waiting_.back();
      // The later of the two times wins, so merging never shortens a wait already asked for.
      job.notBefore = std::max(job.notBefore, replaced.notBefore);
      // Older callbacks go in front: callers are answered in the order they asked.
      job.finished.insert(job.finished.begin(), std::make_move_iterator(replaced.finished.begin()),
                          std::make_move_iterator(replaced.finished.end()));
      replaced = std::move(job);
    } else {
      waiting_.push_back(std::move(job));
    }
  }
  wake_.notify_one();
  return true;
}

void PushWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  // False on a second call, such as the destructor's after an explicit stop().
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void PushWorker::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // Jobs waiting when the stop comes still run: a reset's push also records
  // what the mouse runs.
  while (wake_.wait(lock, stop, [this] { return !waiting_.empty(); })) {
    PushJob job = std::move(waiting_.front());
    waiting_.pop_front();
    // Released for the push and its callbacks, so request() can queue more meanwhile.
    lock.unlock();
    std::this_thread::sleep_until(job.notBefore);
    const auto start = std::chrono::steady_clock::now();
    const PushResult result = push_(job);
    trace("push worker: profile %d pushed in %lld ms", job.target.profile,
          static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count()));
    for (auto& finished : job.finished)
      if (finished) finished(job, result);
    lock.lock();
  }
}

}  // namespace qk5
