// The owner of the profile in force: requests handled in order on the test's
// thread, pushes on the owner's worker, results posted back. The fake mouse
// can hold a push in the middle (a slow mouse) or go away during one.
#include "core/session/profile_owner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/config/ini_file.h"
#include "core/config/profile.h"
#include "core/device/fakes.h"
#include "core/session/app_state.h"
#include "core/session/mouse_session.h"
#include "fixture.h"
#include "support/temp_folder.h"

namespace qk5::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What the owner posts, run when the test drains it.
class PostedTasks {
 public:
  // The worker posts here while the test's thread may be waiting in runUntil. The inner block
  // gives up mutex_ before the notification, so the woken thread does not run straight into a lock
  // still held.
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }
  // Runs posted tasks until `done()` holds (false after 10 s).
  bool runUntil(const std::function<bool()>& done) {
    // The deadline is set once for the whole run, so the waits for several tasks share the ten
    // seconds instead of getting ten each.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The condition is tested before each task, without mutex_ and on the test's thread. When it
    // already holds, nothing is run and queued tasks stay for the next call.
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      // The lock is given up before the task runs, because a task may ask the owner for something
      // that posts again, and post() on the same thread would deadlock on this mutex.
      lock.unlock();
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
};

// Holds the push that sends report `at` until released: a mouse slow enough
// for requests to arrive during a push.
struct PushGate {
  std::mutex mutex;
  std::condition_variable changed;
  // Both flags are guarded by `mutex`: `holding` says the push has reached the gate, `open` lets
  // it go on. Neither is ever set back, so a gate serves for one hold.
  bool holding = false, open = false;

  // `report` counts from the first report the mouse ever got, so tests add startReports to it. The
  // returned callback keeps a pointer to this gate, which therefore has to outlive any push that
  // can still send.
  std::function<void(size_t)> at(size_t report) {
    return [this, report](size_t sent) {
      if (sent != report) return;
      std::unique_lock lock(mutex);
      if (open) return;
      holding = true;
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
    };
  }
  void waitHeld() {
    std::unique_lock lock(mutex);
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is
    // recorded and the test goes on.
    ASSERT_TRUE(changed.wait_for(lock, 10s, [this] { return holding; }));
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Five profiles told apart by their fire time, button 4, DPI step and LED.
std::string fiveProfiles(int current) {
  // Profile 2, for instance, gets K3=5, DPI_SET0=2, LED_STATUS=2, FIRE_TIME=20 and USB_SPEED=2,
  // while for profile 4 the remainder makes LED_STATUS and USB_SPEED 0. DPI_LEVEL=0 goes with
  // DPI_SET_EN0=1, so the current level is enabled in each profile. No [Config6] is written here.
  std::string text = "[Init]\r\nCurConfig=" + std::to_string(current) + "\r\nVER_SEL=1\r\n";
  for (int n = 1; n <= 5; ++n) {
    text += "[Config" + std::to_string(n) +
            "]\r\nK0=1\r\nK1=2\r\nK2=3\r\nK3=" + std::to_string(3 + n) +
            "\r\nK4=5\r\nK5=6\r\nDPI_SET0=" + std::to_string(n) +
            "\r\nDPI_SET_EN0=1\r\nDPI_LEVEL=0\r\nLED_STATUS=" + std::to_string(n % 4) +
            "\r\nFIRE_TIME=" + std::to_string(10 * n) + "\r\nUSB_SPEED=" + std::to_string(n % 4) +
            "\r\n";
  }
  return text;
}

class ProfileOwnerTest : public ::testing::Test {
 protected:
  // The order matters: the file must exist before loadSettings, the mouse must be on the bus
  // before connect, and the start-up push comes before the owner exists, so it runs on this
  // thread.
  void SetUp() override {
    folder.write("config.ini", fiveProfiles(1));
    bus.addMouse();
    ASSERT_TRUE(session.loadSettings(config()));
    ASSERT_TRUE(session.connect());
    session.push();  // the start-up push
    // The owner's results go into `tasks` and wait there; a test sees no posted answer until it
    // drains.
    owner = std::make_unique<ProfileOwner>(
        *state, session, [this](std::function<void()> task) { tasks.post(std::move(task)); });
    owner->onUserApplied = [this](int32_t profile) { userApplied.push_back(profile); };
    // Read last, so that tests count only the reports sent after the start-up push.
    startReports = mouse().sentCount();
  }
  void TearDown() override {
    // The owner is null when an ASSERT in SetUp failed before it was made, since TearDown runs
    // even then.
    if (owner) owner->stop();
  }

  fs::path config() const { return folder / "config.ini"; }
  // This follows bus.lastWrite without a check, so it may be used only once connect() has
  // succeeded.
  FakeHandle& mouse() { return *bus.lastWrite; }
  // Reads the file again on each call, so a comparison sees what is on disk and not what `state`
  // holds in memory.
  MouseSettings stored(int n) {
    MouseSettings settings;
    EXPECT_TRUE(readProfile(config(), n, false, Language::English, settings));
    return settings;
  }
  int32_t curConfig() { return readInitSettings(config()).currentProfile; }
  bool drained() {
    // Returns at once, running nothing, when no push is outstanding; a test that made a request is
    // waiting for the count to come back to zero.
    return tasks.runUntil([this] { return owner->pushesOutstanding() == 0; });
  }
  // The 14 reports a push of `settings` sends, from a mouse of its own.
  static std::vector<Bytes> reportsOf(MouseSettings settings) {
    // A separate bus and state keep this push out of the counts of the mouse under test, and
    // NoRecord goes with a push that has no config file to write to.
    FakeBus other;
    other.addMouse();
    AppState scratch;
    MouseSession pusher(scratch, MouseSessionPorts{.bus = &other});
    EXPECT_TRUE(pusher.connect());
    pushSettings(pusher.reports(), settings, PushTarget{}, nullptr, nullptr, PushPolicy::NoRecord);
    std::vector<Bytes> bytes;
    for (const SentReport& report : other.lastWrite->sent()) bytes.push_back(report.bytes);
    return bytes;
  }
  // The last `kPushReportCount` reports the mouse got.
  std::vector<Bytes> lastPush() {
    const std::vector<SentReport> sent = mouse().sent();
    std::vector<Bytes> bytes;
    // Should the mouse have got fewer reports than one push, the unsigned subtraction wraps to a
    // huge start and the result is an empty list. The start-up push normally rules that out.
    for (size_t i = sent.size() - kPushReportCount; i < sent.size(); ++i)
      bytes.push_back(sent[i].bytes);
    return bytes;
  }

  // The order of these members is needed: `session` is built on `state` and `bus`, so it comes
  // after them, and destruction in reverse removes `owner` before the tasks, session and state it
  // refers to.
  TempFolder folder;
  FakeBus bus;
  std::unique_ptr<AppState> state = std::make_unique<AppState>();
  MouseSession session{*state, MouseSessionPorts{.bus = &bus}};
  PostedTasks tasks;
  std::unique_ptr<ProfileOwner> owner;
  std::vector<int32_t> userApplied;
  size_t startReports = 0;
};

TEST_F(ProfileOwnerTest, AFloodOfOutsideAppliesKeepsEveryStoredProfile) {
  std::vector<MouseSettings> before;
  for (int n = 1; n <= 5; ++n) before.push_back(stored(n));
  // Plain integers are enough, since the callbacks run on the test's thread and drained() returns
  // before these locals go out of scope.
  int answered = 0, failed = 0;
  for (int i = 0; i < 300; ++i)
    owner->applyRequested(i % 5 + 1, [&](CompanionReply reply) {
      ++answered;
      if (!reply) ++failed;
    });
  ASSERT_TRUE(drained());
  EXPECT_EQ(answered, 300);
  EXPECT_EQ(failed, 0);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(stored(n), before[n - 1]) << "profile " << n;
  // The last request has i = 299, and 299 % 5 + 1 is 5. Its values are before[4], because the
  // vector counts from 0.
  EXPECT_EQ(curConfig(), 5) << "the last apply";
  EXPECT_EQ(stored(6), before[4]) << "Config6 is what the mouse runs";
  EXPECT_EQ(lastPush(), reportsOf(before[4]));
  // The number of pushes is left open: requests may be merged, as long as no push is cut short and
  // what arrives is a multiple of kPushReportCount.
  EXPECT_EQ((mouse().sentCount() - startReports) % kPushReportCount, 0u) << "whole pushes only";
}

TEST_F(ProfileOwnerTest, AReloadOfAFileThatHoldsNoProfileChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    const char* says;
  };
  const Case cases[] = {
      {"missing", [](const fs::path& f) { fs::remove(f); }, "is missing"},
      {"random bytes",
       [](const fs::path& f) {
         std::string bytes;
         // A fixed formula gives the same bytes on every run: 13, then 252, and so on. The odd
         // factor makes each stretch of 256 bytes hold every byte value once, zero included.
         for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919 + 13) % 256);
         std::ofstream(f, std::ios::binary) << bytes;
       },
       "holds no [Config1] section"},
      {"plain text",
       [](const fs::path& f) {
         std::ofstream(f, std::ios::binary) << "shopping list\nmilk\neggs\n";
       },
       "holds no [Config1] section"},
      {"a folder",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       "config.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a good file with profile 1 applied, so nothing left by the case before
    // can hide a change.
    folder.write("config.ini", fiveProfiles(1));
    owner->applyRequested(1, [](CompanionReply) {});
    ASSERT_TRUE(drained());
    const MouseSettings shown = state->settings;
    const size_t sent = mouse().sentCount();
    c.spoil(config());
    const CompanionReload reloaded = owner->reload();
    EXPECT_EQ(reloaded.reply.fault, CompanionFault::File);
    EXPECT_NE(reloaded.reply.message().find(c.says), std::string::npos) << reloaded.reply.message();
    EXPECT_EQ(state->settings, shown) << "nothing changed in memory";
    // Draining again lets a push that should not have been started finish, so that it would show
    // in the count below.
    ASSERT_TRUE(drained());
    EXPECT_EQ(mouse().sentCount(), sent) << "nothing sent";
    // remove_all copes with each state a case leaves behind: a file, a folder, or nothing at all.
    fs::remove_all(config());
  }
}

// A reload keeps the profile number and reads its values and the macros
// again; changes not applied are dropped, as a click on the profile button
// drops them. Nothing is sent while no push is under way.
TEST_F(ProfileOwnerTest, AReloadReadsTheProfileShownAndTheMacrosAgain) {
  state->settings.fireTime = 999;  // an edit not applied
  ASSERT_TRUE(ini::writeString(config(), u"Config1", u"FIRE_TIME", u"123"));
  ASSERT_TRUE(writeMacroSet(folder / "Macro_EN.dat", macroSet({u"new-a", u"new-b"})));
  const CompanionReload reloaded = owner->reload();
  EXPECT_TRUE(reloaded.reply) << reloaded.reply.message();
  EXPECT_EQ(state->app.currentProfile.load(), 1);
  EXPECT_EQ(state->settings.fireTime.load(), 123);
  EXPECT_EQ(userMacroNames(state->macros), (std::vector<std::u16string>{u"new-a", u"new-b"}));
  ASSERT_TRUE(drained());
  EXPECT_EQ(mouse().sentCount(), startReports);

  // Puts a folder in the place of the macro file, so the path exists but cannot be read as a file.
  // The reload has to report a File fault that names it.
  fs::create_directory(folder / "Macro_EN.dat.d");
  fs::remove(folder / "Macro_EN.dat");
  fs::rename(folder / "Macro_EN.dat.d", folder / "Macro_EN.dat");
  const CompanionReload unreadable = owner->reload();
  EXPECT_EQ(unreadable.reply.fault, CompanionFault::File);
  EXPECT_NE(unreadable.reply.message().find("Macro_EN.dat"), std::string::npos)
      << unreadable.reply.message();
}

// The window's start hands its push to the worker and goes on: the push
// waits out the mouse's moment after the link opened and sends the profile
// shown, and an apply asked for meanwhile reaches the mouse after it.
TEST_F(ProfileOwnerTest, TheStartUpPushRunsOnTheWorkerAndLaterRequestsFollowIt) {
  const MouseSettings shown = state->settings;
  std::optional<std::chrono::steady_clock::time_point> firstSend;
  // Set before the push is asked for, so the worker is not yet sending when the callback is
  // replaced. It writes firstSend on the worker; the test reads it only after drained().
  mouse().onSend = [&](size_t sent) {
    if (sent == startReports + 1) firstSend = std::chrono::steady_clock::now();
  };
  const auto connected = std::chrono::steady_clock::now();
  std::optional<PushResult> started;
  owner->pushAfterConnect(connected, [&](const PushResult& r) { started = r; });
  bool applied = false;
  owner->applyRequested(3, [&](CompanionReply reply) { applied = bool(reply); });
  ASSERT_TRUE(drained());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->sent, kPushReportCount);
  EXPECT_TRUE(applied);
  ASSERT_TRUE(firstSend);
  // Only the lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(*firstSend, connected + kFirstPushDelay);
  const std::vector<SentReport> sent = mouse().sent();
  // Exactly two pushes: the first kPushReportCount reports after startReports are the start-up
  // push, the last ones the apply of profile 3.
  ASSERT_EQ(sent.size(), startReports + 2 * kPushReportCount);
  std::vector<Bytes> startPush;
  for (size_t i = startReports; i < startReports + kPushReportCount; ++i)
    startPush.push_back(sent[i].bytes);
  EXPECT_EQ(startPush, reportsOf(shown));
  EXPECT_EQ(lastPush(), reportsOf(stored(3)));
  EXPECT_EQ(curConfig(), 3);
}

TEST_F(ProfileOwnerTest, AReloadDuringAPushIsPushedAndRecordedAfterIt) {
  PushGate gate;
  mouse().onSend = gate.at(startReports + 3);
  bool applied = false;
  owner->applyRequested(2, [&](CompanionReply reply) { applied = bool(reply); });
  gate.waitHeld();
  // Another program changes profile 2 while its push is under way.
  ASSERT_TRUE(ini::writeString(config(), u"Config2", u"K3", u"5"));
  // LED_STATUS goes from 2 to 0 and DPI_SET0 from 2 to 1, so `changed` differs from the settings
  // the held push is sending.
  ASSERT_TRUE(ini::writeString(config(), u"Config2", u"LED_STATUS", u"0"));
  ASSERT_TRUE(ini::writeString(config(), u"Config2", u"DPI_SET0", u"1"));
  const MouseSettings changed = stored(2);
  // The push is still held here and only this thread can release it, so a reload that waited for
  // the push to end would not return before the gate gives it up.
  ASSERT_TRUE(owner->reload().reply);
  gate.release();
  ASSERT_TRUE(drained());
  EXPECT_TRUE(applied);
  EXPECT_EQ(lastPush(), reportsOf(changed)) << "the mouse runs profile 2 as it is now";
  EXPECT_EQ(stored(6), changed) << "Config6 records it";
  EXPECT_EQ(curConfig(), 2);
}

TEST_F(ProfileOwnerTest, AnOutsideApplyThatDoesNotReachTheMouseRecordsNothing) {
  const std::string before = TempFolder::read(config());
  mouse().onSend = [this](size_t sent) {
    // The callback gets the count with the current report included, so five reports of the push
    // are through when the mouse goes away; the message must say so.
    if (sent == startReports + 5) mouse().unplug();
  };
  CompanionReply answer;
  owner->applyRequested(3, [&](CompanionReply reply) { answer = std::move(reply); });
  ASSERT_TRUE(drained());
  EXPECT_EQ(answer.fault, CompanionFault::NoMouse);
  EXPECT_NE(answer.message().find("5 of 14"), std::string::npos) << answer.message();
  // The whole text of the file is compared, so even a rewrite that kept the same values but
  // changed the layout would fail.
  EXPECT_EQ(TempFolder::read(config()), before) << "CurConfig and Config6 as they were";
}

TEST_F(ProfileOwnerTest, ASwitchDuringOutsideAppliesNeverBecomesTheUserProfile) {
  PushGate gate;
  mouse().onSend = gate.at(startReports + 2);
  std::vector<int32_t> answered;
  // A failed apply is noted as the negative number, so one list shows both the order of the
  // answers and their outcome.
  owner->applyRequested(2, [&](CompanionReply r) { answered.push_back(r ? 2 : -2); });
  gate.waitHeld();
  owner->applyRequested(4, [&](CompanionReply r) { answered.push_back(r ? 4 : -4); });
  bool switched = false;
  owner->switchTo(3, "probe", [&](const Result& r) { switched = bool(r); });
  gate.release();
  ASSERT_TRUE(drained());
  EXPECT_EQ(answered, (std::vector<int32_t>{2, 4}));
  EXPECT_TRUE(switched);
  // Requests come as apply 2, apply 4, switch to 3. The switch runs last on the mouse, but only an
  // apply writes CurConfig and Config6, so both stay with profile 4.
  EXPECT_EQ(curConfig(), 4) << "the last user apply";
  EXPECT_EQ(stored(6), stored(4));
  EXPECT_EQ(lastPush(), reportsOf(stored(3))) << "the rule's profile runs last";
  // Profile 4 did reach the mouse before the switch.
  const std::vector<SentReport> sent = mouse().sent();
  const std::vector<Bytes> four = reportsOf(stored(4));
  const size_t pushes = (sent.size() - startReports) / kPushReportCount;
  ASSERT_EQ(pushes, 3u);
  // The second push begins one push length after startReports, and its reports must be those of
  // profile 4.
  for (int i = 0; i < kPushReportCount; ++i)
    EXPECT_EQ(sent[startReports + kPushReportCount + i].bytes, four[i]);
  EXPECT_EQ(userApplied, (std::vector<int32_t>{2, 4})) << "the follower hears of user applies";
  EXPECT_EQ(state->app.currentProfile.load(), 3) << "the profile in force is shown";
}

TEST_F(ProfileOwnerTest, AnAutomaticSwitchWritesNothingAndAMissingProfileSendsNothing) {
  // Only profiles 1 and 4 exist, and K0=7 in profile 4 shows below that its values really were
  // read.
  folder.write("config.ini",
               "[Init]\r\nCurConfig=1\r\nVER_SEL=1\r\n[Config1]\r\nK0=1\r\n[Config4]\r\nK0=7\r\n");
  const std::string before = TempFolder::read(config());
  bool ok = false;
  owner->switchTo(4, "game", [&](const Result& r) { ok = bool(r); });
  ASSERT_TRUE(drained());
  EXPECT_TRUE(ok);
  EXPECT_EQ(mouse().sentCount(), startReports + kPushReportCount);
  EXPECT_EQ(state->app.currentProfile.load(), 4);
  EXPECT_EQ(state->settings.buttonFunction[0].load(), 7);
  EXPECT_EQ(TempFolder::read(config()), before) << "no CurConfig, no Config6";
  EXPECT_TRUE(userApplied.empty());

  Result missing;
  owner->switchTo(3, "game", [&](const Result& r) { missing = r; });
  // Checked before any drain, so the refusal must be given inside switchTo itself and not posted
  // from a push.
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.message().find("[Config3]"), std::string::npos) << missing.message();
  ASSERT_TRUE(drained());
  EXPECT_EQ(mouse().sentCount(), startReports + kPushReportCount);
  EXPECT_EQ(state->app.currentProfile.load(), 4);
  EXPECT_EQ(TempFolder::read(config()), before);
}

// The answer is expected without draining. TearDown stops the owner a second time, so stop() has
// to allow repeated calls.
TEST_F(ProfileOwnerTest, AfterStopNothingIsPushedAndRequestsAreAnswered) {
  owner->stop();
  CompanionReply answer;
  owner->applyRequested(2, [&](CompanionReply r) { answer = std::move(r); });
  EXPECT_FALSE(answer);
  owner->applyShown();
  EXPECT_EQ(mouse().sentCount(), startReports);
}

}  // namespace
}  // namespace qk5::test
