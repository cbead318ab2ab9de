// qk5ctl's profile commands, reset and its handling of files that are not
// readable regular files, run as a program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

// Runs the qk5ctl executable through a shell and judges it by its exit status, its output and the
// bytes its files hold afterwards. The fixture tests work on a private copy of the shipped
// config.ini, which a helper names with --config, while the HostileFiles tests build their own
// folder and start the program directly. A run overwrites out.txt and err.txt in the test's
// folder, so their text is read into the result before another run can start. The tests expect 1
// for refused arguments or values and 2 for trouble with a file.
struct CtlResult {
  int exitCode;
  std::string out, err;
};

// Runs qk5ctl with `args` under a time limit (a command blocked on a named
// pipe ends with 124), stdout and stderr captured in files of `folder`.
CtlResult qk5ctl(const test::TempFolder& folder, const std::vector<std::string>& args) {
  // QK5MOUSE_SIM is removed so that a value in the tester's environment cannot reach the program,
  // and QK5MOUSE_DIR points it at the test's folder. QK5CTL_PATH has to be a string literal, since
  // it is joined to the text before it at compile time.
  std::string command =
      "env -u QK5MOUSE_SIM QK5MOUSE_DIR='" + folder.path().string() + "' timeout 20 " QK5CTL_PATH;
  // The single quotes keep spaces, semicolons and an empty string within one argument. An argument
  // must not hold a single quote itself, as that would end the quoting.
  for (const std::string& arg : args) command += " '" + arg + "'";
  // With /dev/null as standard input, a command that reads it meets the end at once instead of
  // waiting for the terminal.
  command += " </dev/null >'" + (folder / "out.txt").string() + "' 2>'" +
             (folder / "err.txt").string() + "'";
  // system() returns a wait status, not an exit code. The shell passes on the status of its last
  // command, so the 124 of timeout arrives here as well.
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::TempFolder::read(folder / "out.txt"),
          test::TempFolder::read(folder / "err.txt")};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ProfileCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(QK5_SOURCE_DIR) / "data" / "config.ini", config_);
    original_ = test::TempFolder::read(config_);
  }
  // Takes the arguments by value because it appends to them. A test that needs another config
  // file, or a command without --config, calls qk5ctl() directly.
  CtlResult run(std::vector<std::string> args) {
    args.push_back("--config");
    args.push_back(config_.string());
    return qk5ctl(folder_, args);
  }
  // Passes on standard output alone, without the profile's number, so two profiles with equal
  // values can be compared as text.
  std::string show(int n) { return run({"profile", "show", std::to_string(n)}).out; }
  // Compared without printing both files when they differ.
  bool configUnchanged() const { return test::TempFolder::read(config_) == original_; }

  // Must stay declared before config_, whose initializer uses it: members are initialized in the
  // order of their declaration.
  test::TempFolder folder_;
  fs::path config_ = folder_ / "config.ini";
  // The bytes as shipped. They are not refreshed after a successful write, so configUnchanged()
  // compares with the shipped file and not with the state before the last command.
  std::string original_;
};

// The lines of a file that differ from another's (same line count expected).
int differingLines(const std::string& a, const std::string& b) {
  // Only text ended by a newline counts as a line: "a\nb\nc" gives "a" and "b". A carriage return
  // stays in its line, so a changed line ending counts as a difference.
  std::vector<std::string> la, lb;
  for (auto* pair : {&a, &b}) {
    // The vector is chosen by address, so the two arguments must be distinct objects. The same
    // string passed twice would put all lines into the first vector and none into the second.
    auto& lines = pair == &a ? la : lb;
    std::size_t start = 0;
    for (std::size_t nl; (nl = pair->find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(pair->substr(start, nl - start));
  }
  if (la.size() != lb.size()) return -1;
  int differing = 0;
  for (std::size_t i = 0; i < la.size(); ++i) differing += la[i] != lb[i] ? 1 : 0;
  return differing;
}

TEST_F(ProfileCommandsTest, SetWritesTheKeysInAnyCaseAndKeepsEveryOtherLine) {
  // --force: profile 3 is left without a left button, on a level that is off.
  const CtlResult r = run({"profile", "set", "3", "k0=54", "Dpi_Level=3", "FIRE_TIME=300",
                           "MACRO_MODE2=9999", "--force", "DPI_SET_EN2=0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string shown = show(3);
  // The newline in each expected text closes the value, so FIRE_TIME=3000 would not pass for
  // FIRE_TIME=300.
  for (const char* line :
       {"K0=54\n", "DPI_LEVEL=3\n", "FIRE_TIME=300\n", "MACRO_MODE2=9999\n", "DPI_SET_EN2=0\n"})
    EXPECT_TRUE(contains(shown, line)) << line << " in\n" << shown;
  EXPECT_LE(differingLines(original_, test::TempFolder::read(config_)), 5);
}

TEST_F(ProfileCommandsTest, BadKeysValuesAndNumbersAreRefusedAndNothingIsWritten) {
  // The first argument is the profile number. Most values lie one step outside the range the
  // message must name, such as 55 for 0..54; others are no whole number ("1x", empty), lack the
  // '=' or name an unknown key or profile.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"3", "K0=55"}, "0..54"},
      {{"3", "K5=-1"}, "0..54"},
      {{"3", "DPI_LEVEL=4"}, "0..3"},
      {{"3", "DPI_SET0=12"}, "0..11"},
      {{"3", "DPI_SET_EN1=2"}, "0..1"},
      {{"3", "LED_STATUS=4"}, "0..3"},
      {{"3", "DPI_SPEED=10"}, "0..9"},
      {{"3", "WHEEL_SPEED=10"}, "0..9"},
      {{"3", "USB_SPEED=4"}, "0..3"},
      {{"3", "FIRE_TIME=301"}, "0..300"},
      {{"3", "WHEEL_STATUS=2"}, "0..1"},
      {{"3", "MACRO_MODE2=10000"}, "0..9999"},
      {{"3", "FIRE_TIME=1x"}, "0..300"},
      {{"3", "FIRE_TIME="}, "0..300"},
      {{"3", "NOPE=1"}, "unknown key 'NOPE'"},
      {{"3", "K0"}, "KEY=VALUE"},
      // A good key does not get written when another is bad.
      {{"3", "K0=2", "LED_STATUS=9"}, "0..3"},
      {{"8", "K0=2"}, "1..7"},
      {{"0", "K0=2"}, "1..7"},
      {{"3"}, "KEY=VALUE"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"profile", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CtlResult r = run(args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_EQ(test::TempFolder::read(config_), original_);
  }
}

TEST_F(ProfileCommandsTest, CopyExportImportCarryEveryKey) {
  // Three values are set first so that profile 2 is recognizable. They then travel from 2 to 3,
  // into the export file and on to 4, and the text is compared after the steps, so a key dropped
  // on the way shows up.
  ASSERT_EQ(run({"profile", "set", "2", "MACRO_MODE2=17", "FIRE_TIME=123", "K3=44"}).exitCode, 0);
  const std::string two = show(2);
  ASSERT_EQ(run({"profile", "copy", "2", "3"}).exitCode, 0);
  EXPECT_EQ(show(3), two);

  const fs::path exported = folder_ / "exported.ini";
  ASSERT_EQ(run({"profile", "export", "3", exported.string()}).exitCode, 0);
  // The section is Config7 although profile 3 was exported: the file does not record the number
  // the profile came from.
  EXPECT_TRUE(test::TempFolder::read(exported).starts_with("[Config7]\r\n"));
  const CtlResult imported = run({"profile", "import", exported.string(), "4"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(show(4), two);
  // Profile 7 of the export file, read with --config.
  EXPECT_EQ(qk5ctl(folder_, {"profile", "show", "7", "--config", exported.string()}).out, two);
}

TEST_F(ProfileCommandsTest, ResetWritesDefaultsTemplatesAndTheLanguagesMacros) {
  // The test's folder is also QK5MOUSE_DIR, so the default macros have to lie at this place below
  // it for reset to find them.
  const fs::path skins = folder_ / "skins" / "INI_EN";
  fs::create_directories(skins);
  fs::copy_file(fs::path(QK5_SOURCE_DIR) / "data" / "skins" / "INI_EN" / "defMacro.dat",
                skins / "defMacro.dat");
  // Profiles 1 and 3 are changed first, so that the comparisons after the reset cannot pass on
  // values that were never touched.
  ASSERT_EQ(run({"profile", "set", "1", "K1=9"}).exitCode, 0);
  ASSERT_EQ(run({"profile", "set", "3", "K1=9"}).exitCode, 0);
  ASSERT_EQ(qk5ctl(folder_, {"profile", "set", "1", "K1=1", "--config", (folder_ / "x").string()})
                .exitCode,
            2)
      << "a missing config file is not created by set";

  const CtlResult r = run({"reset"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(show(1), "K0=1\nK1=2\nK2=3\nK3=5\nK4=4\nK5=6\n"));
  EXPECT_EQ(show(3), run({"profile", "show", "3", "--template"}).out);
  // Nothing in this test or in SetUp puts a user macro file into the folder, so what is shown
  // without a path must match the defaults through the reset.
  const CtlResult macros = qk5ctl(folder_, {"macros", "show"});
  const CtlResult defaults = qk5ctl(folder_, {"macros", "show", (skins / "defMacro.dat").string()});
  EXPECT_EQ(macros.exitCode, 0) << macros.err;
  EXPECT_EQ(macros.out, defaults.out);
}

TEST_F(ProfileCommandsTest, WritesThatFailExitTwoNamingTheFileAndLeaveFilesAlone) {
  // A folder with the name of an INI file, so that only its type, not its name, can give it away.
  const fs::path folder = folder_ / "folder.ini";
  fs::create_directory(folder);
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"profile", "export", "2", (folder_ / "no" / "x.ini").string()},
       "No such file or directory"},
      {{"profile", "export", "2", folder.string()}, "is a folder"},
      {{"profile", "import", folder.string(), "2"}, "is a folder"},
      {{"profile", "import", (folder_ / "absent.ini").string(), "2"}, "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const CtlResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_EQ(test::TempFolder::read(config_), original_);
  }
}

// The profile of an export file (section Config7) with every key; `change`
// replaces or removes ("KEY" without '=') single lines of it.
std::string exportText(const std::vector<std::string>& change = {}) {
  std::string text = "[Config7]\r\n";
  // These are the values of profile 1 in the shipped config.ini. The import test below relies on
  // that when it imports them into profile 1 and expects config.ini to keep every byte, so a
  // change to either has to be made in both.
  const char* const lines[] = {"K0=1",          "K1=2",         "K2=3",          "K3=5",
                               "K4=4",          "K5=6",         "DPI_LEVEL=0",   "WHEEL_STATUS=0",
                               "MACRO_MODE2=0", "DPI_SET0=4",   "DPI_SET_EN0=1", "DPI_SET1=6",
                               "DPI_SET_EN1=1", "DPI_SET2=8",   "DPI_SET_EN2=1", "DPI_SET3=10",
                               "DPI_SET_EN3=1", "LED_STATUS=0", "DPI_SPEED=5",   "WHEEL_SPEED=2",
                               "USB_SPEED=2",   "FIRE_TIME=50"};
  for (std::string line : lines) {
    const std::string key = line.substr(0, line.find('='));
    // The text before '=' selects the line. "FIRE_TIME=" replaces it with a key that has an empty
    // value, while "K3" has no '=' and empties the line, which drops it below. A change whose key
    // is not in the list has no effect.
    for (const std::string& c : change)
      if (c.substr(0, c.find('=')) == key) line = c.find('=') == std::string::npos ? "" : c;
    if (!line.empty()) text += line + "\r\n";
  }
  return text;
}

// An import of a file that holds no Config7 profile would store a profile of
// zeros (every button off); so would a copy or export of a profile 7 that
// config.ini lacks. Each is refused with exit 2 and nothing changes.
TEST_F(ProfileCommandsTest, ImportCopyAndExportOfAProfileThatIsNotThereChangeNothing) {
  const std::string good = exportText();
  // The byte order mark of big-endian UTF-16.
  std::string utf16be = "\xfe\xff";
  // Each ASCII character becomes a zero byte and itself, so '[' turns into 00 5B. The braces
  // matter: with parentheses the zero would be a repeat count and nothing would be added.
  for (char c : good) utf16be += std::string{'\0', c};
  std::string crOnly;
  for (char c : good)
    if (c != '\n') crOnly += c;
  const fs::path data = fs::path(QK5_SOURCE_DIR) / "data";
  // The shipped config.ini is among them because it has no Config7 section, and the last entry
  // shows that a header without any key counts as no section either.
  const struct {
    const char* name;
    std::string bytes;  // written to the file, unless it is a file of the system
  } files[] = {
      {"empty.ini", ""},
      {"/etc/passwd", {}},
      {"picture.jpg", test::TempFolder::read(data / "skins" / "main_normal.jpg")},
      {"Macro_EN.dat", test::TempFolder::read(data / "Macro_EN.dat")},
      {"utf16be.ini", utf16be},
      {"cr-only.ini", crOnly},
      {"whole-config.ini", original_},
      {"only-a-header.ini", "[Config7]\r\n; nothing else\r\n"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    fs::path file = f.name;
    if (!file.is_absolute()) file = folder_.write(f.name, f.bytes);
    // A system file that this machine lacks is passed over instead of failing the test.
    if (!fs::exists(file)) continue;
    const CtlResult r = run({"profile", "import", file.string(), "1"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "no [Config7] section in '" + file.string() + "'")) << r.err;
    EXPECT_TRUE(configUnchanged());
  }
  // The good file itself goes in.
  const CtlResult imported =
      run({"profile", "import", folder_.write("good.ini", good).string(), "1"});
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  // An assertion that ends the test, because the commands below are judged against the same
  // shipped bytes and would report a change they did not make.
  ASSERT_TRUE(configUnchanged()) << "importing profile 1's own values changed config.ini";

  const fs::path target = folder_ / "f.ini";
  const struct {
    std::vector<std::string> args;
  } commands[] = {{{"profile", "copy", "7", "1"}}, {{"profile", "export", "7", target.string()}}};
  for (const auto& c : commands) {
    SCOPED_TRACE(c.args[1]);
    const CtlResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "no [Config7] section in '" + config_.string() + "'")) << r.err;
    EXPECT_TRUE(configUnchanged());
  }
  // A refused export must not leave an empty or partial target behind.
  EXPECT_FALSE(fs::exists(target));
}

// Imported values are checked against the key table profile set uses: each
// bad key is named, exit 1, nothing stored.
TEST_F(ProfileCommandsTest, ImportOfValuesOutOfRangeNamesEachKeyAndStoresNothing) {
  const struct {
    std::vector<std::string> change;
    std::vector<std::string> says;
  } cases[] = {
      {{"K0=999"}, {"K0=999: the value must be a whole number in 0..54"}},
      {{"DPI_LEVEL=7"}, {"DPI_LEVEL=7: the value must be a whole number in 0..3"}},
      {{"WHEEL_STATUS=5"}, {"WHEEL_STATUS=5: the value must be a whole number in 0..1"}},
      {{"MACRO_MODE2=-3"}, {"MACRO_MODE2=-3: the value must be a whole number in 0..9999"}},
      {{"MACRO_MODE2=99999"}, {"MACRO_MODE2=99999: the value must be a whole number in 0..9999"}},
      {{"DPI_SET0=-5"}, {"DPI_SET0=-5: the value must be a whole number in 0..11"}},
      {{"DPI_SET_EN1=2"}, {"DPI_SET_EN1=2: the value must be a whole number in 0..1"}},
      {{"LED_STATUS=9"}, {"LED_STATUS=9: the value must be a whole number in 0..3"}},
      {{"DPI_SPEED=42"}, {"DPI_SPEED=42: the value must be a whole number in 0..9"}},
      {{"WHEEL_SPEED=-1"}, {"WHEEL_SPEED=-1: the value must be a whole number in 0..9"}},
      {{"USB_SPEED=77"}, {"USB_SPEED=77: the value must be a whole number in 0..3"}},
      {{"FIRE_TIME=abc"}, {"FIRE_TIME=abc: the value must be a whole number in 0..300"}},
      {{"FIRE_TIME="}, {"FIRE_TIME=: the value must be a whole number in 0..300"}},
      {{"K3"}, {"K3 is missing"}},
      {{"K0=999", "DPI_LEVEL=7", "USB_SPEED=77", "FIRE_TIME=abc"},
       {"K0=999:", "DPI_LEVEL=7:", "USB_SPEED=77:", "FIRE_TIME=abc:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change.front());
    const fs::path file = folder_.write("bad.ini", exportText(c.change));
    // --force is given on purpose: it lets an unusable profile through, but not a missing key or a
    // value out of range.
    const CtlResult r = run({"profile", "import", file.string(), "2", "--force"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // The last case has four bad keys, and one run must name them all, not just the first it
    // meets.
    for (const std::string& says : c.says)
      EXPECT_TRUE(contains(r.err, file.string() + " [Config7]: " + says)) << r.err;
    EXPECT_TRUE(contains(r.err, "Nothing was changed.")) << r.err;
    EXPECT_TRUE(configUnchanged());
  }
}

// A profile the mouse would be hard to use with (no left click, no DPI level
// on, the current level off) is refused by set and import with the reason,
// and stored with --force.
TEST_F(ProfileCommandsTest, SetAndImportRefuseAnUnusableProfileUnlessForced) {
  // Profile 3 of the shipped file: K0 is its only left click, level 3 is off.
  const struct {
    std::vector<std::string> set;
    const char* says;
  } refused[] = {
      {{"K0=2"}, "refused: no button is the left click (K0..K5: none is 1)"},
      {{"K0=41", "K5=2"}, "refused: no button is the left click"},
      {{"DPI_SET_EN0=0", "DPI_SET_EN1=0", "DPI_SET_EN2=0"},
       "refused: no DPI level is on (DPI_SET_EN0..3 are all 0)"},
      {{"DPI_LEVEL=3"}, "refused: DPI_LEVEL=3 is a level that is off (DPI_SET_EN3=0)"},
      {{"DPI_SET_EN0=0"}, "refused: DPI_LEVEL=0 is a level that is off (DPI_SET_EN0=0)"},
  };
  // The check looks at the profile as it would be stored. Setting DPI_SET_EN0..2 to 0 leaves no
  // level on because DPI_SET_EN3 is 0 already, and DPI_SET_EN0=0 alone fails because DPI_LEVEL is
  // 0.
  for (const auto& c : refused) {
    std::vector<std::string> args = {"profile", "set", "3"};
    args.insert(args.end(), c.set.begin(), c.set.end());
    SCOPED_TRACE(c.set.front());
    const CtlResult r = run(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_TRUE(contains(r.err, "give --force")) << r.err;
    EXPECT_TRUE(configUnchanged());
  }
  // Another left button, or the level turned on with it, is fine.
  EXPECT_EQ(run({"profile", "set", "3", "K0=2", "K4=1"}).exitCode, 0);
  // DPI_LEVEL=3 alone was refused above. With DPI_SET_EN3=1 in the same command it passes, so the
  // keys are judged together and not one by one.
  EXPECT_EQ(run({"profile", "set", "3", "DPI_LEVEL=3", "DPI_SET_EN3=1"}).exitCode, 0);
  EXPECT_TRUE(contains(show(3), "K0=2\nK1=2\nK2=3\nK3=15\nK4=1\n")) << show(3);

  // K1 to K5 of the export text are 2, 3, 5, 4 and 6, so replacing K0=1 takes away the only left
  // click.
  const fs::path noLeft = folder_.write("no-left.ini", exportText({"K0=2"}));
  const CtlResult r = run({"profile", "import", noLeft.string(), "4"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "qk5ctl profile import: refused: no button is the left click"))
      << r.err;

  const CtlResult forcedSet = run({"profile", "set", "5", "K0=2", "--force"});
  EXPECT_EQ(forcedSet.exitCode, 0) << forcedSet.err;
  // The same file that was just refused, so --force alone makes the difference.
  const CtlResult forcedImport = run({"profile", "import", noLeft.string(), "4", "--force"});
  EXPECT_EQ(forcedImport.exitCode, 0) << forcedImport.err;
  EXPECT_TRUE(contains(show(4), "K0=2\n")) << show(4);
  EXPECT_TRUE(contains(show(5), "K0=2\n")) << show(5);
}

// Folders, named pipes, link loops and devices where a file belongs are named
// for what they are, and nothing waits on a pipe.
TEST(HostileFiles, CommandsNameWhatIsThereInsteadOfAFileAndNeverHang) {
  test::TempFolder folder;
  fs::create_directory(folder / "folder.ini");
  // No process holds the other end, so a plain open for reading would block until the time limit.
  ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
  // The link names itself, so following it never arrives at a file.
  fs::create_symlink("loop.ini", folder / "loop.ini");
  // Reading this device never reaches an end, so a program that read up to the end of the file
  // would not finish.
  fs::create_symlink("/dev/zero", folder / "zero.ini");
  const struct {
    const char* name;
    const char* says;
  } files[] = {{"folder.ini", "is a folder"},
               {"fifo.ini", "is a named pipe"},
               {"loop.ini", "symbolic link loop"},
               {"zero.ini", "is a device"}};
  for (const auto& f : files) {
    const std::string path = (folder / f.name).string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"profile", "show", "--config", path},
          {"profile", "set", "1", "K0=1", "--config", path},
          {"apply", "--config", path},
          {"reset", "--config", path},
          {"macros", "show", path}}) {
      SCOPED_TRACE(std::string(f.name) + " " + args[0]);
      const CtlResult r = qk5ctl(folder, args);
      // A command that hangs ends with 124, so this check also proves that none waited on the
      // pipe.
      EXPECT_EQ(r.exitCode, 2) << r.err;
      EXPECT_TRUE(contains(r.err, f.says)) << r.err;
    }
  }
}

TEST(HostileFiles, LayoutCheckReportsANamedPipeInsteadOfHanging) {
  test::TempFolder folder;
  const fs::path skins = folder / "skins";
  fs::copy(fs::path(QK5_SOURCE_DIR) / "data" / "skins", skins, fs::copy_options::recursive);
  const fs::path layout = skins / "INI_EN" / "skin_main_en.ini";
  // The shipped file has to go first, as mkfifo fails on a name that exists. The other skin files
  // stay intact, which leaves the pipe as the one thing to report.
  fs::remove(layout);
  ASSERT_EQ(::mkfifo(layout.c_str(), 0600), 0);
  const CtlResult r = qk5ctl(folder, {"layout", "check", skins.string(), "--language", "en"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(contains(r.err, "skin_main_en.ini' is a named pipe")) << r.err;
}

// Permissions stop only other users; root reads every file.
TEST(HostileFiles, UnreadableConfigIsAnErrorAndNothingIsSent) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files without permission";
  test::TempFolder folder;
  // The content is readable INI text, so the mode set next is what the commands run into.
  const fs::path config = folder.write("config.ini", "[Init]\r\nCurConfig=1\r\n");
  ::chmod(config.c_str(), 0);
  for (const char* command : {"apply", "run"}) {
    const CtlResult r = qk5ctl(folder, {command, "--config", config.string()});
    EXPECT_EQ(r.exitCode, 2) << command;
    EXPECT_TRUE(contains(r.err, "Permission denied")) << r.err;
    EXPECT_TRUE(contains(r.err, "Nothing was sent")) << r.err;
  }
  const CtlResult show = qk5ctl(folder, {"profile", "show", "--config", config.string()});
  EXPECT_EQ(show.exitCode, 2);
  // No values may be printed for a file that could not be read, since a script could take them for
  // the user's profile.
  EXPECT_EQ(show.out, "");
  ::chmod(config.c_str(), 0600);
}

}  // namespace
}  // namespace qk5
