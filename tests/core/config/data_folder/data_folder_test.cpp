/*
 * Checks where the program keeps its data and how it finds the files shipped with it. The path
 * functions run over tables of inputs, mostly with folders that need not exist. The fixtures then
 * build a small home and system tree in a temporary folder for resolveProgramFolder, which picks
 * the folder, moves over the files of a former data folder and sets the process-wide rule by which
 * reading a missing user file falls back to the shipped one. That rule is shared state, so the
 * order of resolutions within a test matters.
 */
#include "core/config/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/config/ini_file.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

TEST(DataFolderChoiceTest, OverrideThenProgramFolderWithDataThenUserFolder) {
  const Paths shipped = {"/home/u/.local/share/qk5mouse", "/usr/share/qk5mouse"};
  const struct {
    const char* name;
    // The inputs are, in order: the override, the program's folder, whether that folder is
    // writable, whether it holds data, the user's configuration folder, the shipped folders and
    // the former data folder. The program's folder is used in place only when both flags are true;
    // root in /usr/bin has true and false and still gets the user folder.
    DataFolderInputs inputs;
    DataFolderKind kind;
    fs::path folder;
    // Empty whenever the chosen folder stands on its own, as with Override and Executable; only
    // the User kind has shipped folders behind it to fall back on.
    Paths shippedFolders;
  } cases[] = {
      {"override wins over an installed program",
       {"/srv/portable", "/usr/bin", false, false, "/home/u/.config/qk5mouse", shipped, {}},
       DataFolderKind::Override,
       "/srv/portable",
       {}},
      {"override wins over a build tree",
       {"/srv/portable", "/home/u/build/bin", true, true, "/home/u/.config/qk5mouse", shipped, {}},
       DataFolderKind::Override,
       "/srv/portable",
       {}},
      {"build tree or portable copy keeps its folder",
       {"", "/home/u/build/bin", true, true, "/home/u/.config/qk5mouse", shipped, {}},
       DataFolderKind::Executable,
       "/home/u/build/bin",
       {}},
      {"installed program: the user's configuration folder",
       {"", "/usr/bin", false, false, "/home/u/.config/qk5mouse", shipped, {}},
       DataFolderKind::User,
       "/home/u/.config/qk5mouse",
       shipped},
      // root may write /usr/bin, which still holds no data.
      {"installed program run by root",
       {"", "/usr/bin", true, false, "/root/.config/qk5mouse", shipped, {}},
       DataFolderKind::User,
       "/root/.config/qk5mouse",
       shipped},
      {"read-only folder with data ships its files last",
       {"", "/opt/qk5mouse", false, true, "/home/u/.config/qk5mouse", shipped, {}},
       DataFolderKind::User,
       "/home/u/.config/qk5mouse",
       {"/home/u/.local/share/qk5mouse", "/usr/share/qk5mouse", "/opt/qk5mouse"}},
      {"no home: the read-only folder with data",
       {"", "/opt/qk5mouse", false, true, "", shipped, {}},
       DataFolderKind::Executable,
       "/opt/qk5mouse",
       {}},
      {"no home, installed: the last shipped folder, read-only",
       {"", "/usr/bin", false, false, "", shipped, {}},
       DataFolderKind::Executable,
       "/usr/share/qk5mouse",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFolderChoice choice = chooseDataFolder(c.inputs);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.folder, c.folder);
    EXPECT_EQ(choice.shippedFolders, c.shippedFolders);
  }
}

TEST(DataFolderChoiceTest, XdgFoldersFollowTheEnvironment) {
  const struct {
    const char* name;
    // The values are the home, the configuration folder, the data folder and the colon-separated
    // data dirs; nullptr stands for a variable that is not set.
    XdgEnvironment env;
    fs::path config;
    fs::path data;
  } cases[] = {
      {"defaults under the home",
       {"/home/u", nullptr, nullptr, nullptr},
       "/home/u/.config/qk5mouse",
       "/home/u/.local/share/qk5mouse"},
      {"absolute variables win",
       {"/home/u", "/x/cfg", "/x/data", nullptr},
       "/x/cfg/qk5mouse",
       "/x/data/qk5mouse"},
      // Empty or relative variables are invalid and fall back to the defaults.
      {"empty variables",
       {"/home/u", "", "", nullptr},
       "/home/u/.config/qk5mouse",
       "/home/u/.local/share/qk5mouse"},
      {"relative variables",
       {"/home/u", "cfg", "data", nullptr},
       "/home/u/.config/qk5mouse",
       "/home/u/.local/share/qk5mouse"},
      {"no home", {nullptr, nullptr, nullptr, nullptr}, "", ""},
      {"empty home", {"", nullptr, nullptr, nullptr}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(userConfigFolder(c.env), c.config);
    EXPECT_EQ(userDataFolder(c.env), c.data);
  }
}

// The order is also the priority: the user's data folder, then the data dirs, then the share
// folder beside the program's bin. In the second case /usr/share/ and /usr/share count as one
// folder, and the prefix of /usr/bin leads there a third time, so three sources leave a single
// entry.
TEST(DataFolderChoiceTest, ShippedFoldersInXdgOrderThenThePrefix) {
  const struct {
    const char* name;
    XdgEnvironment env;
    fs::path executableFolder;
    Paths folders;
  } cases[] = {
      {"default data dirs",
       {"/home/u", nullptr, nullptr, nullptr},
       "/usr/bin",
       {"/home/u/.local/share/qk5mouse", "/usr/local/share/qk5mouse", "/usr/share/qk5mouse"}},
      {"the variable's entries in order; relative and empty ones skipped; no folder twice",
       {"/home/u", nullptr, "/x/data", "/usr/share/:relative::/opt/kde/share:/usr/share"},
       "/usr/bin",
       {"/x/data/qk5mouse", "/usr/share/qk5mouse", "/opt/kde/share/qk5mouse"}},
      {"a prefix outside the data dirs comes last",
       {"/home/u", nullptr, nullptr, "/usr/share"},
       "/opt/qk5/bin",
       {"/home/u/.local/share/qk5mouse", "/usr/share/qk5mouse", "/opt/qk5/share/qk5mouse"}},
      {"no home, no executable",
       {nullptr, nullptr, nullptr, ""},
       "",
       {"/usr/local/share/qk5mouse", "/usr/share/qk5mouse"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shippedFolders(c.env, c.executableFolder), c.folders);
  }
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

// A home with its XDG folders and two shipped folders: the system's and one
// of a second data dir.
class LayoutTest : public testing::Test {
 protected:
  // Only the system's folder is filled. Neither the home nor the folder under opt exists yet,
  // which lets a test prove that resolving creates nothing.
  void SetUp() override {
    fs::create_directories(root_ / "usr/share/qk5mouse/skins/INI_EN");
    root_.write("usr/share/qk5mouse/config.ini", "[Init]\r\nCurConfig=1\r\n");
    root_.write("usr/share/qk5mouse/Macro_EN.dat", "english macros");
    root_.write("usr/share/qk5mouse/skins/main_mask.jpg", "mask");
    root_.write("usr/share/qk5mouse/skins/INI_EN/main.ini", "[Main]\r\n");
  }
  // The rule would outlive its test and still point into a temporary folder that is gone, so it is
  // cleared after each one.
  void TearDown() override { ini::setReadThrough({}); }

  fs::path system() const { return root_ / "usr/share/qk5mouse"; }
  fs::path user() const { return root_ / "home/.config/qk5mouse"; }
  fs::path former() const { return root_ / "home/.local/share/qk5mouse"; }
  // Searched from first to last. The folder under opt is not created by these tests, so every
  // search that reaches the system's folder has to step over a missing one.
  Paths shipped() const { return {former(), root_ / "opt/share/qk5mouse", system()}; }
  // former() comes first here, so the list includes the very skins folder that a move has to
  // judge; finding it equal to itself says nothing about whether the user changed it.
  Paths shippedSkins() const {
    Paths skins;
    for (const fs::path& f : shipped()) skins.push_back(f / kSkinsFolderName);
    return skins;
  }
  // A program folder that is neither writable nor holds data leads to the User kind. The last
  // value names the former folder; in LayoutTest it does not exist at this point, so there is
  // nothing to move.
  DataFolderInputs installed() const {
    return {"", root_ / "usr/bin", false, false, user(), shipped(), former()};
  }
  std::string read(const fs::path& file) const { return test::TempFolder::read(file); }

  test::TempFolder root_;
};

TEST_F(LayoutTest, SkinsComeFromTheFirstShippedFolderThatHasThem) {
  // The choice holds paths only. findSkinsFolder looks at the disk on each call, so this one
  // choice gives different answers as the folders below come and go.
  DataFolderChoice choice = chooseDataFolder(installed());
  EXPECT_EQ(findSkinsFolder(choice), system() / "skins");
  // A user's own skin in ~/.local/share/qk5mouse wins.
  fs::create_directories(former() / "skins");
  EXPECT_EQ(findSkinsFolder(choice), former() / "skins");
  // None anywhere: the last place looked, for the message.
  fs::remove_all(former() / "skins");
  fs::remove_all(system() / "skins");
  EXPECT_EQ(findSkinsFolder(choice), system() / "skins");
  // A folder with its own data keeps its own skins folder.
  choice = {DataFolderKind::Executable, root_ / "build/bin", {}};
  // build/bin was not created: for this kind the path is returned without looking elsewhere.
  EXPECT_EQ(findSkinsFolder(choice), root_ / "build/bin/skins");
}

TEST_F(LayoutTest, MissingUserFilesReadAsShippedUntilTheFirstWrite) {
  const ProgramFolderState state = resolveProgramFolder(installed());
  ASSERT_EQ(state.problem, "");
  EXPECT_EQ(state.kind, DataFolderKind::User);
  EXPECT_EQ(state.skinsFolder, system() / "skins");
  EXPECT_EQ(skinsFolderOf(user()), user() / "skins");  // only the process-wide resolution counts
  // Nothing copied, not even the folder made.
  EXPECT_FALSE(fs::exists(root_ / "home"));

  // The path stays the user's own throughout; the calls below find the shipped file behind it
  // through the rule, so callers need not know which of the two is read.
  const fs::path config = user() / kConfigFileName;
  EXPECT_TRUE(ini::fileExists(config));
  EXPECT_EQ(ini::readString(config, u"Init", u"CurConfig", 5), u"1");
  EXPECT_FALSE(fs::exists(root_ / "home"));

  // The first write makes the user's folder, private, and the user's copy
  // from the shipped file, in its encoding and line endings; the shipped file
  // is unchanged.
  ASSERT_TRUE(ini::writeString(config, u"Init", u"VER_SEL", u"1"));
  EXPECT_EQ(fs::status(user()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(read(config), "[Init]\r\nCurConfig=1\r\nVER_SEL=1\r\n");
  EXPECT_EQ(read(system() / kConfigFileName), "[Init]\r\nCurConfig=1\r\n");
  // From then on the user's file is read.
  EXPECT_EQ(ini::readString(config, u"Init", u"VER_SEL", 5), u"1");

  // Names outside the list, files outside the folder and files shipped nowhere
  // do not read through.
  EXPECT_FALSE(ini::fileExists(user() / "other.ini"));
  EXPECT_FALSE(ini::fileExists(user() / kChineseMacroFile));
  EXPECT_FALSE(ini::fileExists(root_ / "home" / kEnglishMacroFile));
  // The user's folder exists by now with its own config.ini, yet the macro file still comes from
  // the system: the fallback is decided for each file, not for the folder.
  EXPECT_TRUE(ini::fileExists(user() / kEnglishMacroFile));
  EXPECT_FALSE(ini::fileExists(user() / kAppProfilesFileName));
}

TEST_F(LayoutTest, UserFileThatCannotBeReadDoesNotReadThrough) {
  (void)resolveProgramFolder(installed());
  // Something of that name is there, so the file does not count as missing. Falling back here
  // would hide the failure and pass the shipped settings off as the user's.
  fs::create_directories(user() / kConfigFileName);  // a folder in its place
  const IniDocument doc = IniDocument::load(user() / kConfigFileName);
  EXPECT_TRUE(doc.failed());
  EXPECT_EQ(
      ini::readThroughSource({user(), {kConfigFileName}, {system()}}, user() / kConfigFileName),
      std::nullopt);
}

TEST_F(LayoutTest, OtherLayoutsReadNothingThrough) {
  (void)resolveProgramFolder(installed());
  // Makes sure the rule is on first; without this the false result at the end would prove nothing.
  ASSERT_TRUE(ini::fileExists(user() / kConfigFileName));
  // A later resolution to a folder of its own turns the rule off.
  DataFolderInputs portable = installed();
  // The override names the same user folder, so the files on disk and the path asked for stay the
  // same and only the rule can change the answer.
  portable.overrideFolder = user().string();
  EXPECT_EQ(resolveProgramFolder(portable).kind, DataFolderKind::Override);
  EXPECT_FALSE(ini::fileExists(user() / kConfigFileName));
}

// The folder an earlier version made: a full copy of the shipped files, the
// user's changes in it.
class FormerFolderTest : public LayoutTest {
 protected:
  void SetUp() override {
    // Has to run first, because the system's files it writes are the source of the copy below.
    LayoutTest::SetUp();
    fs::create_directories(former());
    fs::copy(system(), former(), fs::copy_options::recursive);
    root_.write("home/.local/share/qk5mouse/config.ini", "[Init]\r\nCurConfig=3\r\n");
    root_.write("home/.local/share/qk5mouse/Macro_CN.dat", "my macros");
    root_.write("home/.local/share/qk5mouse/AppProfiles.ini", "[Programs]\r\nfirefox=2\r\n");
    root_.write("home/.local/share/qk5mouse/profile2.ini", "an exported profile");
    // The lock file and the marker are the program's own leavings, not user data; a move must
    // clear them away without reporting them as files left behind.
    root_.write("home/.local/share/qk5mouse/.config.ini.lock", "");
    root_.write("home/.local/share/qk5mouse/.qk5mouse-seeded", "done");
  }
};

TEST_F(FormerFolderTest, EveryFileMovesAndIdenticalSkinsGo) {
  const ProgramFolderState state = resolveProgramFolder(installed());
  ASSERT_EQ(state.problem, "");
  EXPECT_EQ(read(user() / "config.ini"), "[Init]\r\nCurConfig=3\r\n");
  // This file is identical to the shipped one and moves all the same; only skins are compared with
  // what is shipped.
  EXPECT_EQ(read(user() / "Macro_EN.dat"), "english macros");
  EXPECT_EQ(read(user() / "Macro_CN.dat"), "my macros");
  EXPECT_EQ(read(user() / "AppProfiles.ini"), "[Programs]\r\nfirefox=2\r\n");
  EXPECT_EQ(read(user() / "profile2.ini"), "an exported profile");
  EXPECT_FALSE(fs::exists(user() / "skins"));
  EXPECT_FALSE(fs::exists(user() / kSeedMarkerName));
  EXPECT_FALSE(fs::exists(former())) << "nothing of the user's is left there";
  EXPECT_EQ(state.skinsFolder, system() / "skins");
  EXPECT_NE(state.moveMessage.find(user().string()), std::string::npos) << state.moveMessage;
  EXPECT_EQ(state.moveMessage.find("skins"), std::string::npos) << state.moveMessage;

  // Once: a second start finds nothing to move.
  const FolderMove again = moveFormerDataFolder(former(), user(), shippedSkins());
  // With the former folder gone there is no marker and no file to find, and the message of a move
  // that did nothing is empty.
  EXPECT_FALSE(again.moved);
  EXPECT_EQ(again.message(former(), user()), "");
}

TEST_F(FormerFolderTest, ChangedSkinsStayAndAreUsed) {
  root_.write("home/.local/share/qk5mouse/skins/main_mask.jpg", "my mask");
  const ProgramFolderState state = resolveProgramFolder(installed());
  ASSERT_EQ(state.problem, "");
  EXPECT_EQ(read(former() / "skins/main_mask.jpg"), "my mask");
  // One changed picture keeps the whole skins folder, unchanged files included, because
  // findSkinsFolder picks a folder as a whole and does not mix files from several.
  EXPECT_EQ(read(former() / "skins/INI_EN/main.ini"), "[Main]\r\n");
  EXPECT_EQ(state.skinsFolder, former() / "skins");
  EXPECT_FALSE(fs::exists(former() / kSeedMarkerName));
  EXPECT_FALSE(fs::exists(former() / "config.ini"));
  EXPECT_NE(state.moveMessage.find("skins"), std::string::npos) << state.moveMessage;
}

TEST_F(FormerFolderTest, SkinsCopyMissingAFileIsStillTheShippedOnes) {
  // Only what the copy contains counts: a file it lacks holds nothing of the user's, so the rest
  // still matches and the folder can go.
  fs::remove(former() / "skins/INI_EN/main.ini");
  const FolderMove move = moveFormerDataFolder(former(), user(), shippedSkins());
  EXPECT_FALSE(move.skinsKept);
  EXPECT_FALSE(fs::exists(former()));
}

TEST_F(FormerFolderTest, FilesTheUserAlreadyHasAreNotReplaced) {
  fs::create_directories(user());
  root_.write("home/.config/qk5mouse/config.ini", "[Init]\r\nCurConfig=5\r\n");
  const FolderMove move = moveFormerDataFolder(former(), user(), shippedSkins());
  ASSERT_EQ(move.problem, "");
  EXPECT_EQ(read(user() / "config.ini"), "[Init]\r\nCurConfig=5\r\n");
  EXPECT_EQ(read(former() / "config.ini"), "[Init]\r\nCurConfig=3\r\n");
  // The list names just the file that met one of the same name; the other files have moved, and
  // the skins, lock file and marker were removed.
  EXPECT_EQ(move.kept, std::vector<std::string>{"config.ini"});
  EXPECT_EQ(read(user() / "Macro_CN.dat"), "my macros");
  const std::string message = move.message(former(), user());
  EXPECT_NE(message.find("config.ini"), std::string::npos) << message;
  // The marker is gone, so the file left behind starts no second move.
  EXPECT_FALSE(moveFormerDataFolder(former(), user(), shippedSkins()).moved);
}

TEST_F(FormerFolderTest, OnlyAFormerDataFolderIsMoved) {
  // Without the marker, files of the program's own names count as a former data folder only while
  // the new folder does not exist. So config.ini alone moves in the second case and stays in the
  // third, while the marker causes a move even when the new folder is there.
  const struct {
    const char* name;
    std::vector<const char*> files;
    bool userFolderExists;
    bool moves;
  } cases[] = {
      {"a user's own skins only", {"skins/main_mask.jpg"}, false, false},
      {"an unfinished copy: no marker, user files", {"config.ini"}, false, true},
      {"the same after a move: files left behind", {"config.ini"}, true, false},
      {"the marker", {".qk5mouse-seeded"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder home;
    fs::create_directories(home / "old/skins");
    for (const char* f : c.files) home.write(std::string("old/") + f, "x");
    if (c.userFolderExists) fs::create_directories(home / "new");
    const FolderMove move = moveFormerDataFolder(home / "old", home / "new", {system() / "skins"});
    EXPECT_EQ(move.moved, c.moves);
    // The picture exists only in the first case, where it must stay. Comparing with a std::string
    // compares the characters; two plain pointers would compare addresses.
    EXPECT_EQ(fs::exists(home / "old/skins/main_mask.jpg"),
              c.files[0] == std::string("skins/main_mask.jpg"));
  }
}

TEST_F(FormerFolderTest, FailureIsReportedAndTriedAgain) {
  fs::create_directories(root_ / "home/.config");
  // A plain file where the folder should be makes creating it fail, for root as well, which a
  // permission change would not do.
  root_.write("home/.config/qk5mouse", "a file in the folder's place");
  const ProgramFolderState state = resolveProgramFolder(installed());
  EXPECT_NE(state.problem, "");
  // The marker must outlast a failed move: it is what makes the next start try again, even if the
  // new folder has been made in the meantime.
  EXPECT_TRUE(fs::exists(former() / kSeedMarkerName));
  EXPECT_EQ(read(former() / "config.ini"), "[Init]\r\nCurConfig=3\r\n");

  // With the obstacle removed, the same call finishes the move from the untouched files.
  fs::remove(user());
  EXPECT_TRUE(moveFormerDataFolder(former(), user(), shippedSkins()).moved);
  EXPECT_EQ(read(user() / "config.ini"), "[Init]\r\nCurConfig=3\r\n");
}

}  // namespace
}  // namespace qk5
