#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/session/app_info.h"
#include "core/session/push_worker.h"

namespace qk5 {
namespace {

using namespace std::chrono_literals;

TEST(StartHiddenSwitch, ComparesTheFourCharactersAfterTheLastDash) {
  struct Case {
    std::vector<const char*> argv;
    bool hidden;
  } cases[] = {
      {{"/usr/bin/qk5mouse", "-HIDE"}, true},
      {{"/usr/bin/qk5mouse", "-hide"}, false},        // letter case counts
      {{"/usr/bin/qk5mouse", "x-HIDEME"}, true},      // only four characters compared
      {{"/usr/bin/qk5mouse", "-HIDE", "-x"}, false},  // the last dash decides
      {{"/opt/qk5-HIDE/qk5mouse"}, true},             // the program path is part of the line
      {{"/opt/a-b/qk5mouse", "-HID"}, false},         // fewer than four characters
      {{"/usr/bin/qk5mouse"}, false},
      {{"HIDEqk5mouse"}, true},  // no dash: the first four characters
      {{"/opt/build-d1/qk5mouse"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.argv.back()));
    EXPECT_EQ(startHiddenSwitch(static_cast<int>(c.argv.size()), c.argv.data()), c.hidden);
  }
}

// A push that blocks until the test lets it go, counting runs.
struct GatedPush {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int started = 0;
  std::atomic<int> finished{0};

  void operator()() {
    std::unique_lock lock(mutex);
    ++started;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
    ++finished;
  }
  void waitStarted(int n) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return started >= n; }));
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

TEST(PushWorker, RequestsWhileOneRunsMergeIntoOneMorePush) {
  GatedPush push;
  PushWorker worker([&] { push(); });
  worker.request();
  push.waitStarted(1);
  for (int i = 0; i < 5; ++i) worker.request();  // the click does not wait
  push.release();
  push.waitStarted(2);
  worker.stop();
  EXPECT_EQ(push.finished, 2);
}

TEST(PushWorker, StopRunsAWaitingRequestAndRefusesLaterOnes) {
  GatedPush push;
  PushWorker worker([&] { push(); });
  worker.request();
  push.waitStarted(1);
  worker.request();  // waits behind the running push
  std::thread stopper([&] { worker.stop(); });
  push.release();
  stopper.join();
  EXPECT_EQ(push.finished, 2);
  worker.request();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(push.finished, 2);
}

TEST(PushWorker, StopsAtOnceWhenIdle) {
  std::atomic<int> runs{0};
  const auto start = std::chrono::steady_clock::now();
  {
    PushWorker worker([&] { ++runs; });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace qk5
