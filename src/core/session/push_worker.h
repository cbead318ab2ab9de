// Runs the settings pushes off the owner's thread. A push spawns the
// desktop's settings tool and makes fsync'd writes (tens of milliseconds on
// GNOME), and a slow mouse can take seconds, so neither a click on Apply nor
// the session bus may wait for it. One worker thread runs the pushes in the
// order they were asked for. Each push carries its own snapshot of the
// settings and the profile it records under, taken by the owner when the
// request was handled: the worker never reads state the owner changes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config/mouse_settings.h"
#include "core/device/settings_push.h"

namespace qk5 {

struct PushJob {
  MouseSettings settings;  // what is sent, and recorded when the policy says
  PushTarget target;       // where and under which profile number it is recorded
  PushPolicy policy = PushPolicy::RecordFirst;
  // The program whose rule the push puts in force; empty for the user's own.
  std::string program{};
  // Not sent before this time: the mouse wants a moment after its link
  // opens (the default, the epoch, is always past).
  std::chrono::steady_clock::time_point notBefore{};
  // Called on the worker thread once the push has run, with its result. A
  // job that was merged into a later one is answered by the later push.
  std::vector<std::function<void(const PushJob& sent, const PushResult&)>> finished;
};

class PushWorker {
 public:
  // `push(job)` sends one job; it runs on the worker thread.
  explicit PushWorker(std::function<PushResult(PushJob&)> push);
  ~PushWorker();  // stop()
  PushWorker(const PushWorker&) = delete;
  PushWorker& operator=(const PushWorker&) = delete;

  // Queues `job` after the running push. When the last job still waiting has
  // the same policy, `job` replaces it (only the newest settings are worth
  // sending) and answers its callers too; jobs of different policies stay in
  // order, so a user's recorded apply is never dropped for an automatic
  // switch. False, and nothing queued, after stop().
  bool request(PushJob job);
  // Refuses new requests, runs the jobs waiting, lets a running push finish
  // and ends the thread, so that whatever the caller sends next reaches the
  // mouse last.
  void stop();

 private:
  void run(std::stop_token stop);

  std::function<PushResult(PushJob&)> push_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<PushJob> waiting_;
  bool stopped_ = false;
  std::jthread thread_;
};

}  // namespace qk5
