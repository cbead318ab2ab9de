// Runs the settings push off the main thread. A push spawns the desktop's
// settings tool and makes fsync'd writes (tens of milliseconds on GNOME),
// so a click on Apply must not wait for it. One worker thread runs the pushes
// one after another; requests that arrive while one waits merge into it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qk5 {

class PushWorker {
 public:
  explicit PushWorker(std::function<void()> push);
  ~PushWorker();  // stop()
  PushWorker(const PushWorker&) = delete;
  PushWorker& operator=(const PushWorker&) = delete;

  // Asks for one more push after any running one. Does nothing after stop().
  void request();
  // Refuses new requests, runs a waiting one, lets a running push finish and
  // ends the thread, so that whatever the caller sends next reaches the mouse
  // last.
  void stop();

 private:
  void run(std::stop_token stop);

  std::function<void()> push_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool pending_ = false;
  bool stopped_ = false;
  std::jthread thread_;
};

}  // namespace qk5
