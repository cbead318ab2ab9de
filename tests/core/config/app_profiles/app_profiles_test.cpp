/*
 * Tests the rules that map a program name to a profile number, from parsing and matching to
 * changing the file and caching it. The AppProfileRulesTest cases work on text in memory, while
 * those built on AppProfilesFileTest go through a real file in a temporary folder. Two rules recur
 * in both groups: a single malformed line turns all rules off, and a change leaves the other lines
 * byte for byte as they were.
 */
#include "core/config/app_profiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

TEST(AppProfileRulesTest, ReadsRulesAroundCommentsSectionsAndLineEnds) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<AppProfileRule> rules;
  };
  // The section line is optional and its name ignores case. Blanks are dropped around name and
  // number but kept inside the name, so "  wine game.exe \t=\t 3 " gives "wine game.exe" with 3.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"comments only", "; nothing yet\r\n# still nothing\n\n", {}},
      {"section and rules", "[AppProfiles]\nprobe=4\nSteam=2\n", {{"probe", 4}, {"Steam", 2}}},
      {"no section line", "probe=1", {{"probe", 1}}},
      {"section in any case", "[ appprofiles ]\r\nprobe=5\r\n", {{"probe", 5}}},
      {"blanks around name and number", "  wine game.exe \t=\t 3 \n", {{"wine game.exe", 3}}},
      {"byte-order mark", "\xEF\xBB\xBF[AppProfiles]\nprobe=2\n", {{"probe", 2}}},
      {"UTF-8 name", "[AppProfiles]\nspi\xC3\xA9l=1\n", {{"spi\xC3\xA9l", 1}}},
  };
  for (const Case& c : cases) {
    const AppProfileRules rules = AppProfileRules::parse(c.text);
    EXPECT_FALSE(rules.malformed()) << c.name << ": " << rules.problem();
    EXPECT_EQ(rules.rules(), c.rules) << c.name;
  }
}

TEST(AppProfileRulesTest, AMalformedLineTurnsEveryRuleOffAndIsNamedWithItsLine) {
  struct Case {
    std::string text;
    std::string line;  // "line N"
    std::string fragment;
  };
  // Profile numbers run from 1 to 5: 0 and 6 lie just outside, and 44 shows that a second digit is
  // not ignored. The last case is a duplicate because names compare without regard to ASCII case.
  const std::vector<Case> cases = {
      {"garbage\n", "line 1", "'garbage' is not PROGRAM=N"},
      {"[AppProfiles]\nprobe=4\nprobe=\n", "line 3", "'probe=' is not PROGRAM=N"},
      {"probe=0\n", "line 1", "'probe=0'"},
      {"probe=6\n", "line 1", "'probe=6'"},
      {"probe=44\n", "line 1", "'probe=44'"},
      {"probe=four\n", "line 1", "'probe=four'"},
      {"=4\n", "line 1", "'=4'"},
      {"; fine\r\n[Other]\r\n", "line 2", "'[Other]' is not the [AppProfiles] section"},
      {"probe=4\nPROBE=2\n", "line 2", "'PROBE' has a rule already"},
  };
  for (const Case& c : cases) {
    // The path is handed over with the text so that the message can name the file.
    const AppProfileRules rules = AppProfileRules::parse(c.text, "/home/u/AppProfiles.ini");
    ASSERT_TRUE(rules.malformed()) << c.text;
    const std::string& problem = rules.problem();
    EXPECT_NE(problem.find("'/home/u/AppProfiles.ini' " + c.line + ": "), std::string::npos)
        << problem;
    EXPECT_NE(problem.find(c.fragment), std::string::npos) << problem;
    EXPECT_NE(problem.find("off until it is fixed"), std::string::npos) << problem;
    // Whatever came before the bad line does not count either.
    EXPECT_FALSE(rules.match({"probe", "Xmessage"})) << c.text;
  }
}

TEST(AppProfileRulesTest, MatchesInstanceOrClassIgnoringAsciiCaseFirstRuleWinning) {
  const AppProfileRules rules = AppProfileRules::parse(
      "[AppProfiles]\nprobe=4\nXmessage=2\nsteam_app_570=3\nCaf\xC3\xA9=5\n");
  ASSERT_FALSE(rules.malformed()) << rules.problem();
  struct Case {
    WindowClass window;
    std::optional<int> profile;
  };
  // A window matches by its instance or its class. Only ASCII letters fold: C3 A9 and C3 89 are
  // the small and capital form of one accented letter, yet they stay different bytes, so the last
  // case finds nothing.
  const std::vector<Case> cases = {
      {{"probe", "Xmessage"}, 4},  // both match: the first rule in the file
      {{"other", "XMESSAGE"}, 2},  // the class, another case
      {{"PROBE", ""}, 4},          // the instance alone
      {{"steam_app_570", "steam_app_570"}, 3},
      {{"steam_app_57", "Steam"}, std::nullopt},  // no prefix matches
      {{"", ""}, std::nullopt},
      {{"caf\xC3\xA9", ""}, 5},  // ASCII letters fold, the rest compares as it is
      {{"CAF\xC3\x89", ""}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rules.match(c.window), c.profile) << c.window.instance << " " << c.window.className;
}

TEST(AppProfileRulesTest, SetAndRemoveKeepEveryOtherLineByteForByte) {
  // CRLF line ends, a blank line and comments between the rules give a careless rewrite something
  // to damage.
  const std::string original =
      "; my rules\r\n[AppProfiles]\r\nprobe=4\r\n\r\n; games\r\nwine=2\r\n";
  struct Case {
    const char* name;
    std::function<void(AppProfileRules&)> change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"replace, with the new spelling", [](auto& r) { r.set("PROBE", 1); },
       "; my rules\r\n[AppProfiles]\r\nPROBE=1\r\n\r\n; games\r\nwine=2\r\n"},
      {"append after the last line", [](auto& r) { r.set("steam", 5); },
       "; my rules\r\n[AppProfiles]\r\nprobe=4\r\n\r\n; games\r\nwine=2\r\nsteam=5\r\n"},
      {"remove", [](auto& r) { EXPECT_TRUE(r.remove("Probe")); },
       "; my rules\r\n[AppProfiles]\r\n\r\n; games\r\nwine=2\r\n"},
      {"remove then set the one after",
       [](auto& r) {
         // Removing a line moves the later ones up, so the set must find wine at its new place and
         // not at the position it was parsed from.
         EXPECT_TRUE(r.remove("probe"));
         r.set("wine", 3);
       },
       "; my rules\r\n[AppProfiles]\r\n\r\n; games\r\nwine=3\r\n"},
      {"remove what is not there", [](auto& r) { EXPECT_FALSE(r.remove("nothing")); }, original},
  };
  for (const Case& c : cases) {
    AppProfileRules rules = AppProfileRules::parse(original);
    c.change(rules);
    EXPECT_EQ(rules.serialize(), c.expected) << c.name;
    // What was written reads back as the same rules.
    EXPECT_EQ(AppProfileRules::parse(rules.serialize()).rules(), rules.rules()) << c.name;
  }
  // With no text to follow, the first set also creates the section line and ends its lines with a
  // plain newline.
  AppProfileRules fresh;
  fresh.set("probe", 4);
  EXPECT_EQ(fresh.serialize(), "[AppProfiles]\nprobe=4\n");
  // The last line has no terminator and must get one before the append, or the result would be
  // "probe=4other=2". No section line is added to a file that did without one.
  AppProfileRules unterminated = AppProfileRules::parse("probe=4");
  unterminated.set("other", 2);
  EXPECT_EQ(unterminated.serialize(), "probe=4\nother=2\n");
}

TEST(AppProfileRulesTest, ProgramNamesThatCannotBeRulesAreRefused) {
  // Written as a rule, these names would not read back as themselves: outer blanks are trimmed,
  // '=' ends the name, '[' opens a section, ';' and '#' start a comment, and a newline splits the
  // line.
  for (const char* bad : {"", " probe", "probe\t", "a=b", "[probe]", ";probe", "#probe", "pro\nbe"})
    EXPECT_FALSE(programNameProblem(bad).empty()) << bad;
  // An empty problem text means the name is accepted; inner blanks, dots and capitals are allowed.
  for (const char* good : {"probe", "steam_app_570", "Wine Game.exe", "org.gnome.Nautilus"})
    EXPECT_EQ(programNameProblem(good), "") << good;
}

class AppProfilesFileTest : public testing::Test {
 protected:
  test::TempFolder folder_;
  // Must follow folder_, since members are initialised in the order of declaration. Some tests
  // write the file as "AppProfiles.ini" in that folder, so appProfilesPath has to give the same
  // name.
  fs::path file_ = appProfilesPath(folder_.path());
};

TEST_F(AppProfilesFileTest, ChangesGoThroughTheFileAndAMalformedFileIsLeftAlone) {
  ASSERT_TRUE(setAppProfile(file_, "probe", 4));
  ASSERT_TRUE(setAppProfile(file_, "wine", 2));
  EXPECT_EQ(test::TempFolder::read(file_), "[AppProfiles]\nprobe=4\nwine=2\n");
  EXPECT_TRUE(removeAppProfile(file_, "PROBE"));
  // Removing a rule that is not there is no file error: `file` reports success and `found` tells
  // the difference.
  const AppProfilesChange missing = removeAppProfile(file_, "probe");
  EXPECT_TRUE(missing.file);
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(test::TempFolder::read(file_), "[AppProfiles]\nwine=2\n");

  folder_.write("AppProfiles.ini", "wine=2\nbroken\n");
  for (const AppProfilesChange& change :
       {setAppProfile(file_, "probe", 1), removeAppProfile(file_, "wine")}) {
    EXPECT_FALSE(change);
    EXPECT_NE(change.file.message().find("line 2"), std::string::npos) << change.file.message();
  }
  EXPECT_EQ(test::TempFolder::read(file_), "wine=2\nbroken\n");
}

TEST_F(AppProfilesFileTest, AFileThatCannotBeReadIsMalformedNamingIt) {
  // A directory in the file's place exists but cannot be read as a file, and this holds for root
  // too, whom missing read permission would not stop.
  fs::create_directory(file_);
  const AppProfileRules rules = AppProfileRules::load(file_);
  EXPECT_TRUE(rules.malformed());
  EXPECT_NE(rules.problem().find(file_.string()), std::string::npos) << rules.problem();
  EXPECT_FALSE(setAppProfile(file_, "probe", 1));
  EXPECT_TRUE(fs::is_directory(file_));
  fs::remove(file_);
  EXPECT_FALSE(AppProfileRules::load(file_).malformed()) << "a missing file holds no rules";
}

// A file near its limit holds tens of thousands of rules: reading it, and
// matching a window against it, must not take time growing with the square
// of the rules (seconds at this size).
TEST_F(AppProfilesFileTest, AFileNearItsLimitIsReadAndMatchedWhole) {
  std::string text = "[AppProfiles]\n";
  int count = 0;
  while (text.size() < (1u << 20) - 64) text += "program_" + std::to_string(count++) + "=3\n";
  // The loop ends at 1,048,512 bytes or slightly more and this line adds 7, which stays below 1
  // MiB (1,048,576). The later set needs 103 more bytes (100 for the name, then "=1" and a
  // newline), which takes the text beyond it.
  text += "LAST=2\n";
  folder_.write("AppProfiles.ini", text);
  const AppProfileRules rules = AppProfileRules::load(file_);
  ASSERT_FALSE(rules.malformed()) << rules.problem();
  EXPECT_EQ(rules.rules().size(), static_cast<size_t>(count + 1));
  // The lookups cover both ends of the file: LAST is the final rule, PROGRAM_7 sits near the start
  // and matches by class, and the highest program number comes just before LAST.
  EXPECT_EQ(rules.match({"last", "Other"}), 2);
  EXPECT_EQ(rules.match({"nothing", "PROGRAM_7"}), 3);
  EXPECT_EQ(rules.find("Program_" + std::to_string(count - 1)), 3);

  // A set that would push it past the limit is refused and writes nothing.
  const AppProfilesChange grown = setAppProfile(file_, std::string(100, 'x'), 1);
  EXPECT_FALSE(grown);
  EXPECT_NE(grown.file.message().find("would grow past"), std::string::npos)
      << grown.file.message();
  EXPECT_EQ(test::TempFolder::read(file_), text);
  // A duplicate far down is still found, by its line.
  folder_.write("AppProfiles.ini", text + "program_1=4\n");
  const AppProfileRules twice = AppProfileRules::load(file_);
  EXPECT_TRUE(twice.malformed());
  EXPECT_NE(twice.problem().find("'program_1' has a rule already"), std::string::npos);
}

// Messages about the file reach terminals: UTF-16 text is named as such (not
// cut at its first NUL byte), and control characters in a line are escaped.
TEST_F(AppProfilesFileTest, MessagesSayWhyAndCarryNoControlCharacters) {
  struct Case {
    std::string bytes;
    const char* says;
  };
  // Lengths are passed because a std::string built from a plain literal would stop at the first
  // NUL: 14 is a 2-byte mark plus six 2-byte units. The literals are split before the 4 because
  // "\04" would be read as one octal escape.
  const Case cases[] = {
      {std::string("\xFF\xFEg\0a\0m\0e\0=\0"
                   "4\0",
                   14),
       "is not UTF-8 text"},
      {std::string("\xFE\xFF\0g\0=\0"
                   "4",
                   9),
       "is not UTF-8 text"},
      {"game=4\n\x1b]0;owned\x07\x1b[2J\n", "'\\x1b]0;owned\\x07\\x1b[2J' is not PROGRAM=N"},
      {"[Apps\x1b[31m]\n", "\\x1b[31m"},
  };
  for (const Case& c : cases) {
    folder_.write("AppProfiles.ini", c.bytes);
    const AppProfileRules rules = AppProfileRules::load(file_);
    ASSERT_TRUE(rules.malformed());
    EXPECT_NE(rules.problem().find(c.says), std::string::npos) << rules.problem();
    // Where char is signed, the bytes of a UTF-8 letter are negative and would count as below 0x20
    // without the cast.
    for (const char ch : rules.problem())
      EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << rules.problem();
    EXPECT_NE(rules.problem().find("off until it is fixed"), std::string::npos);
  }
}

TEST_F(AppProfilesFileTest, TheCacheReadsTheFileAgainOnlyWhenItChanged) {
  AppProfilesCache cache(file_);
  bool reloaded = false;
  // The first call counts as a reload even though no file exists yet.
  EXPECT_TRUE(cache.rules(&reloaded).rules().empty());
  EXPECT_TRUE(reloaded);
  // Called only for the flag, which has to be set back to false when nothing was read.
  cache.rules(&reloaded);
  EXPECT_FALSE(reloaded) << "nothing changed";

  ASSERT_TRUE(setAppProfile(file_, "probe", 4));  // appears
  EXPECT_EQ(cache.rules(&reloaded).find("probe"), 4);
  EXPECT_TRUE(reloaded);
  cache.rules(&reloaded);
  EXPECT_FALSE(reloaded);

  // Same size, same second: the replace gives a new inode all the same.
  ASSERT_TRUE(setAppProfile(file_, "probe", 5));
  EXPECT_EQ(cache.rules(&reloaded).find("probe"), 5);
  EXPECT_TRUE(reloaded);

  // A vanished file is a change as well: the cached probe rule must go instead of living on.
  fs::remove(file_);  // goes away
  EXPECT_TRUE(cache.rules(&reloaded).rules().empty());
  EXPECT_TRUE(reloaded);
}

}  // namespace
}  // namespace qk5
