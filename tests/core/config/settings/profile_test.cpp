/*
 * Checks how mouse profiles travel between config.ini and MouseSettings. Reading picks a section
 * by name or profile number, cuts values to their buffers and fields, and turns absent keys into
 * 0; writing replaces values in place or appends a section. The file tests work in a temporary
 * folder and then compare the file's bytes or read the profile back into a fresh MouseSettings.
 * The last two tests cover which profile start-up loads and the reasons for which a profile counts
 * as unusable.
 */
#include "core/config/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/config/app_settings.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

// The 22 lines of a profile written after the reset of profile 1, with
// MACRO_MODE2 = 3.
constexpr char kResetProfileText[] =
    "K0=1\nK1=2\nK2=3\nK3=5\nK4=4\nK5=6\nDPI_LEVEL=0\nWHEEL_STATUS=0\nMACRO_MODE2=3\n"
    "DPI_SET0=4\nDPI_SET_EN0=1\nDPI_SET1=6\nDPI_SET_EN1=1\nDPI_SET2=8\nDPI_SET_EN2=1\n"
    "DPI_SET3=10\nDPI_SET_EN3=1\nLED_STATUS=0\nDPI_SPEED=5\nWHEEL_SPEED=2\nUSB_SPEED=2\n"
    "FIRE_TIME=50\n";

// Puts a CR before each LF, because profileText uses bare LF while the profile sections in the
// file end their lines with CRLF.
std::string crlf(std::string_view lfText) {
  std::string out;
  for (char c : lfText) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The starting point of many tests: nearly all stored fields differ from 0 after the reset, so a
// field that a read zeroes can be told from one it left alone.
MouseSettings resetProfile(int32_t macroMode2) {
  MouseSettings s;
  s.resetToDefaults();
  s.macroMode2 = macroMode2;
  return s;
}

// Only profile 5 has a separate English template, and only language 1 selects it; language 2 falls
// back to the plain name. The number itself is not checked, so -1 simply becomes Config-1.
TEST(ProfileTest, SectionNames) {
  const struct {
    int n;
    bool fromTemplate;
    int32_t language;
    std::u16string expected;
  } cases[] = {
      {3, false, 0, u"Config3"},       {0, false, 1, u"Config0"},     {5, false, 1, u"Config5"},
      {-1, false, 0, u"Config-1"},     {5, true, 1, u"CfgReset_EN5"}, {5, true, 0, u"CfgReset5"},
      {5, true, 2, u"CfgReset5"},      {2, true, 1, u"CfgReset2"},    {4, true, 0, u"CfgReset4"},
      {1234, false, 0, u"Config1234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profileSectionName(c.n, c.fromTemplate, templateLanguageOfSetting(c.language)),
              c.expected)
        << c.n << " " << c.fromTemplate << " " << c.language;
  }
}

// A value is cut twice: the text to the key's buffer, then the number to the field.
// FIRE_TIME=12345 keeps four characters and gives 1234; DPI_SPEED=300 keeps its low 8 bits, 300 -
// 256 = 44. The DPI_SET_EN flags differ: a value other than 0 becomes 1, so 256 gives 1 and not
// the 0 of its low byte. Ten digits in DPI_SET0 lose the last one, so 0000000260 is read as 26.
TEST(ProfileTest, ValuesAreCutToBufferAndFieldWidth) {
  using Get = std::function<int64_t(const MouseSettings&)>;
  const Get dpiSet0 = [](const MouseSettings& s) { return s.dpiSet[0].load(); };
  const struct {
    const char* line;
    Get get;
    int64_t expected;
  } cases[] = {
      {"DPI_SET_EN2=5", [](const MouseSettings& s) { return s.dpiSetEnabled[2].load(); }, 1},
      {"DPI_SET_EN1=-1", [](const MouseSettings& s) { return s.dpiSetEnabled[1].load(); }, 1},
      {"DPI_SET_EN1=256", [](const MouseSettings& s) { return s.dpiSetEnabled[1].load(); }, 1},
      {"DPI_SET_EN3=0", [](const MouseSettings& s) { return s.dpiSetEnabled[3].load(); }, 0},
      {"DPI_SPEED=300", [](const MouseSettings& s) { return s.dpiSpeed.load(); }, 44},
      {"USB_SPEED=-1", [](const MouseSettings& s) { return s.usbSpeed.load(); }, 255},
      {"FIRE_TIME=12345", [](const MouseSettings& s) { return s.fireTime.load(); }, 1234},
      {"MACRO_MODE2=12345", [](const MouseSettings& s) { return s.macroMode2.load(); }, 1234},
      // Nine characters fit the DPI buffer of 10: 260 keeps its low 8 bits.
      {"DPI_SET0=000000260", dpiSet0, 4},
      {"DPI_SET0=0000000260", dpiSet0, 26},
      {"DPI_SET0=7", dpiSet0, 7},
      {"DPI_LEVEL=7", [](const MouseSettings& s) { return s.dpiLevel.load(); }, 7},
      {"K0=-3", [](const MouseSettings& s) { return s.buttonFunction[0].load(); }, -3},
      {"K1=  7  ", [](const MouseSettings& s) { return s.buttonFunction[1].load(); }, 7},
      {"K2=12abc", [](const MouseSettings& s) { return s.buttonFunction[2].load(); }, 12},
      {"K3=", [](const MouseSettings& s) { return s.buttonFunction[3].load(); }, 0},
      {"k4=41", [](const MouseSettings& s) { return s.buttonFunction[4].load(); }, 41},
      {"wheel_status=1", [](const MouseSettings& s) { return s.wheelStatus.load(); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The section is written in lower case but asked for as Config3, so each row also depends on
    // section names being matched without regard to case.
    const IniDocument document = IniDocument::parse("[config3]\r\n" + std::string(c.line) + "\r\n");
    MouseSettings s;
    // Starting from the defaults makes the rows that expect 0 meaningful: K3 is 5 after the reset,
    // so an empty "K3=" has to store 0 actively.
    s.resetToDefaults();
    (void)readProfile(document, u"Config3", s);
    EXPECT_EQ(c.get(s), c.expected);
  }
}

// The cut happens on reading only, and what is written is the value then held. K5=99 fits its
// field and comes back unchanged, as no check against known button functions is made on this path.
TEST(ProfileTest, OutOfRangeValuesAreWrittenBackAsRead) {
  const IniDocument document = IniDocument::parse(
      "[Config2]\r\nDPI_SET_EN2=5\r\nDPI_SPEED=300\r\nFIRE_TIME=12345\r\nK5=99\r\n");
  MouseSettings s;
  (void)readProfile(document, u"Config2", s);
  const std::string text = profileText(s);
  for (const char* line : {"DPI_SET_EN2=1\n", "DPI_SPEED=44\n", "FIRE_TIME=1234\n", "K5=99\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(ProfileTest, MissingKeysReadAsZeroAndDerivedFieldsStay) {
  test::TempFolder folder;
  const auto file = folder.write("export.ini", "[Config7]\r\nK0=1\r\n");
  MouseSettings s = resetProfile(9);
  // These three fields have no key in the file. Reading must leave them as they are, while the
  // stored fields next to them drop to 0 when their keys are absent.
  s.dpiCode[1] = 7;
  s.ledStatusSent = 3;
  s.dpiCycleButton[2] = 1;
  (void)readProfile(file, kExportedProfile, false, Language::Chinese, s);

  MouseSettings expected;
  expected.buttonFunction[0] = 1;
  expected.dpiCode[1] = 7;
  expected.ledStatusSent = 3;
  expected.dpiCycleButton[2] = 1;
  EXPECT_EQ(s, expected);

  // No section, no file: every stored field 0.
  for (const auto& missing : {folder / "export.ini", folder / "none.ini"}) {
    // The first path exists but has no [Config3], the second does not exist at all; both must give
    // the same result, with nothing of the earlier reset values left.
    MouseSettings t = resetProfile(9);
    (void)readProfile(missing, 3, false, Language::Chinese, t);
    EXPECT_EQ(t, MouseSettings{}) << missing;
  }
}

// Each section has its own K0, so the value read names the section used: 22 is the English
// template, 11 the plain one, 33 the profile itself. Profile 2 has one template for both
// languages, and the absent template of profile 3 reads as 0.
TEST(ProfileTest, TemplatesByLanguage) {
  test::TempFolder folder;
  const auto file = folder.write("config.ini",
                                 "[Config5]\r\nK0=33\r\n[CfgReset5]\r\nK0=11\r\n"
                                 "[CfgReset_EN5]\r\nK0=22\r\n[CfgReset2]\r\nK0=44\r\n");
  const struct {
    int n;
    bool fromTemplate;
    int32_t language;
    ButtonFunction k0;
  } cases[] = {{5, true, 1, 22}, {5, true, 0, 11}, {5, true, 2, 11}, {5, false, 1, 33},
               {2, true, 1, 44}, {2, true, 0, 44}, {3, true, 1, 0}};
  for (const auto& c : cases) {
    MouseSettings s;
    (void)readProfile(file, c.n, c.fromTemplate, templateLanguageOfSetting(c.language), s);
    EXPECT_EQ(s.buttonFunction[0].load(), c.k0)
        << c.n << " " << c.fromTemplate << " " << c.language;
  }
}

TEST(ProfileTest, ProfileTextInWriteOrder) {
  EXPECT_EQ(profileText(resetProfile(3)), kResetProfileText);
  // Ties the constant to the real number of entries, so a key added to one but not the other is
  // noticed.
  EXPECT_EQ(profileEntries(resetProfile(3)).size(), static_cast<std::size_t>(kProfileKeyCount));
}

TEST(ProfileTest, WriteAppendsAMissingSectionInKeyOrder) {
  test::TempFolder folder;
  const std::string before = "[Init]\r\nCurConfig=1\r\n[Config1]\r\nK0=1\r\n";
  const auto file = folder.write("config.ini", before);
  ASSERT_TRUE(writeProfile(file, 3, resetProfile(3)));
  const std::string after = test::TempFolder::read(file);
  // The old content must still be the exact start of the file. This is an ASSERT because the
  // substr below relies on it to isolate what was added.
  ASSERT_EQ(after.compare(0, before.size(), before), 0) << after;
  const std::string added = after.substr(before.size());
  // A blank line before the new section is allowed; the rest is exact.
  const std::string expected = "[Config3]\r\n" + crlf(kResetProfileText);
  EXPECT_TRUE(added == expected || added == "\r\n" + expected) << added;
}

// The section holds a comment, an unknown key and only two of the profile's keys, and another
// profile follows it. The write has to change the known values, add the absent keys inside
// [Config2] and leave the rest alone.
TEST(ProfileTest, WriteReplacesValuesInPlaceAndKeepsOtherLines) {
  test::TempFolder folder;
  const std::string before =
      "[Init]\r\nCurConfig=2\r\n"
      "[Config2]\r\n; note\r\nK0=41\r\nEXTRA=keep me\r\nFIRE_TIME=12345\r\n"
      "[Config3]\r\nK0=1\r\n";
  const auto file = folder.write("config.ini", before);
  MouseSettings s = resetProfile(0);
  s.fireTime = 300;
  ASSERT_TRUE(writeProfile(file, 2, s));

  const std::string after = test::TempFolder::read(file);
  for (const char* kept : {"; note\r\n", "EXTRA=keep me\r\n", "[Config3]\r\nK0=1\r\n",
                           "[Init]\r\nCurConfig=2\r\n", "[Config2]\r\n; note\r\nK0=1\r\n"}) {
    EXPECT_NE(after.find(kept), std::string::npos) << kept << "\n" << after;
  }
  // Shows that the old FIRE_TIME line was replaced and not left beside a new one, where a reader
  // might still pick it up.
  EXPECT_EQ(after.find("12345"), std::string::npos) << after;

  MouseSettings back;
  (void)readProfile(file, 2, false, Language::Chinese, back);
  // Would fail if the added keys had landed after the [Config3] header, since they would then read
  // as 0 for profile 2.
  EXPECT_EQ(back, s);
  MouseSettings other;
  (void)readProfile(file, 3, false, Language::Chinese, other);
  EXPECT_EQ(other.buttonFunction[0].load(), 1);
}

TEST(ProfileTest, RoundTripOfEveryStoredField) {
  test::TempFolder folder;
  MouseSettings s;
  // The values differ from the reset ones where it matters, so neither defaults nor zeros could
  // pass for a proper read.
  const ButtonFunction functions[kButtonCount] = {41, 1, 25, 0, 14, 54};
  for (int b = 0; b < kButtonCount; ++b) s.buttonFunction[b] = functions[b];
  s.dpiLevel = 3;
  for (int l = 0; l < kDpiLevelCount; ++l) {
    // Gives 11, 10, 9, 8 for the levels and 0, 1, 0, 1 for their switches, so keys of two
    // neighbouring levels that were swapped would show up.
    s.dpiSet[l] = static_cast<uint8_t>(11 - l);
    s.dpiSetEnabled[l] = static_cast<uint8_t>(l % 2);
  }
  s.ledStatus = 3;
  s.dpiSpeed = 9;
  s.wheelSpeed = 0;
  s.usbSpeed = 3;
  // More than a byte can hold, so a field or conversion narrowed to 8 bits would return 43 here.
  s.fireTime = 299;
  s.wheelStatus = 1;
  s.macroMode2 = -7;
  // Only a path so far; writeProfile has to create the file.
  const auto file = folder / "new.ini";
  ASSERT_TRUE(writeProfile(file, kExportedProfile, s));
  // A new file is written with CRLF line ends.
  EXPECT_NE(test::TempFolder::read(file).find("[Config7]\r\nK0=41\r\n"), std::string::npos);
  MouseSettings back;
  (void)readProfile(file, kExportedProfile, false, Language::Chinese, back);
  EXPECT_EQ(back, s);
}

TEST(ProfileTest, SingleKeyWrites) {
  test::TempFolder folder;
  const std::string before = "[Config4]\r\nK0=1\r\nDPI_LEVEL=0\r\nUSB_SPEED=2\r\n";
  const auto file = folder.write("config.ini", before);
  // Apart from the two fields set below, everything here is 0, while the file has K0=1. That K0
  // survives proves that the other fields are not written along.
  MouseSettings s;
  s.dpiLevel = 2;
  s.usbSpeed = 0;
  ASSERT_TRUE(writeDpiLevel(file, 4, s));
  ASSERT_TRUE(writeUsbSpeed(file, 4, s));
  EXPECT_EQ(test::TempFolder::read(file), "[Config4]\r\nK0=1\r\nDPI_LEVEL=2\r\nUSB_SPEED=0\r\n");

  // Into a profile that has no section yet: only the one key is created.
  ASSERT_TRUE(writeDpiLevel(file, 6, s));
  // Begins with reset values so that the read must clear them: the new section holds DPI_LEVEL
  // alone, and the other stored fields come out as 0.
  MouseSettings applied = resetProfile(1);
  (void)readProfile(file, 6, false, Language::Chinese, applied);
  MouseSettings expected;
  expected.dpiLevel = 2;
  EXPECT_EQ(applied, expected);
}

// A file that exists but cannot be read must make the write fail. Taking it for an empty one would
// replace it with a single profile and lose the others.
TEST(ProfileTest, UnreadableFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  test::TempFolder folder;
  const std::string before = "[Config1]\r\nK0=1\r\n[Config2]\r\nK0=2\r\n";
  const auto file = folder.write("config.ini", before);
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  EXPECT_FALSE(writeProfile(file, 1, resetProfile(0)));
  EXPECT_FALSE(writeDpiLevel(file, 1, resetProfile(0)));
  // Permission is given back so that the test itself can read the file and compare it.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(test::TempFolder::read(file), before);
}

}  // namespace
}  // namespace qk5

namespace qk5 {
namespace {

// What start-up loads for a CurConfig (or a number asked for) and the profile
// sections the file holds: a profile that is not there is never loaded as
// zeros in CurConfig's place.
TEST(ProfileTest, StartUpLoadOfAProfileThatIsNotThere) {
  // K0 is 7 in profile 2 and 1 in profile 1, which lets the k0 column tell which of them was
  // loaded.
  const std::string two = "[Config2]\r\nK0=7\r\nDPI_SET_EN0=1\r\n";
  const std::string one = "[Config1]\r\nK0=1\r\nDPI_SET_EN0=1\r\n";
  // A CurConfig without a usable section falls back to profile 1, and to the reset values if that
  // is absent as well; missing then holds the number that was looked for, 0 when the key is
  // absent. A section with only a header counts as absent, and so does one whose lines end in a
  // bare CR. A number asked for directly is not replaced: 4 stays current, reads as zeros and is
  // reported as not found.
  const struct {
    const char* name;
    std::string file;
    std::optional<int> asked;
    int current;
    int32_t k0;
    bool found;
    std::optional<int32_t> missing;
    bool defaults;
  } cases[] = {
      {"there", "[Init]\r\nCurConfig=2\r\n" + one + two, {}, 2, 7, true, {}, false},
      {"a typo", "[Init]\r\nCurConfig=9\r\n" + one + two, {}, 1, 1, true, 9, false},
      {"no CurConfig", one + two, {}, 1, 1, true, 0, false},
      {"a header only",
       "[Init]\r\nCurConfig=2\r\n[Config2]\r\n; none\r\n" + one,
       {},
       1,
       1,
       true,
       2,
       false},
      {"CR line ends",
       "[Init]\r\nCurConfig=2\r\n" + one + "[Config2]\rK0=7\r",
       {},
       1,
       1,
       true,
       2,
       false},
      {"no profile 1 either", "[Init]\r\nCurConfig=9\r\n" + two, {}, 1, 1, true, 9, true},
      {"6, which is there",
       "[Init]\r\nCurConfig=6\r\n[Config6]\r\nK0=7\r\n",
       {},
       6,
       7,
       true,
       {},
       false},
      {"asked for, not there", "[Init]\r\nCurConfig=2\r\n" + one + two, 4, 4, 0, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const auto config = folder.write("config.ini", c.file);
    AppSettings app;
    MouseSettings settings;
    const SettingsLoad loaded = loadSettingsFromConfig(app, settings, config, c.asked);
    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(app.currentProfile.load(), c.current);
    EXPECT_EQ(settings.buttonFunction[0].load(), c.k0);
    EXPECT_EQ(loaded.profileFound, c.found);
    EXPECT_EQ(loaded.missingCurrent, c.missing);
    EXPECT_EQ(loaded.defaultsLoaded, c.defaults);
    if (c.defaults) {
      EXPECT_EQ(settings, resetProfile(0));
    }
    // The user gets a notice exactly when CurConfig could not be followed, so the text is empty
    // for each row without a missing number.
    EXPECT_EQ(missingCurrentNotice(loaded, config).empty(), !c.missing);
  }
}

// Each row makes one change to a usable reset profile. The left click may sit on another button,
// as with K0=2 and K5=1. With all levels off only that reason is given, although DPI_LEVEL=0 then
// names a level that is off too. Levels run from 0 to 3, so 4 is refused.
TEST(ProfileTest, UnusableProfileReasons) {
  const struct {
    std::function<void(MouseSettings&)> change;
    std::vector<std::string> starts;  // the reasons, by their beginnings
  } cases[] = {
      {[](MouseSettings&) {}, {}},
      {[](MouseSettings& s) { s.buttonFunction[0] = 2; }, {"no button is the left click"}},
      {[](MouseSettings& s) { s.buttonFunction[0] = 2, s.buttonFunction[5] = 1; }, {}},
      {[](MouseSettings& s) {
         for (auto& on : s.dpiSetEnabled) on = 0;
       },
       {"no DPI level is on"}},
      {[](MouseSettings& s) { s.dpiLevel = 2, s.dpiSetEnabled[2] = 0; },
       {"DPI_LEVEL=2 is a level that is off"}},
      {[](MouseSettings& s) { s.dpiLevel = 4; }, {"DPI_LEVEL=4 is not a level"}},
      {[](MouseSettings& s) { s = MouseSettings{}; },
       {"no button is the left click", "no DPI level is on"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    MouseSettings s = resetProfile(0);
    cases[i].change(s);
    const auto reasons = unusableProfileReasons(s);
    // Checked before the loop, which uses the same index for both lists; it also catches surplus
    // reasons.
    ASSERT_EQ(reasons.size(), cases[i].starts.size());
    for (std::size_t k = 0; k < reasons.size(); ++k)
      EXPECT_TRUE(reasons[k].starts_with(cases[i].starts[k])) << reasons[k];
  }
}

}  // namespace
}  // namespace qk5
