#include "core/config/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

TEST(DataFolderChoiceTest, OverrideThenWritableProgramFolderThenUserFolder) {
  const struct {
    const char* name;
    DataFolderInputs inputs;
    DataFolderKind kind;
    fs::path folder;
  } cases[] = {
      {"override wins over a read-only install",
       {"/srv/portable", "/opt/qk5mouse", false, "/home/u/.local/share/qk5mouse"},
       DataFolderKind::Override,
       "/srv/portable"},
      {"override wins over a writable folder",
       {"/srv/portable", "/home/u/build/bin", true, "/home/u/.local/share/qk5mouse"},
       DataFolderKind::Override,
       "/srv/portable"},
      {"build tree or portable copy keeps its folder",
       {"", "/home/u/build/bin", true, "/home/u/.local/share/qk5mouse"},
       DataFolderKind::Executable,
       "/home/u/build/bin"},
      {"installed program uses the user folder",
       {"", "/opt/qk5mouse", false, "/home/u/.local/share/qk5mouse"},
       DataFolderKind::User,
       "/home/u/.local/share/qk5mouse"},
      {"no home: the installed folder, read-only",
       {"", "/opt/qk5mouse", false, ""},
       DataFolderKind::Executable,
       "/opt/qk5mouse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFolderChoice choice = chooseDataFolder(c.inputs);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.folder, c.folder);
  }
}

TEST(DataFolderChoiceTest, UserFolderFollowsXdgDataHome) {
  EXPECT_EQ(userDataFolder("/x/data", "/home/u"), fs::path("/x/data/qk5mouse"));
  EXPECT_EQ(userDataFolder(nullptr, "/home/u"), fs::path("/home/u/.local/share/qk5mouse"));
  // Empty or relative XDG_DATA_HOME is not valid and falls back to the default.
  EXPECT_EQ(userDataFolder("", "/home/u"), fs::path("/home/u/.local/share/qk5mouse"));
  EXPECT_EQ(userDataFolder("data", "/home/u"), fs::path("/home/u/.local/share/qk5mouse"));
  EXPECT_EQ(userDataFolder(nullptr, nullptr), fs::path());
  EXPECT_EQ(userDataFolder(nullptr, ""), fs::path());
}

TEST(DataFolderChoiceTest, WritabilityOfRealFolders) {
  test::TempFolder folder;
  EXPECT_TRUE(folderWritable(folder.path()));
  EXPECT_FALSE(folderWritable(folder / "missing"));
  ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
  // Root writes anywhere; the decision itself is covered above.
  EXPECT_EQ(folderWritable(folder.path()), geteuid() == 0);
  ASSERT_EQ(chmod(folder.path().c_str(), 0700), 0);
}

// A shipped program folder and an empty home for the user's data.
class SeedTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(shipped_ / "skins" / "cn");
    shipped_.write("config.ini", "[Init]\r\nCurConfig=1\r\n");
    shipped_.write("Macro_EN.dat", "english macros");
    shipped_.write("Macro_CN.dat", "chinese macros");
    shipped_.write("constMacro.dat", "constant macros");
    shipped_.write("skins/en.ini", "[Main]\r\n");
    shipped_.write("skins/cn/bg.jpg", "picture");
    // Installed files are read-only for the user.
    fs::permissions(shipped_ / "config.ini", fs::perms::owner_read | fs::perms::group_read);
  }

  fs::path user() const { return home_ / "qk5mouse"; }
  std::string read(const char* name) const { return test::TempFolder::read(user() / name); }

  test::TempFolder shipped_;
  test::TempFolder home_;
};

TEST_F(SeedTest, FirstUseCopiesEveryShippedFileAndMarksTheEnd) {
  ASSERT_EQ(seedDataFolder(shipped_.path(), user()), "");
  EXPECT_EQ(read("config.ini"), "[Init]\r\nCurConfig=1\r\n");
  EXPECT_EQ(read("Macro_EN.dat"), "english macros");
  EXPECT_EQ(read("Macro_CN.dat"), "chinese macros");
  EXPECT_EQ(read("constMacro.dat"), "constant macros");
  EXPECT_EQ(read("skins/en.ini"), "[Main]\r\n");
  EXPECT_EQ(read("skins/cn/bg.jpg"), "picture");
  EXPECT_TRUE(fs::exists(user() / kSeedMarkerName));
  // The user's copy can be changed even though the shipped file is read-only.
  const fs::perms perms = fs::status(user() / "config.ini").permissions();
  EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
  // No temporary copy is left behind.
  for (const auto& entry : fs::recursive_directory_iterator(user()))
    EXPECT_NE(entry.path().extension(), ".seeding") << entry.path();
}

TEST_F(SeedTest, UsersOwnFilesAreNeverReplaced) {
  // A user who brought their own settings before the first start.
  fs::create_directories(user() / "skins");
  home_.write("qk5mouse/config.ini", "[Init]\r\nCurConfig=4\r\n");
  home_.write("qk5mouse/skins/en.ini", "my skin");
  ASSERT_EQ(seedDataFolder(shipped_.path(), user()), "");
  EXPECT_EQ(read("config.ini"), "[Init]\r\nCurConfig=4\r\n");
  EXPECT_EQ(read("skins/en.ini"), "my skin");
  EXPECT_EQ(read("Macro_EN.dat"), "english macros");

  // Once seeded, later starts copy nothing: a file the user removed stays removed
  // and changed files stay as they are.
  fs::remove(user() / "Macro_CN.dat");
  home_.write("qk5mouse/Macro_EN.dat", "edited");
  ASSERT_EQ(seedDataFolder(shipped_.path(), user()), "");
  EXPECT_FALSE(fs::exists(user() / "Macro_CN.dat"));
  EXPECT_EQ(read("Macro_EN.dat"), "edited");
}

TEST_F(SeedTest, SeedingCutShortIsCompletedOnTheNextStart) {
  // The state a kill during the copy of constMacro.dat leaves: some files in
  // place, a partial temporary copy, no marker.
  fs::create_directories(user());
  home_.write("qk5mouse/config.ini", "[Init]\r\nCurConfig=2\r\n");  // changed since
  home_.write("qk5mouse/Macro_EN.dat", "english macros");
  home_.write("qk5mouse/constMacro.dat.seeding", "const");
  ASSERT_EQ(seedDataFolder(shipped_.path(), user()), "");
  EXPECT_EQ(read("config.ini"), "[Init]\r\nCurConfig=2\r\n");
  EXPECT_EQ(read("constMacro.dat"), "constant macros");
  EXPECT_EQ(read("Macro_CN.dat"), "chinese macros");
  EXPECT_EQ(read("skins/cn/bg.jpg"), "picture");
  EXPECT_FALSE(fs::exists(user() / "constMacro.dat.seeding"));
  EXPECT_TRUE(fs::exists(user() / kSeedMarkerName));
}

TEST_F(SeedTest, LeftoverTemporaryBesideACompleteFileIsRemoved) {
  fs::create_directories(user());
  home_.write("qk5mouse/Macro_CN.dat", "mine");
  home_.write("qk5mouse/Macro_CN.dat.seeding", "chin");
  ASSERT_EQ(seedDataFolder(shipped_.path(), user()), "");
  EXPECT_EQ(read("Macro_CN.dat"), "mine");
  EXPECT_FALSE(fs::exists(user() / "Macro_CN.dat.seeding"));
}

TEST_F(SeedTest, FailureIsReportedAndLeavesNoMarker) {
  // A file where the skins folder should go: the copy cannot finish.
  fs::create_directories(user());
  home_.write("qk5mouse/skins", "not a folder");
  const std::string problem = seedDataFolder(shipped_.path(), user());
  EXPECT_NE(problem.find("skins"), std::string::npos) << problem;
  EXPECT_FALSE(fs::exists(user() / kSeedMarkerName));
  // The files before it are in place and complete.
  EXPECT_EQ(read("constMacro.dat"), "constant macros");

  // Once the obstacle is gone the next start finishes the job.
  fs::remove(user() / "skins");
  EXPECT_EQ(seedDataFolder(shipped_.path(), user()), "");
  EXPECT_EQ(read("skins/en.ini"), "[Main]\r\n");
  EXPECT_TRUE(fs::exists(user() / kSeedMarkerName));
}

TEST_F(SeedTest, UncreatableUserFolderIsAProblem) {
  home_.write("blocked", "a file");
  EXPECT_NE(seedDataFolder(shipped_.path(), home_ / "blocked" / "qk5mouse"), "");
}

}  // namespace
}  // namespace qk5
