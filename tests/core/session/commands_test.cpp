#include "core/session/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "core/base/text.h"
#include "core/config/ini_file.h"
#include "fixture.h"

namespace qk5 {
namespace {

using test::macroNamesIn;
using test::ProgramFolder;
using test::storedProfile;
using test::userMacroNames;
using test::WritesFail;
namespace fs = std::filesystem;

// Every stored field away from the defaults and the shipped profiles.
MouseSettings everyFieldSet() {
  MouseSettings s;
  for (int b = 0; b < kButtonCount; ++b) s.buttonFunction[b] = 40 + b;
  s.dpiLevel = 3;
  for (int l = 0; l < kDpiLevelCount; ++l) {
    s.dpiSet[l] = static_cast<uint8_t>(11 - l);
    s.dpiSetEnabled[l] = l % 2;
  }
  s.ledStatus = 3;
  s.dpiSpeed = 9;
  s.wheelSpeed = 7;
  s.usbSpeed = 1;
  s.fireTime = 123;
  s.wheelStatus = 1;
  s.macroMode2 = 3;
  return s;
}

class CommandsTest : public ::testing::Test {
 protected:
  ProgramFolder folder;
  AppState state;
  std::filesystem::path config() const { return state.app.configPath; }
};

TEST_F(CommandsTest, SaveWritesMemoryIntoTheCurrentProfileOnly) {
  folder.load(state, 1, 3);
  const MouseSettings profile2 = storedProfile(config(), 2);
  state.settings = everyFieldSet();
  ASSERT_TRUE(saveProfileCommand(state));
  EXPECT_EQ(storedProfile(config(), 3), everyFieldSet());
  EXPECT_EQ(storedProfile(config(), 2), profile2);
}

TEST_F(CommandsTest, PickingAProfileLoadsItWithoutSavingOrRecordingIt) {
  folder.load(state, 1, 1);
  const std::string before = test::TempFolder::read(config());
  (void)selectProfileCommand(state, 4);
  EXPECT_EQ(state.app.currentProfile, 4);
  EXPECT_EQ(state.settings, storedProfile(config(), 4));
  EXPECT_EQ(test::TempFolder::read(config()), before);  // CurConfig stays 1

  for (int outside : {0, 6, 7, -1}) {
    (void)selectProfileCommand(state, outside);
    EXPECT_EQ(state.app.currentProfile, 4) << outside;
    EXPECT_EQ(state.settings, storedProfile(config(), 4)) << outside;
  }
}

// Profile 2 picked and edited, then hidden: the edits are gone, the level the
// mouse reported last stays and is recorded in Config6.
TEST_F(CommandsTest, HideDropsUnappliedEditsButKeepsTheDpiLevel) {
  folder.load(state, 1, 1);
  (void)selectProfileCommand(state, 2);
  state.settings.buttonFunction[3] = 20;
  state.settings.dpiSpeed = 1;
  state.settings.fireTime = 7;
  state.settings.mirrorDpiLevel(2);  // the mouse switched level meanwhile

  ASSERT_TRUE(hideCommand(state));
  MouseSettings expected = storedProfile(folder / "config.ini", kAppliedProfile);
  EXPECT_EQ(expected.dpiLevel, 2);
  EXPECT_EQ(state.settings, expected);
  EXPECT_NE(state.settings.fireTime, 7);
  EXPECT_EQ(state.app.currentProfile, 2);
}

TEST_F(CommandsTest, ExportThenImportRestoresEveryStoredField) {
  folder.load(state, 0, 2);
  state.settings = everyFieldSet();
  const auto file = folder / "exported.ini";
  ASSERT_TRUE(exportProfileCommand(state, file));
  EXPECT_NE(test::TempFolder::read(file).find("[Config7]"), std::string::npos);
  EXPECT_NE(test::TempFolder::read(file).find("MACRO_MODE2=3"), std::string::npos);

  state.settings.resetToDefaults();
  state.settings.macroMode2 = 0;
  (void)importProfileCommand(state, file);
  EXPECT_EQ(state.settings, everyFieldSet());
  EXPECT_EQ(state.app.currentProfile, 2);
}

TEST_F(CommandsTest, ImportOfAFileWithoutConfig7GivesZeros) {
  folder.load(state, 0, 1);
  const auto file = folder / "other.ini";
  std::ofstream(file) << "[Config1]\nK0=3\n[Config7]\nK1=9\n";
  (void)importProfileCommand(state, file);
  MouseSettings expected;
  expected.buttonFunction[1] = 9;
  EXPECT_EQ(state.settings, expected);
}

struct ResetCase {
  int32_t language;
  const char* activeMacros;  // the user macro file the reset rewrites
  const char* otherMacros;
  const char* defaults;
  const char* template5;
};

class ResetTest : public CommandsTest, public ::testing::WithParamInterface<ResetCase> {};

// After a reset profiles 2..5 equal their templates, profile 1 the built-in
// defaults and memory the current profile; the language's user macro file
// holds its default macros and the other language's file is untouched.
TEST_P(ResetTest, ProfilesAndMacrosOfTheLanguage) {
  const ResetCase& c = GetParam();
  folder.load(state, c.language, 5);
  for (int n = 1; n <= 5; ++n) (void)writeProfile(config(), n, everyFieldSet());
  state.settings = everyFieldSet();
  const std::string otherBefore = test::TempFolder::read(folder / c.otherMacros);
  const auto defaults = folder / "skins" / c.defaults;

  const ResetResult result = resetCommand(state);
  ASSERT_TRUE(result.profiles);
  EXPECT_TRUE(result.macrosWritten);
  EXPECT_EQ(result.defaultMacros, defaults);
  EXPECT_TRUE(result.macros.existed);

  MouseSettings builtIn = everyFieldSet();  // keeps MACRO_MODE2
  builtIn.resetToDefaults();
  EXPECT_EQ(storedProfile(config(), 1), builtIn);
  for (int n = 2; n <= 4; ++n) {
    EXPECT_EQ(storedProfile(config(), n), storedProfile(config(), n, true, 0)) << n;
    EXPECT_EQ(storedProfile(config(), n), storedProfile(config(), n, true, 1)) << n;
  }
  const IniDocument file = IniDocument::load(config());
  MouseSettings template5;
  readProfile(file, utf8ToUtf16(c.template5), template5);
  EXPECT_EQ(storedProfile(config(), 5), template5);
  EXPECT_EQ(state.settings, template5);

  EXPECT_EQ(macroNamesIn(userMacroPath(state.app)), macroNamesIn(defaults));
  EXPECT_EQ(userMacroNames(state.macros), macroNamesIn(defaults));
  EXPECT_EQ(test::TempFolder::read(folder / c.otherMacros), otherBefore);
}

// VER_SEL 2 shows English and uses its macros, but profile 5's English template
// is taken for exactly 1.
INSTANTIATE_TEST_SUITE_P(Languages, ResetTest,
                         ::testing::Values(ResetCase{1, "Macro_EN.dat", "Macro_CN.dat",
                                                     "INI_EN/defMacro.dat", "CfgReset_EN5"},
                                           ResetCase{0, "Macro_CN.dat", "Macro_EN.dat",
                                                     "INI_CN/defMacro.dat", "CfgReset5"},
                                           ResetCase{2, "Macro_EN.dat", "Macro_CN.dat",
                                                     "INI_EN/defMacro.dat", "CfgReset5"}));

TEST_F(CommandsTest, ResetOfProfileOneLoadsTheDefaults) {
  folder.load(state, 1, 1);
  state.settings = everyFieldSet();
  ASSERT_TRUE(resetCommand(state).profiles);
  MouseSettings expected = everyFieldSet();
  expected.resetToDefaults();
  EXPECT_EQ(state.settings, expected);
}

// The file whose opens for reading fail with EACCES (also for root, who
// would otherwise read it); empty: none.
std::string unreadablePath;
int openFailingUnreadable(const char* path, int flags) {
  if (path == unreadablePath) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags);
}

// A reset that cannot write one of its two files writes neither: config.ini
// and the user macro file stay byte for byte, and memory keeps the settings
// and macros it had. Default macros that are missing or unreadable replace
// nothing: the profiles are reset and the user's macros kept, and the notice
// says so naming both files. Before, the profiles were written and then the
// macro file failed; and missing defaults emptied the user's macro file.
TEST(ResetFailures, ResetWritesBothFilesOrNeither) {
  enum Outcome { NothingReset, ProfilesOnly };
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    std::function<void(const ProgramFolder&)> damage;
    Outcome outcome;
    std::string says;  // in the problem, or in the macros notice
  } cases[] = {
      {"read-only user macro file",
       [](const ProgramFolder& f) { fs::permissions(f / "Macro_EN.dat", fs::perms(0444)); },
       NothingReset,
       root ? "Macro_EN.dat': it is read-only (mode 0444)" : "Macro_EN.dat': Permission denied"},
      {"read-only config.ini",
       [](const ProgramFolder& f) { fs::permissions(f / "config.ini", fs::perms(0444)); },
       NothingReset, "config.ini'"},
      {"a folder in place of the user macro file",
       [](const ProgramFolder& f) {
         fs::remove(f / "Macro_EN.dat");
         fs::create_directory(f / "Macro_EN.dat");
       },
       NothingReset, "is a folder"},
      {"unreadable user macro file",
       [](const ProgramFolder& f) { unreadablePath = (f / "Macro_EN.dat").string(); }, NothingReset,
       "Macro_EN.dat' cannot be read: Permission denied"},
      {"missing default macros",
       [](const ProgramFolder& f) { fs::remove(f / "skins/INI_EN/defMacro.dat"); }, ProfilesOnly,
       "defMacro.dat' does not exist; your macros in '"},
      {"unreadable default macros",
       [](const ProgramFolder& f) { unreadablePath = (f / "skins/INI_EN/defMacro.dat").string(); },
       ProfilesOnly, "defMacro.dat' cannot be read: Permission denied; your macros in '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder;
    AppState state;
    folder.load(state, 1, 2);
    state.settings = everyFieldSet();
    const auto macros = userMacroNames(state.macros);
    c.damage(folder);
    const auto before = test::snapshot(folder.path());
    const std::string macroFile = fs::is_regular_file(folder / "Macro_EN.dat")
                                      ? test::TempFolder::read(folder / "Macro_EN.dat")
                                      : "";
    ini::setOpenFunctionForTesting(openFailingUnreadable);

    const ResetResult result = resetCommand(state);
    ini::setOpenFunctionForTesting(nullptr);
    unreadablePath.clear();
    EXPECT_FALSE(result.macrosWritten);
    EXPECT_EQ(userMacroNames(state.macros), macros);
    if (c.outcome == NothingReset) {
      EXPECT_FALSE(result.profiles);
      EXPECT_NE(result.profiles.message().find(c.says), std::string::npos)
          << result.profiles.message();
      EXPECT_EQ(state.settings, everyFieldSet());
      EXPECT_EQ(test::snapshot(folder.path()), before);
    } else {
      ASSERT_TRUE(result.profiles) << result.profiles.message();
      const std::string notice = resetMacrosNotice(result);
      EXPECT_NE(notice.find(c.says), std::string::npos) << notice;
      EXPECT_NE(notice.find((folder / "Macro_EN.dat").string()), std::string::npos) << notice;
      MouseSettings defaults = everyFieldSet();
      defaults.resetToDefaults();
      EXPECT_EQ(storedProfile(folder / "config.ini", 1), defaults);
      EXPECT_EQ(test::TempFolder::read(folder / "Macro_EN.dat"), macroFile);
    }
    fs::permissions(folder / "config.ini", fs::perms(0644));
    if (fs::is_regular_file(folder / "Macro_EN.dat"))
      fs::permissions(folder / "Macro_EN.dat", fs::perms(0644));
  }
}

// Nothing can be written: every command that writes says so, the files stay
// as they were and memory is not half changed.
TEST_F(CommandsTest, FailedWritesReportFalseAndChangeNoFile) {
  folder.load(state, 1, 2);
  state.settings = everyFieldSet();
  state.settings.mirrorDpiLevel(2);
  const MouseSettings edited = state.settings;
  const auto files = test::snapshot(folder.path());
  const auto macrosBefore = userMacroNames(state.macros);
  {
    WritesFail fail(folder.path());
    EXPECT_FALSE(saveProfileCommand(state));
    EXPECT_FALSE(exportProfileCommand(state, folder / "exported.ini"));

    const ResetResult reset = resetCommand(state);
    EXPECT_FALSE(reset.profiles);
    EXPECT_FALSE(reset.macrosWritten);
    EXPECT_EQ(state.settings, edited);
    EXPECT_EQ(userMacroNames(state.macros), macrosBefore);

    // Hide still drops the edits, but keeps the level the mouse runs.
    EXPECT_FALSE(hideCommand(state));
    EXPECT_EQ(state.settings.dpiLevel, 2);
    EXPECT_EQ(state.settings.fireTime, storedProfile(config(), kAppliedProfile).fireTime);

    const LanguageSwitchResult language = switchLanguage(state, Language::Chinese);
    EXPECT_FALSE(language.languageSaved);
    EXPECT_TRUE(language.layouts.loaded());
    EXPECT_EQ(state.app.language, Language::Chinese);
  }
  EXPECT_EQ(test::snapshot(folder.path()), files);
}

TEST_F(CommandsTest, DefaultMacroPathFollowsTheLanguage) {
  folder.load(state, 0, 1);
  EXPECT_EQ(defaultMacroPath(state), folder / "skins/INI_CN/defMacro.dat");
  for (int32_t english : {1, 2}) {
    state.app.language = languageOfSetting(english);
    EXPECT_EQ(defaultMacroPath(state), folder / "skins/INI_EN/defMacro.dat");
  }
}

// Chinese to English and back: each language reads its own macro file, the
// layouts and function name 14 follow, VER_SEL records the choice.
TEST_F(CommandsTest, LanguageSwitchLoadsTheLanguagesLayoutsAndMacros) {
  folder.load(state, 0, 1);
  const std::vector<std::u16string> english{u"en-a", u"en-b"};
  const std::vector<std::u16string> chinese{u"cn-a", u"cn-b", u"cn-c"};
  const struct {
    int value;
    const char* macroFile;
    std::vector<std::u16string> macros;
    std::u16string_view function14;
  } steps[] = {
      {1, "Macro_EN.dat", english, kReportRateNameEnglish},
      {0, "Macro_CN.dat", chinese, kReportRateNameChinese},
  };
  const auto macroFiles = [&] {
    return test::TempFolder::read(folder / "Macro_EN.dat") +
           test::TempFolder::read(folder / "Macro_CN.dat");
  };
  const std::string files = macroFiles();
  for (const auto& step : steps) {
    const LanguageSwitchResult result = switchLanguage(state, languageOfSetting(step.value));
    EXPECT_TRUE(result.languageSaved);
    ASSERT_TRUE(result.layouts.loaded());
    EXPECT_EQ(result.macroPath, folder / step.macroFile);
    EXPECT_TRUE(result.macros.existed);
    EXPECT_EQ(result.macros.count, static_cast<int>(step.macros.size()));
    EXPECT_EQ(userMacroNames(state.macros), step.macros);
    EXPECT_EQ(state.app.language, languageOfSetting(step.value));
    EXPECT_EQ(readInitSettings(config()).language, step.value);
    EXPECT_EQ(state.layout.functionNames[kReportRateFunctionName], step.function14);
    SkinLayout expected;
    ASSERT_TRUE(loadAllLayouts(expected, folder / "skins", languageOfSetting(step.value)).loaded());
    EXPECT_EQ(state.layout, expected);
  }
  // The macro files keep their own macros.
  EXPECT_EQ(macroFiles(), files);
}

TEST_F(CommandsTest, LanguageSwitchDropsUnsavedMacroEditsEvenForTheSameLanguage) {
  folder.load(state, 1, 1);
  state.macros.edit([](MacroContents& m) {
    setName(m.user.at(0), u"edited");
    m.user.count = 1;
  });
  const LanguageSwitchResult result = switchLanguage(state, Language::English);
  ASSERT_TRUE(result.layouts.loaded());
  EXPECT_EQ(userMacroNames(state.macros), (std::vector<std::u16string>{u"en-a", u"en-b"}));
  EXPECT_EQ(state.macros.currentMacro(), 1);
  EXPECT_EQ(macroNamesIn(folder / "Macro_EN.dat"), userMacroNames(state.macros));
}

TEST_F(CommandsTest, LanguageSwitchWithoutAMacroFileLeavesNoMacros) {
  folder.load(state, 1, 1);
  std::filesystem::remove(folder / "Macro_CN.dat");
  const LanguageSwitchResult result = switchLanguage(state, Language::Chinese);
  EXPECT_FALSE(result.macros.existed);
  EXPECT_EQ(state.macros.userMacroCount(), 0);
}

// A missing layout file ends the program; VER_SEL is already written, so the
// next start tries the same language.
TEST_F(CommandsTest, LanguageSwitchWithAMissingLayoutFileReportsIt) {
  folder.load(state, 0, 1);
  std::filesystem::remove(folder / "skins/INI_EN/skin_advance_en.ini");
  const LanguageSwitchResult result = switchLanguage(state, Language::English);
  EXPECT_EQ(result.layouts.status, LayoutLoad::FileMissing);
  EXPECT_EQ(readInitSettings(config()).language, 1);
}

}  // namespace
}  // namespace qk5
