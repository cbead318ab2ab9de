/*
 * Checks how macros travel between a MacroStore and the text of a macro file. A record becomes one
 * line of three-digit decimal groups, one per byte, stored under its index as key, while macroNum
 * says how many of those keys count. Some tests compare the written text exactly; others write a
 * file by hand, read it into a store already filled with known values, and check which slots were
 * replaced and which stayed. Missing, damaged, shortened and differently encoded files are covered
 * too, as is saving over an existing file.
 */
#include "core/macro/macro_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/config/ini_file.h"
#include "core/macro/macro_store.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

std::string repeatText(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Widens byte by byte, which is right only for ASCII; the digits of a record text are.
std::u16string u16(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// A record named `name` whose slot bytes are all set, so a test sees which
// slots a read replaced.
MacroRecord marked(std::u16string_view name, uint8_t steps) {
  MacroRecord r;
  setName(r, name);
  r.repeatMode = kRepeatCounted;
  r.repeatCount = 3;
  r.stepCount = steps;
  // The values run from 4 to 29, the letters A to Z, which survive the conversion to virtual keys
  // and back.
  for (uint8_t s = 0; s < steps; ++s) setStep(r, s, {uint8_t(4 + s % 26), kStepPress, 40});
  return r;
}

class MacroFileTest : public ::testing::Test {
 protected:
  fs::path writeFile(const std::string& name, const std::string& bytes) {
    return folder.write(name, bytes);
  }
  static std::string readFile(const fs::path& path) { return test::TempFolder::read(path); }
  // A macro file as the Windows program writes it: macroNum, then one key per record.
  fs::path macroFile(const std::string& macroNum, const std::vector<MacroRecord>& records) {
    // An empty `macroNum` leaves the key out altogether, which is a different case from the value
    // 0.
    std::string text = "[Macros]\r\n";
    if (!macroNum.empty()) text += "macroNum=" + macroNum + "\r\n";
    for (std::size_t i = 0; i < records.size(); ++i)
      text += std::to_string(i) + "=" + utf16ToUtf8(encodeRecordText(records[i])) + "\r\n";
    return writeFile("macros.dat", text);
  }

  test::TempFolder folder;
  // Refers into `folder`, so it must be declared after it.
  const fs::path& dir = folder.path();
  std::unique_ptr<MacroStore> store = std::make_unique<MacroStore>();
};

// What a store holds now.
MacroContents contents(const MacroStore& s) {
  return s.read([](const MacroContents& m) { return m; });
}

TEST_F(MacroFileTest, RecordTextOfTheWorkedExample) {
  MacroRecord r;
  setName(r, u"A");
  r.repeatCount = 1;
  r.stepCount = 1;
  setStep(r, 0, {4, kStepPress, 30});
  // The name takes 40 groups, low byte first, so A is 065 000 followed by 38 zero groups. Then
  // come the mode 000, the count 001 000 and the step count 001. Each step slot takes four groups:
  // value, action, and the delay's low and high byte; here 065 is the virtual key of HID 4. The
  // other 254 slots are written as zeros, which makes 40 + 4 + 255 * 4 = 1064 groups.
  const std::string expected = "065000" + repeatText("000", 38) + "000001000001" + "065001030000" +
                               repeatText("000000000000", 254);
  ASSERT_EQ(expected.size(), kRecordTextChars);
  EXPECT_EQ(encodeRecordText(r), u16(expected));
  EXPECT_EQ(decodeRecordText(u16(expected)), r);

  store->edit([&](MacroContents& m) {
    m.user.records[0] = r;
    m.user.count = 1;
  });
  const fs::path path = dir / "new.dat";
  ASSERT_TRUE(writeUserMacros(path, *store));
  EXPECT_EQ(readFile(path), "[Macros]\r\nmacroNum=1\r\n0=" + expected + "\r\n");
}

TEST_F(MacroFileTest, StepValuesAreWrittenAsVirtualKeysAndReadBack) {
  // The key table is applied to the value whatever the action is, so movement distances are
  // changed too. Distance 10 is written as 071 and comes back as 10. Distance 100 has no pair as a
  // HID usage and is written unchanged, but as a virtual key 100 belongs to HID 92, so 92 is read
  // back.
  struct Case {
    MacroStep step;
    std::string valueGroup;  // how the value stands in the file
    uint8_t readBack;
  } cases[] = {
      {{62, kStepPress, 0}, "116", 62},      // F5
      {{240, kStepPress, 0}, "240", 240},    // left button
      {{242, kStepRelease, 0}, "242", 242},  // middle button
      {{10, kStepMoveRight, 0}, "071", 10},  // distance 10 = HID of G
      {{100, kStepMoveDown, 0}, "100", 92},  // distance 100 comes back changed
      {{5, kStepMoveUp, 0}, "066", 5},       // distances 4..7 are letters too
      {{0, kStepPress, 0}, "000", 0},
      {{53, kStepPress, 0}, "053", 34},      // no pair: written unchanged, read as digit 5
      {{50, kStepPress, 0}, "192", 50},      // grave accent
      {{231, kStepRelease, 0}, "092", 231},  // right Windows
  };
  for (const Case& c : cases) {
    MacroRecord r;
    r.stepCount = 1;
    setStep(r, 0, c.step);
    const std::u16string text = encodeRecordText(r);
    // The 44 groups skipped are 40 for the name, one for the mode, two for the repeat count and
    // one for the step count; the next group is the value of step 0.
    EXPECT_EQ(utf16ToUtf8(text.substr(44 * 3, 3)), c.valueGroup) << int(c.step.value);
    EXPECT_EQ(stepOf(decodeRecordText(text), 0).value, c.readBack) << int(c.step.value);
  }
}

TEST_F(MacroFileTest, MacroNumDecidesHowManyRecordsAreReadAndTheCurrentMacro) {
  // Leading digits count, and the result is kept between 0 and 12. The current macro becomes the
  // last one read, count - 1, or 0 when there is none: "99" is limited to 12 and gives 11, while
  // "123" is cut to "12" before it is converted.
  struct Case {
    std::string macroNum;  // empty: no key
    int count;
    int current;
  } cases[] = {
      {"", 0, 0},     {"0", 0, 0},  {"3", 3, 2},   {"12", 12, 11},
      {"99", 12, 11}, {"-5", 0, 0}, {"abc", 0, 0}, {"123", 12, 11},  // buffer of 3: "12"
      {" 2", 2, 1},   {"1x", 1, 0},
  };
  std::vector<MacroRecord> onFile;
  // More records than the 12 that can be read, so the file still has keys left when the limit
  // applies.
  for (int i = 0; i < 15; ++i) onFile.push_back(marked(u"file" + decimalText(i), uint8_t(i)));
  for (const Case& c : cases) {
    auto s = std::make_unique<MacroStore>();
    s->edit([](MacroContents& m) {
      // Every slot starts with a known record, so a slot that the read should leave alone can be
      // told from one it blanked. The current macro 7 is not the expected result of any case, so
      // it must be set each time.
      for (MacroRecord& r : m.user.records) r = marked(u"old", 1);
      m.currentMacro = 7;
    });
    EXPECT_TRUE(readUserMacros(macroFile(c.macroNum, onFile), *s).existed);
    const MacroContents m = contents(*s);
    EXPECT_EQ(m.user.count, c.count) << "macroNum=" << c.macroNum;
    EXPECT_EQ(m.currentMacro, c.current) << "macroNum=" << c.macroNum;
    for (int k = 0; k < kMacroSlots; ++k)
      EXPECT_EQ(m.user.at(k), k < c.count ? onFile[k] : marked(u"old", 1))
          << "macroNum=" << c.macroNum << " slot " << k;
  }
}

TEST_F(MacroFileTest, AMissingFileIsReportedAndReadsAsNoMacros) {
  store->edit([](MacroContents& m) {
    m.user.records[0] = marked(u"kept", 2);
    m.user.count = 4;
    m.currentMacro = 3;
  });
  const MacroFileRead user = readUserMacros(dir / "absent.dat", *store);
  EXPECT_FALSE(user.existed);
  EXPECT_EQ(user.count, 0);
  MacroContents m = contents(*store);
  EXPECT_EQ(m.user.count, 0);
  EXPECT_EQ(m.currentMacro, 0);
  // Only the count and the current macro are reset; the record stays in its slot, beyond the
  // count.
  EXPECT_EQ(m.user.records[0], marked(u"kept", 2));

  store->edit([](MacroContents& c) { c.constant.count = 8; });
  EXPECT_FALSE(readConstMacros(dir / "absent.dat", *store).existed);
  EXPECT_EQ(store->constMacroCount(), 0);
}

TEST_F(MacroFileTest, ConstantMacrosLeaveTheUserMacrosAlone) {
  std::vector<MacroRecord> consts;
  // Each record gets its own name and step count, so records stored in the wrong order would be
  // noticed.
  for (int k = 0; k < 8; ++k) consts.push_back(marked(u"const" + decimalText(k), uint8_t(k + 1)));
  store->edit([](MacroContents& m) {
    m.user.records[0] = marked(u"mine", 5);
    m.user.count = 1;
    m.currentMacro = 0;
  });
  const MacroFileRead read = readConstMacros(macroFile("8", consts), *store);
  EXPECT_TRUE(read.existed);
  EXPECT_EQ(read.count, 8);
  const MacroContents m = contents(*store);
  EXPECT_EQ(m.constant.count, 8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(m.constant.at(k), consts[k]);
  EXPECT_EQ(m.constant.at(8), MacroRecord{});
  EXPECT_EQ(m.user.count, 1);
  // Reading eight user macros would have set this to 7; the constant ones must not move it.
  EXPECT_EQ(m.currentMacro, 0);
  EXPECT_EQ(m.user.at(0), marked(u"mine", 5));
}

TEST_F(MacroFileTest, SavingFewerMacrosKeepsTheOldKeysButReadsOnlyMacroNum) {
  store->edit([](MacroContents& m) {
    for (int i = 0; i < 3; ++i) m.user.at(i) = marked(u"m" + decimalText(i), 3);
    m.user.count = 3;
  });
  const fs::path path = dir / "Macro_EN.dat";
  ASSERT_TRUE(writeUserMacros(path, *store));
  // Lowering the count is all that deletes them here. The next save writes a smaller macroNum but
  // does not remove key 2 from the file, so a reader must go by macroNum and not by the keys it
  // finds.
  store->edit([](MacroContents& m) { m.user.count = 1; });  // macros 1 and 2 deleted
  ASSERT_TRUE(writeUserMacros(path, *store));

  EXPECT_EQ(ini::readString(path, u"Macros", u"macroNum", 3), u"1");
  EXPECT_EQ(ini::readString(path, u"Macros", u"2", kRecordBufferChars),
            encodeRecordText(marked(u"m2", 3)));
  // A fresh store shows what comes from the file alone: slot 1 must stay blank, not hold a deleted
  // macro.
  auto fresh = std::make_unique<MacroStore>();
  readUserMacros(path, *fresh);
  EXPECT_EQ(fresh->userMacroCount(), 1);
  EXPECT_EQ(fresh->snapshotUserMacro(0), marked(u"m0", 3));
  EXPECT_EQ(fresh->snapshotUserMacro(1), MacroRecord{});
}

TEST_F(MacroFileTest, WriteAndReadKeepNamesCountsAndAll255StepSlots) {
  MacroSet set;
  for (int i = 0; i < kMaxUserMacros; ++i) {
    MacroRecord& r = set.at(i);
    // Odd records have a name with a surrogate pair, even ones fill all 19 usable units.
    setName(r, i % 2 ? u"宏\U0001F600" + decimalText(i) : u"ABCDEFGHIJKLMNOPQRS");
    r.repeatMode = uint8_t(i % 4);
    // Starts at the top of the 16-bit range, so both bytes of the count matter.
    r.repeatCount = uint16_t(65535 - i);
    r.stepCount = uint8_t(i * 21);
    // Even slots get 4 to 52 and odd ones 240 to 242, which avoids 53, a value that does not
    // survive. A delay of s * 257 has s in both bytes, at most 254 * 257 = 65278, so it fits 16
    // bits. Slots beyond stepCount are filled too, because the file carries all 255.
    for (std::size_t s = 0; s < kMacroStepSlots; ++s)  // values that survive the conversion
      setStep(r, s, {uint8_t(s % 2 ? 240 + s % 3 : 4 + s % 50), uint8_t(s), uint16_t(s * 257)});
  }
  set.count = kMaxUserMacros;
  const fs::path path = dir / "all.dat";
  ASSERT_TRUE(writeMacroSet(path, set));
  auto back = std::make_unique<MacroStore>();
  readUserMacros(path, *back);
  ASSERT_EQ(back->userMacroCount(), kMaxUserMacros);
  for (int i = 0; i < kMaxUserMacros; ++i) EXPECT_EQ(back->snapshotUserMacro(i), set.at(i));
}

TEST_F(MacroFileTest, RecordValuesOfTheWrongLengthOrWithNonDigits) {
  const std::string full = utf16ToUtf8(encodeRecordText(marked(u"Z", 2)));
  struct Case {
    const char* what;
    std::string value;
    MacroRecord expected;
  };
  MacroRecord onlyName;
  // The single group 090 is the low byte of the first name unit; groups that are absent read as
  // zero.
  onlyName.name[0] = u'Z';
  MacroRecord partial = marked(u"Z", 2);  // cut inside step 1's delay: "04" of "040"
  partial.delays[1] = 4;
  for (std::size_t s = 2; s < kMacroStepSlots; ++s) setStep(partial, s, {});
  // Groups "9x9" (digits up to the first other character), "abc" (none), "-01"
  // and "500" (low 8 bits), " 12" (leading blank skipped), "000".
  MacroRecord nonDigits;
  // Two groups make one name unit, low byte first. "9x9" gives 9 and "abc" 0, so unit 0 is 9.
  // "-01" is -1, stored as 0xFF, and " 12" is 0x0C, so unit 1 is 0x0CFF. "000" is followed by
  // "500", which is 0x1F4 and keeps only 0xF4, so unit 2 is 0xF400.
  nonDigits.name[0] = 9;
  nonDigits.name[1] = 0x0CFF;
  nonDigits.name[2] = 0xF400;
  // The cut value has (44 + 4 + 3) * 3 - 1 = 152 characters: the header, all of step 0, then
  // value, action and two of the three digits of the low delay byte of step 1.
  const Case cases[] = {
      {"empty", "", MacroRecord{}},
      {"one group", "090", onlyName},
      {"cut in a group", full.substr(0, (44 + 4 + 3) * 3 - 1), partial},
      {"too long", full + "123456", marked(u"Z", 2)},
      {"non-digits", "9x9abc-01 12000500", nonDigits},
  };
  for (const Case& c : cases) {
    const fs::path path = writeFile("r.dat", "[Macros]\nmacroNum=1\n0=" + c.value + "\n");
    // All cases share one store, so a read that left part of the previous record in place would
    // fail here.
    readUserMacros(path, *store);
    ASSERT_EQ(store->userMacroCount(), 1) << c.what;
    EXPECT_EQ(store->snapshotUserMacro(0), c.expected) << c.what;
  }
}

TEST_F(MacroFileTest, Utf16AndGbkFilesReadLikeUtf8Ones) {
  const MacroRecord r = marked(u"宏", 4);
  // The name is stored as digits, so the comment line holds the only characters beyond ASCII. The
  // reader has to cope with them in either encoding and still find the section below.
  const std::u16string text =
      u"; 宏文件\r\n[Macros]\r\nmacroNum=1\r\n0=" + encodeRecordText(r) + u"\r\n";
  // The byte order mark of little-endian UTF-16; the loop below therefore writes the low byte of
  // each unit first.
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : text) {
    utf16.push_back(char(c & 0xFF));
    utf16.push_back(char(c >> 8));
  }
  const fs::path files[] = {writeFile("u16.dat", utf16),
                            writeFile("gbk.dat", utf16ToGb18030(text))};
  for (const fs::path& path : files) {
    auto s = std::make_unique<MacroStore>();
    readUserMacros(path, *s);
    ASSERT_EQ(s->userMacroCount(), 1) << path;
    EXPECT_EQ(s->snapshotUserMacro(0), r) << path;
  }

  // A write keeps the file's encoding.
  store->edit([](MacroContents& m) {
    m.user.records[0] = marked(u"new", 1);
    m.user.count = 1;
  });
  ASSERT_TRUE(writeUserMacros(files[0], *store));
  EXPECT_EQ(readFile(files[0]).substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(IniDocument::load(files[0]).encoding(), TextEncoding::Utf16Le);
  auto s = std::make_unique<MacroStore>();
  readUserMacros(files[0], *s);
  EXPECT_EQ(s->snapshotUserMacro(0), marked(u"new", 1));
}

TEST_F(MacroFileTest, EmptyAndGarbageFilesHoldNoMacros) {
  std::string garbage;
  // 7919 is odd, so every run of 256 bytes contains each byte value once, zero and line ends
  // included, and the content is the same on every run.
  for (int i = 0; i < 4096; ++i) garbage.push_back(char((i * 7919) & 0xFF));
  // The last text has macroNum but no [Macros] section before it, so the key must not be found.
  const std::string contents[] = {"", garbage, "[Macros]\nmacroNum=2\n", "macroNum=2\n0=065"};
  for (const std::string& bytes : contents) {
    // A count left over from before makes a read that sets nothing visible.
    store->edit([](MacroContents& m) { m.user.count = 5; });
    EXPECT_TRUE(readUserMacros(writeFile("g.dat", bytes), *store).existed);
    if (bytes.find("[Macros]") != std::string::npos) {
      EXPECT_EQ(store->userMacroCount(), 2);  // keys missing: two blank macros
      EXPECT_EQ(store->snapshotUserMacro(1), MacroRecord{});
    } else {
      EXPECT_EQ(store->userMacroCount(), 0);
    }
  }
}

}  // namespace
}  // namespace qk5
