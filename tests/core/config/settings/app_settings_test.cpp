/*
 * Checks how the [Init] section of config.ini turns into the current profile number and interface
 * language held in AppSettings, and how both go back to disk. The fixture gives a test its own
 * temporary folder and an AppSettings that has not been loaded yet. Loading fills in the values
 * and also the paths, so the save tests load first: the save calls take no path of their own.
 * Results are then checked in memory, in the file's bytes, or both.
 */
#include "core/config/app_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/config/data_folder.h"
#include "core/config/ini_file.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

class AppSettingsTest : public testing::Test {
 protected:
  test::TempFolder folder_;
  AppSettings app_;
};

TEST_F(AppSettingsTest, LoadReadsProfileAndLanguage) {
  // The language column is the raw VER_SEL number after it is cut to 8 bits: 256 becomes 0 and -1
  // becomes 255. CurConfig goes through a short text buffer instead, so 123456 loses its last two
  // digits and gives 1234, while -2 is kept with no range check.
  const struct {
    const char* name;
    std::optional<std::string> config;  // nullopt: no config.ini at all
    int32_t profile, language;
  } cases[] = {
      {"plain", "[Init]\r\nCurConfig=3\r\nVER_SEL=1\r\n", 3, 1},
      {"no file", std::nullopt, 0, 0},
      {"no section", "[Config1]\r\nK0=1\r\n", 0, 0},
      {"empty values", "[Init]\r\nCurConfig=\r\nVER_SEL=\r\n", 0, 0},
      {"buffer of 5 keeps 4 digits", "[Init]\r\nCurConfig=123456\r\n", 1234, 0},
      {"VER_SEL 256 is Chinese", "[Init]\r\nVER_SEL=256\r\n", 0, 0},
      {"VER_SEL 2 is English", "[Init]\r\nVER_SEL=2\r\n", 0, 2},
      {"VER_SEL -1 keeps low 8 bits", "[Init]\r\nVER_SEL=-1\r\n", 0, 255},
      {"number then text", "[Init]\r\nCurConfig=7x\r\n", 7, 0},
      {"not a number", "[Init]\r\nCurConfig=abc\r\n", 0, 0},
      {"negative profile", "[Init]\r\nCurConfig=-2\r\n", -2, 0},
      {"names ignore case", "[init]\ncurconfig=4\nver_sel=1\n", 4, 1},
      {"first section wins", "[Init]\nCurConfig=2\n[Init]\nCurConfig=5\n", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder and a new AppSettings for each row, so that the row without a file cannot see
    // the config.ini or the values of the row before.
    test::TempFolder folder;
    if (c.config) folder.write("config.ini", *c.config);
    AppSettings app;
    loadAppSettings(app, folder.path());
    EXPECT_EQ(app.currentProfile.load(), c.profile);
    // Compared as a Language, so the rows with 1, 2 and 255 all expect English here.
    EXPECT_EQ(app.language.load(), languageOfSetting(c.language));
    EXPECT_EQ(app.configPath, folder / "config.ini");
    EXPECT_EQ(app.skinsFolder, folder / "skins");
  }
}

// VER_SEL picks the interface language by zero or not, and profile 5's reset
// template by exactly 1; the program writes 0 and 1.
TEST(LanguageSettingTest, VerSelValues) {
  const struct {
    int32_t value;
    Language language, templates;
  } cases[] = {
      {0, Language::Chinese, Language::Chinese},   {1, Language::English, Language::English},
      {2, Language::English, Language::Chinese},   {7, Language::English, Language::Chinese},
      {255, Language::English, Language::Chinese},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(languageOfSetting(c.value), c.language) << c.value;
    EXPECT_EQ(templateLanguageOfSetting(c.value), c.templates) << c.value;
  }
  // The way back is not a round trip: 7 reads as English, but English gives 1, which also moves
  // the reset template from Chinese to English.
  EXPECT_EQ(settingOfLanguage(Language::Chinese), 0);
  EXPECT_EQ(settingOfLanguage(Language::English), 1);
}

TEST_F(AppSettingsTest, LoadFromAGivenConfigFile) {
  // The file may have any name: configPath keeps it, and the skins folder is taken beside it.
  const auto file = folder_.write("exported.ini", "[Init]\r\nCurConfig=5\r\nVER_SEL=0\r\n");
  loadAppSettingsFromConfig(app_, file);
  EXPECT_EQ(app_.configPath, file);
  EXPECT_EQ(app_.skinsFolder, folder_ / "skins");
  EXPECT_EQ(app_.currentProfile.load(), 5);
}

TEST_F(AppSettingsTest, UserMacroPathFollowsLanguage) {
  loadAppSettings(app_, folder_.path());
  const struct {
    int32_t language;
    const char* file;
  } cases[] = {
      {0, "Macro_CN.dat"}, {1, "Macro_EN.dat"}, {2, "Macro_EN.dat"}, {255, "Macro_EN.dat"}};
  for (const auto& c : cases) {
    // Only the language changes between rows, with no new load, so the path has to follow the
    // present language on every call.
    app_.language = languageOfSetting(c.language);
    EXPECT_EQ(userMacroPath(app_), folder_ / c.file) << c.language;
  }
}

TEST_F(AppSettingsTest, SavesKeepEveryOtherLine) {
  const std::string before =
      "; shipped settings\r\n[Init]\r\nCurConfig=3\r\nVER_SEL=0\r\n\r\n[Config1]\r\nK0=1\r\n";
  const auto file = folder_.write("config.ini", before);
  loadAppSettings(app_, folder_.path());

  // The profile number is saved from app_, so it is set there first. saveLanguage takes the new
  // value as an argument and stores it in app_ as well.
  app_.currentProfile = 4;
  EXPECT_TRUE(saveCurrentProfileNumber(app_));
  EXPECT_TRUE(saveLanguage(app_, Language::English));

  EXPECT_EQ(app_.language.load(), Language::English);
  // The whole text is compared, so a lost comment, blank line, section or CRLF fails the test.
  EXPECT_EQ(
      test::TempFolder::read(file),
      "; shipped settings\r\n[Init]\r\nCurConfig=4\r\nVER_SEL=1\r\n\r\n[Config1]\r\nK0=1\r\n");
}

TEST_F(AppSettingsTest, FirstSaveCreatesTheFile) {
  // The folder is empty, but loading still sets the path that the saves need.
  loadAppSettings(app_, folder_.path());
  app_.currentProfile = 2;
  EXPECT_TRUE(saveCurrentProfileNumber(app_));
  EXPECT_TRUE(saveLanguage(app_, Language::Chinese));
  const InitSettings init = readInitSettings(folder_ / "config.ini");
  EXPECT_EQ(init.currentProfile, 2);
  EXPECT_EQ(init.language, 0);
  // A missing VER_SEL would also read as 0 above. The fallback of 5 tells the two apart: u"0"
  // proves that the key was written.
  EXPECT_EQ(ini::readString(folder_ / "config.ini", u"Init", u"VER_SEL", 5), u"0");
}

TEST_F(AppSettingsTest, UnreadableConfigIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string before = "[Init]\r\nCurConfig=3\r\n[Config3]\r\nK0=1\r\n";
  const auto file = folder_.write("config.ini", before);
  loadAppSettings(app_, folder_.path());
  // With its permissions gone the file exists but cannot be read. A save that took it for an empty
  // file would write a new one and lose [Config3].
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  app_.currentProfile = 4;
  EXPECT_FALSE(saveCurrentProfileNumber(app_));
  EXPECT_FALSE(saveLanguage(app_, Language::English));
  // Readable again, or the comparison below could not see the content.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(test::TempFolder::read(file), before);
}

TEST_F(AppSettingsTest, ProgramFolder) {
  const char* saved = std::getenv("QK5MOUSE_DIR");
  // Copied because setenv may invalidate the pointer from getenv; the optional keeps an unset
  // variable apart from an empty one.
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;

  // Without the variable the choice depends on the program's folder and the
  // home (data_folder_test); resolving it here would touch the real home.
  setenv("QK5MOUSE_DIR", folder_.path().c_str(), 1);
  EXPECT_EQ(programFolder(), folder_.path());
  EXPECT_EQ(skinsFolderOf(folder_.path()), folder_ / "skins");

  // Before loadAppSettings the macro file is found in the program folder.
  setenv("QK5MOUSE_DIR", folder_.path().c_str(), 1);
  EXPECT_EQ(userMacroPath(app_), folder_ / "Macro_CN.dat");

  // Later tests in this process share the environment. EXPECT checks go on after a failure, so
  // this point is still reached.
  if (previous)
    setenv("QK5MOUSE_DIR", previous->c_str(), 1);
  else
    unsetenv("QK5MOUSE_DIR");
}

}  // namespace
}  // namespace qk5
