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

// A push that blocks until the test lets it go, recording what it sent.
struct GatedPush {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int started = 0;
  std::vector<std::pair<int32_t, PushPolicy>> pushed;  // profile and policy, in order

  PushResult operator()(PushJob& job) {
    std::unique_lock lock(mutex);
    ++started;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
    pushed.emplace_back(job.target.profile, job.policy);
    PushResult result;
    result.sent = kPushReportCount;
    return result;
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

PushJob job(int32_t profile, PushPolicy policy, std::atomic<int>* answered = nullptr) {
  PushJob j{.settings = {}, .target = PushTarget{{}, profile}, .policy = policy, .finished = {}};
  if (answered)
    j.finished.push_back([answered](const PushJob&, const PushResult&) { ++*answered; });
  return j;
}

TEST(PushWorker, RequestsOfOnePolicyWhileOneRunsMergeIntoTheNewestAndAnswerEveryCaller) {
  GatedPush push;
  std::atomic<int> answered{0};
  PushWorker worker([&](PushJob& j) { return push(j); });
  worker.request(job(1, PushPolicy::RecordFirst, &answered));
  push.waitStarted(1);
  for (int profile = 2; profile <= 5; ++profile)  // the click does not wait
    worker.request(job(profile, PushPolicy::RecordFirst, &answered));
  push.release();
  push.waitStarted(2);
  worker.stop();
  using P = std::pair<int32_t, PushPolicy>;
  EXPECT_EQ(push.pushed,
            (std::vector<P>{{1, PushPolicy::RecordFirst}, {5, PushPolicy::RecordFirst}}));
  EXPECT_EQ(answered, 5);
}

// A user's recorded apply is never merged into an automatic switch that
// records nothing, nor the other way round: both run, in order.
TEST(PushWorker, RequestsOfDifferentPoliciesKeepTheirOrder) {
  GatedPush push;
  PushWorker worker([&](PushJob& j) { return push(j); });
  worker.request(job(1, PushPolicy::RecordFirst));
  push.waitStarted(1);
  worker.request(job(2, PushPolicy::RecordWhenSent));
  worker.request(job(4, PushPolicy::RecordWhenSent));
  worker.request(job(3, PushPolicy::NoRecord));
  worker.request(job(1, PushPolicy::RecordFirst));
  push.release();
  worker.stop();
  using P = std::pair<int32_t, PushPolicy>;
  EXPECT_EQ(push.pushed, (std::vector<P>{{1, PushPolicy::RecordFirst},
                                         {4, PushPolicy::RecordWhenSent},
                                         {3, PushPolicy::NoRecord},
                                         {1, PushPolicy::RecordFirst}}));
}

TEST(PushWorker, StopRunsTheWaitingJobsAndRefusesLaterOnes) {
  GatedPush push;
  PushWorker worker([&](PushJob& j) { return push(j); });
  worker.request(job(1, PushPolicy::RecordFirst));
  push.waitStarted(1);
  worker.request(job(2, PushPolicy::NoRecord));  // waits behind the running push
  std::thread stopper([&] { worker.stop(); });
  push.release();
  stopper.join();
  EXPECT_EQ(push.pushed.size(), 2u);
  EXPECT_FALSE(worker.request(job(3, PushPolicy::RecordFirst)));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(push.pushed.size(), 2u);
}

// The push after the link opens waits for its time; a newer job that
// replaces it while it waits keeps that wait.
TEST(PushWorker, AJobIsNotSentBeforeItsTimeNorIsOneMergedIntoIt) {
  using Clock = std::chrono::steady_clock;
  GatedPush gate;
  std::mutex mutex;
  std::vector<std::pair<int32_t, Clock::time_point>> sent;
  PushWorker worker([&](PushJob& j) {
    if (j.target.profile == 1) gate(j);  // holds the first until released
    std::lock_guard lock(mutex);
    sent.emplace_back(j.target.profile, Clock::now());
    return PushResult{};
  });
  const Clock::time_point start = Clock::now();
  PushJob first = job(1, PushPolicy::NoRecord);
  first.notBefore = start + 60ms;
  worker.request(std::move(first));
  gate.waitStarted(1);
  PushJob waiting = job(2, PushPolicy::RecordFirst);
  waiting.notBefore = start + 150ms;
  worker.request(std::move(waiting));
  worker.request(job(3, PushPolicy::RecordFirst));  // replaces 2
  gate.release();
  worker.stop();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, 1);
  EXPECT_GE(sent[0].second, start + 60ms);
  EXPECT_EQ(sent[1].first, 3);
  EXPECT_GE(sent[1].second, start + 150ms);
}

TEST(PushWorker, StopsAtOnceWhenIdle) {
  std::atomic<int> runs{0};
  const auto start = std::chrono::steady_clock::now();
  {
    PushWorker worker([&](PushJob&) {
      ++runs;
      return PushResult{};
    });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace qk5
