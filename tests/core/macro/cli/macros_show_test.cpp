// `qk5ctl macros show` run as a program on files written by the core.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/macro/macro_file.h"
#include "core/macro/macro_store.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

struct CtlRun {
  // Stays -1 when the pipe cannot be opened, and is -1 too when the command did not end by a
  // normal exit.
  int exitCode;
  std::string out;
  std::string err;
};

class MacrosShowTest : public ::testing::Test {
 protected:
  // Runs qk5ctl with `args` (already quoted) and `env` prefixed; collects both streams.
  CtlRun run(const std::string& args, const std::string& env = "") {
    const fs::path err = dir / "stderr.txt";
    // popen captures only standard output, so standard error is sent to a file and read
    // afterwards. The shell applies a VAR=value prefix to this one command, which leaves the
    // environment of the test itself unchanged.
    const std::string command =
        env + " '" + std::string(QK5CTL_PATH) + "' " + args + " 2>'" + err.string() + "'";
    CtlRun result{-1, {}, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    // pclose waits for the command to end, so stderr.txt is complete when it is read below.
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err);
    result.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
  }

  fs::path writeExampleMacro(const fs::path& path) {
    MacroSet set;
    MacroRecord& r = set.at(0);
    setName(r, u"Burst");
    r.repeatMode = kRepeatCounted;
    r.repeatCount = 3;
    r.stepCount = 3;
    setStep(r, 0, {4, kStepPress, 40});
    setStep(r, 1, {4, kStepRelease, 30});
    setStep(r, 2, {10, kStepMoveRight, 30});
    set.count = 1;
    EXPECT_TRUE(writeMacroSet(path, set));
    return path;
  }

  test::TempFolder temp;
  // Initialised from `temp`, so it has to be declared after it.
  fs::path dir = temp.path();
};

TEST_F(MacrosShowTest, PrintsEachMacroAsTheStepListShowsIt) {
  const fs::path file = writeExampleMacro(dir / "example.dat");
  const CtlRun r = run("macros show '" + file.string() + "'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // mode=1 is the counted repeat and key 4 shows as A; the escaped bytes are the UTF-8 arrows down
  // for press and up for release. The third step has a delay of 30 ms as well, but no line for it
  // follows the movement.
  EXPECT_EQ(r.out,
            "#0 Burst mode=1 count=3 steps=3\n"
            "[\xE2\x86\x93]A\n"
            "    40ms\n"
            "[\xE2\x86\x91]A\n"
            "    30ms\n"
            "[X+]10\n");
}

TEST_F(MacrosShowTest, WithoutAFileReadsTheProgramFoldersFileOfItsLanguage) {
  writeExampleMacro(dir / "Macro_EN.dat");
  // The temporary stream is closed at the end of this statement, so the program started later sees
  // the whole file.
  std::ofstream(dir / "config.ini") << "[Init]\r\nVER_SEL=1\r\n";
  const std::string env = "QK5MOUSE_DIR='" + dir.string() + "'";
  const CtlRun english = run("macros show", env);
  EXPECT_EQ(english.exitCode, 0) << english.err;
  EXPECT_EQ(english.out.substr(0, 9), "#0 Burst ");

  // Opening the stream again replaces the old content. Only Macro_EN.dat exists in the folder, so
  // the run must fail naming the Chinese file and not fall back to the English one.
  std::ofstream(dir / "config.ini") << "[Init]\r\nVER_SEL=0\r\n";  // Chinese: Macro_CN.dat
  const CtlRun chinese = run("macros show", env);
  EXPECT_EQ(chinese.exitCode, 2);
  EXPECT_NE(chinese.err.find("Macro_CN.dat"), std::string::npos) << chinese.err;
  EXPECT_EQ(chinese.out, "");
}

TEST_F(MacrosShowTest, UsageAndMissingFileErrors) {
  // Exit code 1 stands for wrong usage, 2 for a file that cannot be used, and 0 for success, which
  // includes the help text.
  struct Case {
    std::string args;
    int exitCode;
    std::string message;  // part of what stderr says, for file problems
  } cases[] = {
      {"macros", 1, ""},
      {"macros list", 1, ""},
      {"macros show a b", 1, ""},
      {"macros show '" + (dir / "absent.dat").string() + "'", 2, "not found"},
      {"macros show '" + dir.string() + "'", 2, "is a folder"},  // a folder is no macro file
      {"macros --help", 0, ""},
  };
  for (const Case& c : cases) {
    const CtlRun r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    if (!c.message.empty()) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }
}

TEST_F(MacrosShowTest, AFileWithoutMacrosPrintsNothing) {
  // A file that exists but holds no macros is a success with no output, unlike a missing file,
  // which ends with 2.
  std::ofstream(dir / "empty.dat") << "[Macros]\r\nmacroNum=0\r\n";
  const CtlRun r = run("macros show '" + (dir / "empty.dat").string() + "'");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace qk5
