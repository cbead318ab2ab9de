#include "core/session/profile_follower.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/app_settings.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

// The windows of the scenarios: two programs with rules, one without.
const WindowClass kGame{"game", "Game"};         // rule 4
const WindowClass kBrowser{"navigator", "Web"};  // rule 2
const WindowClass kEditor{"editor", "Editor"};   // no rule

AppProfileRules rules() {
  return AppProfileRules::parse("[AppProfiles]\ngame=4\nWEB=2\n");
}

// One step of a scenario: a focus change ("game", "web", "editor", "none"),
// or the end of the running push ("done").
struct Scenario {
  const char* name;
  std::vector<std::string> steps;
  std::vector<int> pushes;  // the profiles started, in order
};

TEST(ProfileFollowerTest, OnePushAtATimeTheLastTargetWinsNothingTwice) {
  const std::vector<Scenario> scenarios = {
      {"a rule, then back to the user's profile", {"game", "done", "editor", "done"}, {4, 1}},
      {"a window without a rule pushes nothing", {"editor", "none"}, {}},
      {"changes while a push runs: only the last, once it ends",
       {"game", "web", "editor", "web", "done", "done"},
       {4, 2}},
      {"back to what runs while a push runs: nothing more",
       {"game", "editor", "game", "done"},
       {4}},
      {"back to the profile the running push replaces: pushed again",
       {"game", "editor", "done", "done"},
       {4, 1}},
      {"no window active counts as no rule", {"web", "done", "none", "done"}, {2, 1}},
      {"the same rule's program twice: one push",
       {"game", "done", "game", "editor", "done"},
       {4, 1}},
  };
  for (const Scenario& s : scenarios) {
    std::vector<int> started;
    ProfileFollower follower([&](int profile) { started.push_back(profile); }, 1);
    follower.setRules(rules());
    for (const std::string& step : s.steps) {
      if (step == "done") {
        ASSERT_TRUE(follower.pushing()) << s.name << ": a push must be running";
        follower.pushFinished();
      } else if (step == "none") {
        follower.activeWindowChanged(std::nullopt);
      } else {
        follower.activeWindowChanged(step == "game" ? kGame : step == "web" ? kBrowser : kEditor);
      }
    }
    EXPECT_EQ(started, s.pushes) << s.name;
    EXPECT_FALSE(follower.pushing()) << s.name;
  }
}

TEST(ProfileFollowerTest, AHostThatPushesInPlaceEndsThePushFromInsideTheCall) {
  std::vector<int> started;
  ProfileFollower* self = nullptr;
  ProfileFollower follower(
      [&](int profile) {
        started.push_back(profile);
        self->pushFinished();
      },
      1);
  self = &follower;
  follower.setRules(rules());
  for (const WindowClass& w : {kGame, kGame, kBrowser, kEditor, kEditor})
    follower.activeWindowChanged(w);
  EXPECT_EQ(started, (std::vector<int>{4, 2, 1}));
  EXPECT_FALSE(follower.pushing());
}

TEST(ProfileFollowerTest, TheUsersProfileIsWhatRunsWithoutARule) {
  std::vector<int> started;
  ProfileFollower follower([&](int profile) { started.push_back(profile); }, 1);
  follower.setRules(rules());
  follower.activeWindowChanged(kGame);
  follower.pushFinished();
  // The user applied profile 3 while the game was in front.
  follower.userApplied(3);
  EXPECT_EQ(follower.inForce(), 3);
  follower.activeWindowChanged(kEditor);  // 3 runs already
  follower.activeWindowChanged(kGame);
  follower.pushFinished();
  follower.setUserProfile(5);  // CurConfig changed by another program
  follower.activeWindowChanged(kEditor);
  follower.pushFinished();
  EXPECT_EQ(started, (std::vector<int>{4, 4, 5}));
}

TEST(ProfileFollowerTest, MalformedRulesMatchNothing) {
  std::vector<int> started;
  ProfileFollower follower([&](int profile) { started.push_back(profile); }, 1);
  follower.setRules(AppProfileRules::parse("game=4\nbroken\n"));
  follower.activeWindowChanged(kGame);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(follower.target(), 1);
}

// The companion's follower: the rules file and CurConfig read from the data
// folder at each change of the active window.
TEST(FocusFollowingTest, ReadsTheRulesAndTheUsersProfileAgainWhenTheyChange) {
  test::TempFolder folder;
  folder.write("config.ini", "[Init]\r\nCurConfig=1\r\n");
  AppSettings app;
  loadAppSettings(app, folder.path());
  std::vector<int> started;
  std::vector<std::string> reports;
  FocusFollowing* self = nullptr;
  FocusFollowing following(
      app,
      [&](int profile) {
        started.push_back(profile);
        self->pushFinished();
      },
      [&](const std::string& problem) { reports.push_back(problem); });
  self = &following;

  following.activeWindowChanged(kGame);  // no rules file yet
  ASSERT_TRUE(setAppProfile(folder / "AppProfiles.ini", "game", 4));
  following.activeWindowChanged(kGame);
  folder.write("config.ini", "[Init]\r\nCurConfig=3\r\n[Config3]\r\nK0=1\r\n");  // an apply elsewhere
  following.activeWindowChanged(kEditor);
  folder.write("AppProfiles.ini", "game=4\nnot a rule\n");
  following.activeWindowChanged(kGame);
  following.activeWindowChanged(kEditor);
  // A CurConfig naming a profile the file lacks is not the user's profile:
  // switching to it would fail at every focus change.
  folder.write("config.ini", "[Init]\r\nCurConfig=5\r\n[Config3]\r\nK0=1\r\n");
  following.activeWindowChanged(kGame);
  EXPECT_EQ(started, (std::vector<int>{4, 3}));
  ASSERT_EQ(reports.size(), 1u) << "said once, when the file was read";
  EXPECT_NE(reports[0].find("AppProfiles.ini' line 2"), std::string::npos) << reports[0];
}

}  // namespace
}  // namespace qk5

namespace qk5 {
namespace {

// The program a switch names: as its rule spells it, whichever of the
// window's names matched; nothing for a window without a rule.
TEST(ProfileFollowerTest, TargetProgramIsTheMatchingRulesName) {
  std::vector<std::string> named;
  ProfileFollower* self = nullptr;
  ProfileFollower follower([&](int) { named.push_back(self->targetProgram()); }, 1);
  self = &follower;
  follower.setRules(rules());
  EXPECT_EQ(follower.targetProgram(), "");
  follower.activeWindowChanged(kGame);
  follower.pushFinished();
  follower.activeWindowChanged(kBrowser);  // matched by its class, "Web"
  follower.pushFinished();
  follower.activeWindowChanged(kEditor);
  follower.pushFinished();
  EXPECT_EQ(named, (std::vector<std::string>{"game", "WEB", ""}));
  follower.activeWindowChanged(std::nullopt);
  EXPECT_EQ(follower.targetProgram(), "");
}

}  // namespace
}  // namespace qk5
