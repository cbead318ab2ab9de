// The floor under the press latency: a bare chain of threads handing a
// one-byte token to each other over pipes, with as many threads and
// hand-offs as the press path through the simulator (simulator -> bus
// receiver -> listener -> player -> simulator). It does nothing else, so its
// round trip is what the scheduler alone costs on this machine at this
// moment; the press figure can only be judged beside it.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

namespace qk5::bench {

class HandoffChain {
 public:
  static constexpr int kThreads = 4;

  // `cpu` >= 0 puts every thread of the chain on that CPU; -1 leaves them
  // to the scheduler.
  explicit HandoffChain(int cpu) {
    for (auto& p : pipes_) {
      if (::pipe2(p.data(), O_CLOEXEC) != 0) p = {-1, -1};
    }
    // Thread 0 times the round; threads 1..3 pass the token on.
    for (int i = 0; i < kThreads; ++i) {
      threads_.emplace_back([this, i, cpu] {
        if (cpu >= 0) {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(cpu, &one);
          pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        }
        i == 0 ? source() : relay(i);
      });
    }
  }

  ~HandoffChain() {
    // Closing the trigger ends the source; its end closes the ring.
    ::close(trigger_[1]);
    for (auto& t : threads_) t.join();
    for (auto& p : pipes_)
      for (int fd : p)
        if (fd >= 0) ::close(fd);
    ::close(trigger_[0]);
    ::close(done_[0]);
    ::close(done_[1]);
  }

  // One token around the ring; milliseconds from the source's write to the
  // token coming back to it, or a negative value on failure.
  double round() {
    char c = 1;
    if (::write(trigger_[1], &c, 1) != 1) return -1;
    double ms = -1;
    if (::read(done_[0], &ms, sizeof ms) != sizeof ms) return -1;
    return ms;
  }

 private:
  void source() {
    char c;
    while (::read(trigger_[0], &c, 1) == 1) {
      const auto start = std::chrono::steady_clock::now();
      double ms = -1;
      if (::write(pipes_[0][1], &c, 1) == 1 && ::read(pipes_[kThreads - 1][0], &c, 1) == 1)
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count();
      [[maybe_unused]] ssize_t n = ::write(done_[1], &ms, sizeof ms);
    }
    ::close(pipes_[0][1]);  // the relays see the end one after the other
    pipes_[0][1] = -1;
  }

  void relay(int i) {
    char c;
    while (::read(pipes_[i - 1][0], &c, 1) == 1) {
      if (::write(pipes_[i][1], &c, 1) != 1) break;
    }
    if (i < kThreads - 1) {
      ::close(pipes_[i][1]);
      pipes_[i][1] = -1;
    }
  }

  std::array<std::array<int, 2>, kThreads> pipes_{};
  std::array<int, 2> trigger_ = pipe();
  std::array<int, 2> done_ = pipe();
  std::vector<std::thread> threads_;

  static std::array<int, 2> pipe() {
    std::array<int, 2> p{-1, -1};
    if (::pipe2(p.data(), O_CLOEXEC) != 0) p = {-1, -1};
    return p;
  }
};

}  // namespace qk5::bench
