// A connected fake mouse with the core objects around it: link, feature
// reports, settings and macros of its own, and application settings pointing
// at a temporary config.ini.
#pragma once

#include <gtest/gtest.h>

#include "core/config/app_settings.h"
#include "core/config/ini_file.h"
#include "core/config/mouse_settings.h"
#include "core/device/device_link.h"
#include "core/device/feature_report.h"
#include "core/device/play_requests.h"
#include "core/macro/macro_store.h"
#include "fakes.h"

namespace qk5::test {

class DeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.addMouse();
    app.folder = folder.path();
    app.configPath = folder.path() / "config.ini";
    app.currentProfile = 1;
    app.language = Language::English;
  }

  // Connects and returns the write handle's recorder.
  FakeHandle& connect() {
    EXPECT_TRUE(link.enumerate());
    return *bus.lastWrite;
  }

  std::u16string configValue(std::u16string_view section, std::u16string_view key) {
    return ini::readString(app.configPath, section, key, 64);
  }

  // Reports as bytes, without timestamps.
  static std::vector<Bytes> bytesOf(const std::vector<SentReport>& sent) {
    std::vector<Bytes> out;
    for (const SentReport& r : sent) out.push_back(r.bytes);
    return out;
  }

  TempFolder folder;
  AppSettings app;
  FakeClock clock;
  FakeBus bus{&clock};
  DeviceLink link{bus};
  FeatureReport reports{link};
  PlayRequests requests;
  MouseSettings settings;
  MacroStore macros;
};

}  // namespace qk5::test
