// Stress: the player mirroring DPI levels into config.ini while pushes and
// profile writes hit the same file from other threads. Runs 2 s in the normal
// build and 10 s under ThreadSanitizer (QK5_STRESS_SECONDS overrides); TSan
// must report nothing, and no key may be lost or left stale.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/base/text.h"
#include "core/config/button_function.h"
#include "core/config/profile.h"
#include "core/device/input_listener.h"
#include "core/device/macro_player.h"
#include "core/device/settings_push.h"
#include "fixture.h"

#if defined(__SANITIZE_THREAD__)
#define QK5_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QK5_UNDER_TSAN 1
#endif
#endif

namespace qk5::test {
namespace {

using namespace std::chrono_literals;

std::chrono::milliseconds stressTime() {
  if (const char* s = std::getenv("QK5_STRESS_SECONDS")) return std::chrono::seconds(std::atoi(s));
#ifdef QK5_UNDER_TSAN
  return 10s;
#else
  return 2s;
#endif
}

// The stored fields of one profile as its 22 key/value pairs.
auto storedProfile(const std::filesystem::path& file, int n) {
  MouseSettings s;
  readProfile(IniDocument::load(file), u"Config" + decimalText(n), s);
  return profileEntries(s);
}

class DpiRace : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    settings.resetToDefaults();
    settings.buttonFunction[1] = 6;  // DPI cycling on button 1: event code 0xF2
    settings.updateCycleButtons();
    other.resetToDefaults();
    other.ledStatus = 3;
    other.fireTime = 123;
    ASSERT_TRUE(link.enumerate());
  }
  MouseSettings other;  // profile 2, written again and again
};

TEST_F(DpiRace, MirroredLevelsPushesAndProfileWritesLoseNothing) {
  auto read = bus.lastRead;
  InputListener listener(link, requests, settings, macros);
  MacroPlayer player(reports, requests, settings, macros, app, PlayerPorts{});
  listener.start();
  player.start();

  const auto end = std::chrono::steady_clock::now() + stressTime();
  std::atomic<int> presses{0}, pushes{0}, writes{0};
  std::thread feeder([&] {
    for (uint8_t level = 0; std::chrono::steady_clock::now() < end; level = (level + 1) % 4) {
      read->queueInput({0x06, 0xF2, level});
      read->queueInput({0x06, 0xF2, 0x80});
      ++presses;
      // As fast as the listener reads, no faster: the queue stays short, so
      // the run ends on time.
      read->waitDrained();
      std::this_thread::sleep_for(100us);
    }
  });
  std::thread pusher([&] {
    while (std::chrono::steady_clock::now() < end) {
      pushSettings(reports, settings, app, nullptr);
      ++pushes;
    }
  });
  std::thread writer([&] {
    while (std::chrono::steady_clock::now() < end) {
      // The window saving the current profile, another profile, and an
      // unrelated key of the same file.
      EXPECT_TRUE(writeProfile(app.configPath, 1, settings));
      EXPECT_TRUE(writeProfile(app.configPath, 2, other));
      const int n = ++writes;
      EXPECT_TRUE(ini::writeString(app.configPath, u"Stress", u"Writes", decimalText(n)));
    }
  });
  feeder.join();
  pusher.join();
  writer.join();
  read->waitDrained();
  listener.stop();
  player.stop();

  EXPECT_GT(presses.load(), 0);
  std::printf("%d presses, %d pushes, %d rounds of profile writes\n", presses.load(), pushes.load(),
              writes.load());
  EXPECT_GT(pushes.load(), 0);
  // What the program holds is what the file holds: the last DPI level the
  // player mirrored included, whichever write came last.
  EXPECT_EQ(storedProfile(app.configPath, 1), profileEntries(settings));
  EXPECT_EQ(storedProfile(app.configPath, 2), profileEntries(other));
  EXPECT_EQ(configValue(u"Stress", u"Writes"), decimalText(writes.load()));
  EXPECT_EQ(configValue(u"Init", u"CurConfig"), u"1");
}

}  // namespace
}  // namespace qk5::test
