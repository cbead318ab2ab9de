// `qk5ctl profile show` run as a program, when the build has it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/config/mouse_settings.h"
#include "core/config/profile.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

#ifdef QK5CTL_PATH

// Outcome of a single run. exitCode is -1 when the shell did not end by a normal exit, so that
// case cannot be mistaken for one of the codes the tests expect.
struct CtlResult {
  int exitCode;
  std::string out, err;
};

// Runs `qk5ctl profile` with `args` (no blanks or quotes in them) and an optional
// program folder; stdout and stderr are captured in files of `folder`.
CtlResult runQk5ctl(const test::TempFolder& folder, const std::vector<std::string>& args,
                    const std::string& programFolder = {}) {
  std::string command;
  // Without a program folder the variable is removed rather than left alone, or a QK5MOUSE_DIR set
  // in the tester's own environment would reach the program and could change where it looks for
  // config.ini.
  command +=
      programFolder.empty() ? "env -u QK5MOUSE_DIR " : "env QK5MOUSE_DIR=" + programFolder + " ";
  command += QK5CTL_PATH " profile";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " >" + (folder / "out.txt").string() + " 2>" + (folder / "err.txt").string();
  // std::system returns a wait status, not the exit code itself, so the code is taken out with
  // WEXITSTATUS, which is meaningful only after WIFEXITED.
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::TempFolder::read(folder / "out.txt"),
          test::TempFolder::read(folder / "err.txt")};
}

// The reset values with MACRO_MODE2 set to 3, as SetUp stores them in profile 1. The output is
// compared as a whole, so order, line ends and the absence of further text count too.
constexpr char kResetProfileText[] =
    "K0=1\nK1=2\nK2=3\nK3=5\nK4=4\nK5=6\nDPI_LEVEL=0\nWHEEL_STATUS=0\nMACRO_MODE2=3\n"
    "DPI_SET0=4\nDPI_SET_EN0=1\nDPI_SET1=6\nDPI_SET_EN1=1\nDPI_SET2=8\nDPI_SET_EN2=1\n"
    "DPI_SET3=10\nDPI_SET_EN3=1\nLED_STATUS=0\nDPI_SPEED=5\nWHEEL_SPEED=2\nUSB_SPEED=2\n"
    "FIRE_TIME=50\n";

class ProfileShowTest : public testing::Test {
 protected:
  void SetUp() override {
    // Profile 2 is current and holds just two keys, and the two template sections differ in K0, so
    // the first printed line tells which section was read. Profiles 3 and 7 are left out for the
    // cases that expect exit code 2.
    config_ = folder_.write("config.ini",
                            "[Init]\r\nCurConfig=2\r\nVER_SEL=1\r\n"
                            "[Config2]\r\nK0=41\r\nDPI_SPEED=300\r\n"
                            "[CfgReset5]\r\nK0=11\r\n[CfgReset_EN5]\r\nK0=22\r\n");
    MouseSettings reset;
    reset.resetToDefaults();
    reset.macroMode2 = 3;
    // Adds [Config1] to the same file, so the program is run on what writeProfile produces. A
    // failed ASSERT in SetUp keeps the test body from running on a half-made file.
    ASSERT_TRUE(writeProfile(config_, 1, reset));
  }

  test::TempFolder folder_;
  std::filesystem::path config_;
};

TEST_F(ProfileShowTest, ResetProfilePrintsTheTwentyTwoLines) {
  const CtlResult run = runQk5ctl(folder_, {"show", "1", "--config", config_.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, kResetProfileText);
  EXPECT_EQ(run.err, "");
}

TEST_F(ProfileShowTest, DefaultsAndTemplates) {
  const struct {
    std::vector<std::string> args;
    std::string expectedFirstLine;
    std::string expectedLine;
  } cases[] = {
      // Without N: CurConfig of the file (2), values as loaded (300 -> 44).
      {{"show", "--config", config_.string()}, "K0=41\n", "DPI_SPEED=44\n"},
      // VER_SEL 1: profile 5's template is CfgReset_EN5.
      {{"show", "5", "--template", "--config", config_.string()}, "K0=22\n", "FIRE_TIME=0\n"},
  };
  for (const auto& c : cases) {
    const CtlResult run = runQk5ctl(folder_, c.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The newline is part of the expected text, so K0=410 would not pass for K0=41.
    EXPECT_EQ(run.out.substr(0, c.expectedFirstLine.size()), c.expectedFirstLine) << run.out;
    EXPECT_NE(run.out.find(c.expectedLine), std::string::npos) << run.out;
  }
  // The default config file is config.ini of the program folder.
  const CtlResult run = runQk5ctl(folder_, {"show", "1"}, folder_.path().string());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, kResetProfileText);
}

// Exit code 1 stands for arguments that cannot be used, 2 for a section or file that cannot be
// read. Number 8 gives 1 but 7 gives 2, because 7 is a valid profile number that this file does
// not hold.
TEST_F(ProfileShowTest, UsageAndFileProblems) {
  const std::string missing = (folder_ / "missing.ini").string();
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{}, 1},
      {{"list"}, 1},
      {{"show", "abc"}, 1},
      {{"show", "1x"}, 1},
      {{"show", "1", "2", "--config", config_.string()}, 1},
      {{"show", "--bogus"}, 1},
      {{"show", "--config"}, 1},
      {{"show", "99999999999", "--config", config_.string()}, 1},
      {{"show", "0", "--config", config_.string()}, 1},
      {{"show", "8", "--config", config_.string()}, 1},
      // A profile the file does not hold is not shown as zeros.
      {{"show", "--config", config_.string(), "7"}, 2},
      {{"show", "3", "--config", config_.string()}, 2},
      {{"show", "2", "--template", "--config", config_.string()}, 2},
      {{"show", "1", "--config", missing}, 2},
      {{"show", "--config", folder_.path().string()}, 2},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const CtlResult run = runQk5ctl(folder_, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
  }
  const CtlResult run = runQk5ctl(folder_, {"show", "1", "--config", missing});
  EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--config"), std::string::npos) << run.err;
}

#endif  // QK5CTL_PATH

}  // namespace
}  // namespace qk5
