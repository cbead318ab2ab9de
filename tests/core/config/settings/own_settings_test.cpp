// qk5mouse.conf: the program's own settings beside config.ini.
#include "core/config/own_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/config/data_folder.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

// Returns the bytes as they are, CRLF included; a file that cannot be opened gives an empty
// string.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OwnSettings, BesideConfigIni) {
  EXPECT_EQ(ownSettingsPath("/home/u/.config/qk5mouse/config.ini"),
            fs::path("/home/u/.config/qk5mouse") / kOwnSettingsFileName);
  // Both files lie in one folder, so an equal name would send these settings into the profiles'
  // file.
  EXPECT_NE(std::string(kOwnSettingsFileName), "config.ini");
}

TEST(OwnSettings, ShowChangesAsTheFileSaysIt) {
  test::TempFolder folder;
  const fs::path file = folder / kOwnSettingsFileName;
  struct Case {
    const char* content;  // nullptr: no file
    bool showChanges;
  };
  // Notices are on unless the file turns them off: no file, an empty file or the key in another
  // section all give true.
  const Case cases[] = {
      {nullptr, true},
      {"", true},
      {"[Notices]\nShowChanges=0\n", false},
      {"[Notices]\r\nShowChanges=1\r\n", true},
      {"[notices]\nshowchanges = 0\n", false},  // as the INI rules read it
      {"[Notices]\nShowChanges=no\n", true},    // only 0 turns it off
      {"[Other]\nShowChanges=0\n", true},
  };
  for (const Case& c : cases) {
    fs::remove(file);
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the read.
    if (c.content) std::ofstream(file, std::ios::binary) << c.content;
    const OwnSettingsRead read = readOwnSettings(file);
    // A missing file is an ordinary state and counts as a successful read.
    EXPECT_TRUE(read.read) << (c.content ? c.content : "(none)");
    EXPECT_EQ(read.settings.showChanges, c.showChanges) << (c.content ? c.content : "(none)");
  }
}

TEST(OwnSettings, SavingKeepsTheRestOfTheFile) {
  test::TempFolder folder;
  const fs::path file = folder / kOwnSettingsFileName;
  // No file exists yet, so this save also has to create it.
  ASSERT_TRUE(saveShowChanges(file, false));
  EXPECT_FALSE(readOwnSettings(file).settings.showChanges);
  // Appends lines these settings know nothing about, with CRLF endings that the next save must
  // keep.
  std::ofstream(file, std::ios::binary | std::ios::app) << "; a note\r\n[Later]\r\nKey=v\r\n";
  ASSERT_TRUE(saveShowChanges(file, true));
  EXPECT_TRUE(readOwnSettings(file).settings.showChanges);
  const std::string text = readAll(file);
  EXPECT_NE(text.find("ShowChanges=1"), std::string::npos) << text;
  EXPECT_NE(text.find("[Later]\r\nKey=v"), std::string::npos) << text;
  // The old line has to be replaced: a second ShowChanges line added beside it would fail here.
  EXPECT_EQ(text.find("ShowChanges=0"), std::string::npos) << text;
}

TEST(OwnSettings, AFileThatCannotBeReadOrWrittenSaysSo) {
  test::TempFolder folder;
  // A folder where the file should be: read fails naming it, defaults kept,
  // and a save does not replace it.
  const fs::path file = folder / kOwnSettingsFileName;
  // A directory cannot be read as a file even by root, so unlike a test with permission bits this
  // one needs no skip.
  fs::create_directory(file);
  const OwnSettingsRead read = readOwnSettings(file);
  EXPECT_FALSE(read.read);
  EXPECT_NE(read.read.message().find(kOwnSettingsFileName), std::string::npos)
      << read.read.message();
  // Unlike a missing file this read reports an error, yet the settings stay usable with their
  // defaults.
  EXPECT_TRUE(read.settings.showChanges);
  const Result saved = saveShowChanges(file, false);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(fs::is_directory(file));
  // A folder that does not exist.
  EXPECT_FALSE(saveShowChanges(folder / "missing" / kOwnSettingsFileName, false));
}

}  // namespace
}  // namespace qk5
