// What both companions share for the session bus: the checks in front of an
// outside apply, the reload after another program changed the files, and the
// announcements of what changed.
#include "core/session/companion.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/device/settings_push.h"
#include "fixture.h"

namespace qk5 {
namespace {

using test::macroSet;
using test::ProgramFolder;
using test::userMacroNames;
namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as given, including "\r\n". The temporary stream closes at
// the end of the statement, so the file is complete for the next reader.
void writeFile(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Every field but the profile keeps its default, so two of these differ only if their profiles do.
CompanionStatus withProfile(int32_t profile) {
  CompanionStatus s;
  s.profile = profile;
  return s;
}

// The companion's own control, recording what reached it.
class FakeCompanion : public CompanionControl {
 public:
  CompanionStatus status() const override { return status_; }
  // Calls back before returning, which lets a test look at the reply straight after the request.
  void applyProfile(int32_t profile, std::function<void(CompanionReply)> done) override {
    applied.push_back(profile);
    done({});
  }
  CompanionReply reload() override { return {}; }
  CompanionReply showWindow() override { return {}; }
  CompanionReply setShowChanges(bool on) override {
    status_.showChanges = on;
    return {};
  }

  CompanionStatus status_;
  std::vector<int32_t> applied;
};

// Holds its own copy of the status, so an entry keeps what was announced even when the test goes
// on changing its status object.
struct Announcement {
  CompanionStatus status;
  uint8_t changes;
};

class RecordingSignals : public CompanionSignals {
 public:
  void changed(const CompanionStatus& now, uint8_t changes) override {
    seen.push_back({now, changes});
  }
  std::vector<Announcement> seen;
};

// Only profiles 1..5 that config.ini holds reach the companion: anything
// else would load a profile of zeros (every button off) or one the window's
// profile buttons cannot show.
TEST(CompanionRequests, OnlyTheUsersProfilesThatTheFileHoldsAreApplied) {
  ProgramFolder folder;
  const fs::path config = folder / "config.ini";
  const fs::path lacking = folder / "lacking.ini";
  // Three kinds of section: [Config1] and [Config3] each hold one key, which is enough to be
  // applied, [Config2] is present but has no keys, and [Config4] is absent.
  writeFile(lacking,
            "[Init]\r\nCurConfig=1\r\n[Config1]\r\nK0=1\r\n"
            "[Config2]\r\n[Config3]\r\nDPI_LEVEL=1\r\n");
  struct Case {
    fs::path file;
    int32_t profile;
    CompanionFault fault;
    const char* says;
  };
  const Case cases[] = {
      {config, 1, CompanionFault::None, ""},
      {config, 5, CompanionFault::None, ""},
      {config, 0, CompanionFault::BadArgument,
       "0 is not a profile to apply: give one of your "
       "profiles 1..5"},
      {config, 6, CompanionFault::BadArgument, "6 is not a profile to apply"},
      {config, 7, CompanionFault::BadArgument, "7 is not a profile to apply"},
      {config, -1, CompanionFault::BadArgument, "-1 is not a profile to apply"},
      {lacking, 1, CompanionFault::None, ""},
      {lacking, 3, CompanionFault::None, ""},
      // A section without a single profile key reads as a profile of zeros.
      {lacking, 2, CompanionFault::BadArgument, "has no [Config2] section"},
      {lacking, 4, CompanionFault::BadArgument, "has no [Config4] section"},
      // A folder where config.ini should be.
      {folder / "skins", 1, CompanionFault::File, "skins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + " profile " + std::to_string(c.profile));
    // A fresh companion for each case, so the size of its applied list counts this request alone.
    FakeCompanion inner;
    // The checks learn which file to look in from the inner companion's status, so this has to be
    // set before the request.
    inner.status_.configFile = c.file;
    CheckedCompanion checked(inner);
    // Empty until the callback runs, which tells a request that was never answered from one
    // answered with a fault.
    std::optional<CompanionReply> reply;
    checked.applyProfile(c.profile, [&](CompanionReply r) { reply = std::move(r); });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->fault, c.fault);
    EXPECT_NE(reply->message().find(c.says), std::string::npos) << reply->message();
    // A refused request must stop at the checks: the inner companion sees one call for an accepted
    // profile and none for any fault.
    EXPECT_EQ(inner.applied.size(), c.fault == CompanionFault::None ? 1u : 0u);
    // When the number is valid but the file lacks the section, the message must also name the
    // file, since the number alone would not explain the refusal.
    if (c.fault == CompanionFault::BadArgument && c.profile >= 1 && c.profile <= 5) {
      EXPECT_NE(reply->message().find(c.file.string()), std::string::npos) << reply->message();
    }
  }
}

TEST(CompanionRequests, APushThatDidNotGoThroughIsNoMouse) {
  // Only the full report count makes a reply that tests true. A partial push, 5 of 14, is the same
  // fault as one that sent nothing.
  EXPECT_TRUE(pushReply(3, kPushReportCount));
  const CompanionReply partial = pushReply(3, 5);
  EXPECT_EQ(partial.fault, CompanionFault::NoMouse);
  EXPECT_NE(partial.message().find("profile 3 did not reach the mouse: 5 of 14"), std::string::npos)
      << partial.message();
  EXPECT_EQ(pushReply(2, 0).fault, CompanionFault::NoMouse);
}

TEST(CompanionPublisher, AnnouncesEachChangeOnceAndNothingAtTheStart) {
  RecordingSignals bus;
  CompanionPublisher publisher;
  publisher.setSignals(&bus);
  CompanionStatus s = withProfile(1);
  s.configFile = "/a/config.ini";
  // The first update only sets the state to compare with, and the second equals it, so neither is
  // announced.
  publisher.update(s);
  publisher.update(s);
  EXPECT_TRUE(bus.seen.empty());

  struct Step {
    void (*change)(CompanionStatus&);
    uint8_t expected;
  };
  // The steps build on one status, so each must set a value that differs from what the earlier
  // ones left: the profile goes 1, 3, then 4. The windowShown and showChanges steps count as
  // changes because those fields start as false and true.
  const Step steps[] = {
      {[](CompanionStatus& c) { c.profile = 3; }, kProfileChange},
      {[](CompanionStatus& c) { c.dpiLevel = 2; }, kDpiLevelChange},
      {[](CompanionStatus& c) { c.windowShown = true; }, kWindowShownChange},
      {[](CompanionStatus& c) { c.language = Language::Chinese; }, kLanguageChange},
      {[](CompanionStatus& c) {
         c.profile = 4;
         c.dpiLevel = 1;
       },
       kProfileChange | kDpiLevelChange},
      {[](CompanionStatus& c) { c.showChanges = false; }, kShowChangesChange},
      {[](CompanionStatus& c) { c.configFile = "/b/config.ini"; }, 0},  // fixed for a run
  };
  for (const Step& step : steps) {
    const std::size_t before = bus.seen.size();
    step.change(s);
    publisher.update(s);
    publisher.update(s);  // the same again: nothing more
    // A change of configFile alone has no bit of its own and must not cause an announcement with
    // an empty mask.
    if (step.expected == 0) {
      EXPECT_EQ(bus.seen.size(), before);
      continue;
    }
    // One more entry after two updates shows that the repeat was silent, and that two fields
    // changed together share a single announcement with both bits set.
    ASSERT_EQ(bus.seen.size(), before + 1);
    EXPECT_EQ(bus.seen.back().changes, step.expected);
    EXPECT_EQ(bus.seen.back().status, s);
  }
}

TEST(CompanionPublisher, WithoutABusItOnlyFollows) {
  CompanionPublisher publisher;
  // With no signals set, updates still move the remembered status from 1 to 2. The later update
  // with 2 therefore finds nothing new, whereas a publisher that ignored the early ones would
  // still hold older state.
  publisher.update(withProfile(1));
  publisher.update(withProfile(2));
  RecordingSignals bus;
  publisher.setSignals(&bus);
  publisher.update(withProfile(2));
  EXPECT_TRUE(bus.seen.empty()) << "a change from before the bus came is not announced again";
}

// qk5ctl goes through the companion only for the file it records into,
// however the command names it.
TEST(CompanionRoute, TheSameConfigFileUnderAnyName) {
  ProgramFolder folder;
  const fs::path config = folder / "config.ini";
  fs::create_symlink(config, folder / "linked.ini");
  // The folder has to exist, because the path through "sub/.." is resolved on disk.
  fs::create_directory(folder / "sub");
  writeFile(folder / "other.ini", "[Init]\r\n");
  // Identity is decided by the file reached, not by the spelling of the path, so a symbolic link
  // and a detour through a subfolder both match.
  EXPECT_TRUE(sameConfigFile(config, config));
  EXPECT_TRUE(sameConfigFile(config, folder / "linked.ini"));
  EXPECT_TRUE(sameConfigFile(config, folder / "sub" / ".." / "config.ini"));
  EXPECT_FALSE(sameConfigFile(config, folder / "other.ini"));
  EXPECT_FALSE(sameConfigFile(config, folder / "missing.ini"));
  // A file that does not exist matches nothing, not even its own path, so equal path text alone is
  // not enough for a match.
  EXPECT_FALSE(sameConfigFile(folder / "missing.ini", folder / "missing.ini"));
}

}  // namespace
}  // namespace qk5
