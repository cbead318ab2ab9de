// qk5ctl app-profile set, remove and list, run as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

// Runs the real qk5ctl through a shell and judges it by its exit code, its output and the rules
// file it leaves behind. Each test has two temporary folders: one is the program's own folder with
// AppProfiles.ini, the other catches the output, so that it never mixes with the program's files.
// In these tests 0 means done, 1 a wrong argument or a rule that does not exist, and 2 a config
// path or rules file that cannot be used.
struct CtlRun {
  int exitCode;
  std::string out, err;
};

class AppProfileCommandsTest : public testing::Test {
 protected:
  // qk5ctl with the program folder of this test.
  CtlRun qk5ctl(const std::vector<std::string>& args) {
    // An inherited QK5MOUSE_SIM is removed so that the caller's environment cannot leak in, and
    // `timeout` ends a run that hangs after 20 seconds.
    std::string command = "env -u QK5MOUSE_SIM QK5MOUSE_DIR='" + folder_.path().string() +
                          "' timeout 20 " QK5CTL_PATH;
    // The quotes keep blanks and empty arguments intact, which the cases " probe" and "" rely on.
    // Nothing is escaped, so an argument must not contain a single quote.
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " </dev/null >'" + (outs_ / "out.txt").string() + "' 2>'" +
               (outs_ / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code; -1 stands for a shell that did not
    // exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::TempFolder::read(outs_ / "out.txt"),
            test::TempFolder::read(outs_ / "err.txt")};
  }
  std::string rules() const { return test::TempFolder::read(folder_ / "AppProfiles.ini"); }

  test::TempFolder folder_;
  test::TempFolder outs_;
};

TEST_F(AppProfileCommandsTest, SetListAndRemoveGoThroughTheRulesFile) {
  EXPECT_EQ(qk5ctl({"app-profile", "list"}).exitCode, 0) << "no file: no rules";
  EXPECT_EQ(qk5ctl({"app-profile", "set", "probe", "4"}).exitCode, 0);
  EXPECT_EQ(qk5ctl({"app-profile", "set", "steam_app_570", "2"}).exitCode, 0);
  EXPECT_EQ(qk5ctl({"app-profile", "set", "PROBE", "5"}).exitCode, 0) << "replaces, any case";
  // Still one rule for the program: the later `set` replaced the spelling as well as the number.
  EXPECT_EQ(rules(), "[AppProfiles]\nPROBE=5\nsteam_app_570=2\n");
  const CtlRun list = qk5ctl({"app-profile", "list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out, "PROBE=5\nsteam_app_570=2\n");

  EXPECT_EQ(qk5ctl({"app-profile", "remove", "probe"}).exitCode, 0);
  EXPECT_EQ(rules(), "[AppProfiles]\nsteam_app_570=2\n");
  // The rule went with the first remove, so the same command now fails.
  const CtlRun again = qk5ctl({"app-profile", "remove", "probe"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("no rule for 'probe'"), std::string::npos) << again.err;

  // --config: the rules beside that file.
  fs::create_directory(folder_ / "other");
  // That config.ini does not exist; its path only decides which folder the rules go to.
  EXPECT_EQ(qk5ctl({"app-profile", "set", "game", "3", "--config",
                    (folder_ / "other" / "config.ini").string()})
                .exitCode,
            0);
  EXPECT_EQ(test::TempFolder::read(folder_ / "other" / "AppProfiles.ini"),
            "[AppProfiles]\ngame=3\n");

  // A folder given as the config file is refused as every command refuses
  // it: nothing lands in its parent.
  const std::string before = rules();
  // One command that writes and one that only reads.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"app-profile", "set", "game", "2"},
        std::vector<std::string>{"app-profile", "list"}}) {
    std::vector<std::string> withFolder = args;
    withFolder.insert(withFolder.end(), {"--config", (folder_ / "other").string()});
    const CtlRun r = qk5ctl(withFolder);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("not its folder"), std::string::npos) << r.err;
  }
  // Taking "other" for a file name would make the test's main folder the place for the rules, so
  // that file must be unchanged too.
  EXPECT_EQ(rules(), before);
  EXPECT_EQ(test::TempFolder::read(folder_ / "other" / "AppProfiles.ini"),
            "[AppProfiles]\ngame=3\n");
}

TEST_F(AppProfileCommandsTest, BadArgumentsExit1AndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {{"app-profile"}, "which subcommand"},
      {{"app-profile", "show"}, "unknown subcommand 'show'"},
      {{"app-profile", "set", "probe"}, "set needs PROGRAM and N"},
      {{"app-profile", "set", "probe", "0"}, "'0' is not a profile of 1 to 5"},
      {{"app-profile", "set", "probe", "6"}, "'6' is not a profile of 1 to 5"},
      {{"app-profile", "set", "probe", "4x"}, "'4x' is not a profile"},
      {{"app-profile", "set", "a=b", "4"}, "'a=b' contains '='"},
      {{"app-profile", "set", " probe", "4"}, "has blanks around it"},
      {{"app-profile", "set", "", "4"}, "is empty"},
      {{"app-profile", "remove"}, "remove needs PROGRAM"},
      {{"app-profile", "list", "extra"}, "list takes no argument"},
      {{"app-profile", "list", "--config"}, "--config needs a file name"},
  };
  // Each refusal must name its own cause and also print the usage text.
  for (const Case& c : cases) {
    const CtlRun r = qk5ctl(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.fragment;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: qk5ctl app-profile"), std::string::npos) << c.fragment;
  }
  // Checked once after all cases: a single one that wrote would have left the file behind.
  EXPECT_FALSE(fs::exists(folder_ / "AppProfiles.ini"));
}

TEST_F(AppProfileCommandsTest, AMalformedOrUnreadableFileExits2NamingTheLineAndStaysAsItWas) {
  const std::string broken = "; mine\nprobe=4\nprobe 2\n";
  folder_.write("AppProfiles.ini", broken);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"app-profile", "list"},
                                             {"app-profile", "set", "game", "1"},
                                             {"app-profile", "remove", "probe"}}) {
    const CtlRun r = qk5ctl(args);
    EXPECT_EQ(r.exitCode, 2) << args[1];
    EXPECT_NE(r.err.find("AppProfiles.ini' line 3: 'probe 2' is not PROGRAM=N"), std::string::npos)
        << r.err;
    // Not even the valid rule before the bad line is listed.
    EXPECT_EQ(r.out, "") << args[1];
  }
  EXPECT_EQ(rules(), broken);

  // The file has to go first, since the folder takes the same name.
  fs::remove(folder_ / "AppProfiles.ini");
  fs::create_directory(folder_ / "AppProfiles.ini");
  const CtlRun folder = qk5ctl({"app-profile", "set", "game", "1"});
  EXPECT_EQ(folder.exitCode, 2);
  EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
}

}  // namespace
}  // namespace qk5
