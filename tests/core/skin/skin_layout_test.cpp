/*
 * Checks how layout text becomes window elements, from a single value up to a whole skins folder.
 * The first cases work on strings alone: a value is cut at its commas into seven fields, and the
 * fields are turned into numbers and a label. The LayoutTest cases then write small files into a
 * temporary folder, load them into a SkinLayout and compare what was stored. Since the loaders
 * fill a layout owned by the caller, some cases put old content into it first, to see what a load
 * replaces and what it leaves. The last case damages a copy of the shipped skins and expects an
 * exact list of problems.
 */
#include "core/skin/skin_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/config/ini_file.h"
#include "core/skin/skin_check.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

// Gives each test its own skins folder.
class LayoutTest : public ::testing::Test {
 protected:
  // The folders must exist before write() is used: an output stream creates no folders, and a
  // failed open would pass unnoticed here.
  void SetUp() override {
    fs::create_directories(folder_ / "INI_EN");
    fs::create_directories(folder_ / "INI_CN");
  }
  // Replaces a file that is already there. Binary mode keeps line ends and encoded bytes exactly
  // as given, and the stream closes at the end of the statement, so a loader called next sees the
  // whole file.
  void write(const std::string& rel, const std::string& bytes) {
    std::ofstream(folder_ / rel, std::ios::binary) << bytes;
  }
  // A minimal file for each of the four layouts of one language.
  void writeAll(bool english) {
    const std::string s = english ? "_en" : "";
    const std::string dir = english ? "INI_EN/" : "INI_CN/";
    write(dir + "skin_main" + s + ".ini", "[BUTTONPOS]\r\n0=m,1,2,3,4,main,\r\n");
    write(dir + "skin_color" + s + ".ini", "[BUTTONPOS]\r\n0=c,5,6,7,8,color,\r\n");
    write(dir + "skin_advance" + s + ".ini", "[BUTTONPOS]\r\n0=a,9,9,9,9,adv,\r\n");
    write(dir + "LBWarning" + s + ".ini", "[BUTTONPOS]\r\n0=w,1,1,1,1,warn,\r\n");
  }

  // Must stay above folder_, whose initialiser calls temp_.path(); members are initialised in the
  // order they are declared.
  test::TempFolder temp_;
  fs::path folder_ = temp_.path();
};

// The comma-cutting rule, value by value.
struct SplitCase {
  const char* value;
  std::array<const char*, 7> fields;
  // 1 for a value with more than six commas, otherwise 0; the number of surplus commas does not
  // matter.
  int errorMessages;
};

// Failures name the value, not the bytes of the case.
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << '"' << c.value << '"';
}

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, CutsFieldsAsTheProgramAlwaysHas) {
  const SplitCase& c = GetParam();
  // The cases are written in UTF-8 and cut as UTF-16; the fields are turned back so that a failure
  // prints readable text.
  const LayoutFields fields = splitLayoutValue(utf8ToUtf16(c.value));
  for (std::size_t f = 0; f < 7; ++f)
    EXPECT_EQ(utf16ToUtf8(fields[f]), c.fields[f]) << "field " << f;
  EXPECT_EQ(isMalformedLayoutValue(utf8ToUtf16(c.value)) ? 1 : 0, c.errorMessages);
}

// When a field finds no further comma it stays empty and the cut goes back to the start of the
// value. "Left,Right" shows it: field 0 is "Left", field 1 is empty, field 2 is "Left" again, and
// so on until field 6 takes the whole value. A value without any comma is the exception: it goes
// to field 0 and the rest stay empty.
INSTANTIATE_TEST_SUITE_P(
    Values, SplitTest,
    ::testing::Values(
        // Six commas: the seven parts.
        SplitCase{"x,16,12,80,24,Save,", {"x", "16", "12", "80", "24", "Save", ""}, 0},
        // Five commas: the text after the last comma is not taken; field 6
        // is the whole value because field 5 sent the cut back to the start.
        SplitCase{"x,16,12,80,24,Save", {"x", "16", "12", "80", "24", "", "x,16,12,80,24,Save"}, 0},
        // Four commas: field 4 is empty and field 5 starts again at field 0.
        SplitCase{"Save,16,12,80,24", {"Save", "16", "12", "80", "", "Save", "16,12,80,24"}, 0},
        // Eight commas: one message, field 6 keeps the rest with its commas.
        SplitCase{"x,16,12,80,24,Save,,,", {"x", "16", "12", "80", "24", "Save", ",,"}, 1},
        SplitCase{"Left,Right", {"Left", "", "Left", "", "Left", "", "Left,Right"}, 0},
        SplitCase{"", {"", "", "", "", "", "", ""}, 0},
        SplitCase{"Calculator", {"Calculator", "", "", "", "", "", ""}, 0},
        // A comma as the last character: the search after it finds nothing.
        SplitCase{"a,", {"a", "", "a", "", "a", "", "a,"}, 0},
        SplitCase{",10,20,30,40,", {"", "10", "20", "30", "40", "", ",10,20,30,40,"}, 0},
        SplitCase{"a,b,c,d,e,f,g", {"a", "b", "c", "d", "e", "f", "g"}, 0},
        SplitCase{"回,1,2,3,4,保存,", {"回", "1", "2", "3", "4", "保存", ""}, 0}));

// Fields 1 to 4 become x, y, width and height, and field 5 the label; field 0 does not enter the
// element.
TEST(ElementFromFields, TakesLeadingIntegersAndSaturatesBeyond32Bits) {
  struct Case {
    const char* value;
    SkinElement expected;
  };
  // With only four commas the height is 0, as field 4 is empty, and the label is "Save", as field
  // 5 starts again at the front. Numbers may have a leading blank, a sign and trailing text, so "
  // 7px" gives 7, while "abc" gives 0. 4294967296 would wrap to 0 in 32 bits but must give the
  // largest value.
  const Case cases[] = {
      {"x,16,12,80,24,Save,", {16, 12, 80, 24, u"Save"}},
      {"x,16,12,80,24,Save", {16, 12, 80, 24, u""}},
      {"Save,16,12,80,24", {16, 12, 80, 0, u"Save"}},
      {"x, 7px,+8,-9,abc,L,", {7, 8, -9, 0, u"L"}},
      {"x,99999999999,-99999999999,4294967296,5,,", {INT32_MAX, INT32_MIN, INT32_MAX, 5, u""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(elementFromFields(splitLayoutValue(utf8ToUtf16(c.value))), c.expected) << c.value;
}

TEST_F(LayoutTest, MainLayoutReadsElementsAndFunctionNamesAndFixesEntry14) {
  for (const bool english : {true, false}) {
    std::string file =
        "[BUTTONPOS]\r\n3=x,16,12,80,24,Save,\r\n123=last,1,1,1,1,end,\r\n[FUN_STRING]\r\n";
    // Function names are cut at the comma as well, so entry 1 must come out as "Left". The text
    // for entry 14 is there to be overruled.
    file += "1=Left,Right\r\n14=Something else\r\n54=Fifty-four\r\n";
    write(english ? "INI_EN/skin_main_en.ini" : "INI_CN/skin_main.ini", file);
    SkinLayout layout;
    // The file has no key 5, so this old element must be gone after the load.
    layout.mainElements[5] = {1, 1, 1, 1, u"stale"};
    layout.functionNames[0] = u"stays";
    const LayoutLoadResult result =
        loadMainLayout(layout, folder_, english ? Language::English : Language::Chinese);
    ASSERT_EQ(result.status, LayoutLoad::Loaded);
    EXPECT_EQ(result.malformed, 0);
    EXPECT_EQ(layout.mainElements[3], (SkinElement{16, 12, 80, 24, u"Save"}));
    EXPECT_EQ(layout.mainElements[123], (SkinElement{1, 1, 1, 1, u"end"}));
    EXPECT_EQ(layout.mainElements[5], SkinElement{}) << "a missing key stores an empty element";
    EXPECT_EQ(layout.functionNames[1], u"Left");
    EXPECT_EQ(layout.functionNames[54], u"Fifty-four");
    EXPECT_EQ(layout.functionNames[2], u"");
    EXPECT_EQ(layout.functionNames[0], u"stays") << "entry 0 is never read";
    // The name comes from a constant for the language, not from the file's "Something else".
    EXPECT_EQ(layout.functionNames[14], english ? kReportRateNameEnglish : kReportRateNameChinese);
  }
}

// Only paths are compared, and none of these files is written, so building a path must not depend
// on the file being there.
TEST_F(LayoutTest, LanguageChoosesTheFile) {
  EXPECT_EQ(layoutFilePath(folder_, Language::English, kMainLayoutFile),
            folder_ / "INI_EN/skin_main_en.ini");
  EXPECT_EQ(layoutFilePath(folder_, Language::English, kWarningLayoutFile),
            folder_ / "INI_EN/LBWarning_en.ini");
  EXPECT_EQ(layoutFilePath(folder_, Language::Chinese, kAdvancedLayoutFile),
            folder_ / "INI_CN/skin_advance.ini");
}

TEST_F(LayoutTest, AdvancedLayoutFillsPlacesInBothForms) {
  // The entries come with five and with six commas; fields 1 to 4 are the same either way. In the
  // last one the right edge, 2147483647 + 10, does not fit into 32 bits, while the bottom is
  // plainly 0 + -5 = -5.
  write("INI_EN/skin_advance_en.ini",
        "[BUTTONPOS]\r\n51=x,1,2,3,4,z,\r\n[EDIT]\r\n3=,10,20,30,40,\r\n4=n,1,2,3,4,,\r\n"
        "[MACRODISPLAY]\r\n1=l,5,6,7,8,,\r\n2=s,2147483647,0,10,-5,,\r\n");
  SkinLayout layout;
  ASSERT_EQ(loadAdvancedLayout(layout, folder_, Language::English).status, LayoutLoad::Loaded);
  EXPECT_EQ(layout.advancedElements[51], (SkinElement{1, 2, 3, 4, u"z"}));
  // A place holds position and size, and then the same area as edges: right is 10 + 30 = 40 and
  // bottom is 20 + 40 = 60.
  EXPECT_EQ(layout.macroControlPlaces[kRepeatCountPlace],
            (SkinPlace{10, 20, 30, 40, {10, 20, 40, 60}}));
  EXPECT_EQ(layout.macroControlPlaces[kMacroNamePlace], (SkinPlace{1, 2, 3, 4, {1, 2, 4, 6}}));
  EXPECT_EQ(layout.macroControlPlaces[kMacroListPlace], (SkinPlace{5, 6, 7, 8, {5, 6, 12, 14}}));
  // The right edge of a place at the 32-bit limit stays there instead of wrapping.
  EXPECT_EQ(layout.macroControlPlaces[kStepListPlace].rect,
            (SkinRect{INT32_MAX, 0, INT32_MAX, -5}));
}

TEST_F(LayoutTest, MissingFileIsReportedAndStopsTheLoads) {
  writeAll(true);
  writeAll(false);
  fs::remove(folder_ / "INI_CN/skin_advance.ini");
  SkinLayout layout;
  // The same layout is used for both loads, so whatever the second one does not reach still shows
  // the first.
  ASSERT_EQ(loadAllLayouts(layout, folder_, Language::English).status, LayoutLoad::Loaded);
  EXPECT_EQ(layout.warningElements[0].label, u"warn");
  // Switching to Chinese: main and colour are replaced, then the missing
  // advanced file ends the loads; the warning layout keeps the English entry.
  const LayoutLoadResult chinese = loadAllLayouts(layout, folder_, Language::Chinese);
  EXPECT_EQ(chinese.status, LayoutLoad::FileMissing);
  EXPECT_EQ(chinese.malformed, 0);
  EXPECT_EQ(layout.mainElements[0].label, u"main");
  // writeAll gives both languages the same text, so this name is what shows that the Chinese main
  // layout was really loaded.
  EXPECT_EQ(layout.functionNames[14], kReportRateNameChinese);
  EXPECT_EQ(layout.colorElements[0], (SkinElement{5, 6, 7, 8, u"color"}));
  EXPECT_EQ(layout.advancedElements[0].label, u"adv") << "the English entries stay";
  EXPECT_EQ(layout.warningElements[0].label, u"warn");

  LayoutFields fields;
  // Old content in the fields must not survive a failed read, or a caller could take it for the
  // entry.
  fields[0] = u"junk";
  EXPECT_FALSE(readLayoutEntry(folder_ / "INI_CN/skin_advance.ini", kPositionSection, 0, fields));
  EXPECT_EQ(fields, LayoutFields{});
}

TEST_F(LayoutTest, MalformedValueIsCountedAndStillStored) {
  // The first two values have eight commas each and count once each; the third has six and is not
  // counted. The surplus lies behind field 5, so position, size and label are still right.
  write("INI_EN/skin_color_en.ini",
        "[BUTTONPOS]\r\n0=x,16,12,80,24,Save,,,\r\n1=y,1,1,1,1,a,b,c,d\r\n2=z,2,2,2,2,ok,\r\n");
  SkinLayout layout;
  const LayoutLoadResult result = loadColorLayout(layout, folder_, Language::English);
  ASSERT_EQ(result.status, LayoutLoad::Loaded);
  EXPECT_EQ(result.malformed, 2) << "once per value with more than six commas";
  EXPECT_EQ(layout.colorElements[0], (SkinElement{16, 12, 80, 24, u"Save"}));
  EXPECT_EQ(layout.colorElements[1], (SkinElement{1, 1, 1, 1, u"a"}));
  EXPECT_EQ(layout.colorElements[2], (SkinElement{2, 2, 2, 2, u"ok"}));
}

// Bad or unusual files, read through the INI engine's rules.
TEST_F(LayoutTest, FileVariants) {
  struct Case {
    const char* what;
    std::string bytes;
    SkinElement element0;
  };
  const std::string longLabel(300, 'L');
  // "x,1,2,3,4," has 10 characters, so 10 + 248 + 1 = 259, the longest value that arrives whole.
  const std::string fits(248, 'F');  // with "x,1,2,3,4," and "," exactly 259
  const std::string utf16 = [] {
    std::string s = "\xFF\xFE";
    for (char16_t c : std::u16string(u"[BUTTONPOS]\r\n0=x,3,4,5,6,保存,\r\n")) {
      // Low byte first, to match the byte-order mark FF FE put in front.
      s += static_cast<char>(c & 0xFF);
      s += static_cast<char>(c >> 8);
    }
    return s;
  }();
  const Case cases[] = {
      {"empty file", "", {}},
      {"UTF-16 with byte-order mark", utf16, {3, 4, 5, 6, u"保存"}},
      {"GBK without byte-order mark",
       "[BUTTONPOS]\r\n0=x,1,2,3,4,\xB1\xA3\xB4\xE6,\r\n",
       {1, 2, 3, 4, u"保存"}},
      {"UTF-8 with byte-order mark",
       "\xEF\xBB\xBF[BUTTONPOS]\n0=x,1,2,3,4,保存,\n",
       {1, 2, 3, 4, u"保存"}},
      // 259 characters arrive: the label's closing comma is cut off, so the
      // value has five commas and no label.
      {"value beyond 259 characters",
       "[BUTTONPOS]\r\n0=x,1,2,3,4," + longLabel + ",\r\n",
       {1, 2, 3, 4, u""}},
      {"long value that fits",
       "[BUTTONPOS]\r\n0=x,1,2,3,4," + fits + ",\r\n",
       {1, 2, 3, 4, utf8ToUtf16(fits)}},
      {"duplicated key: the first wins",
       "[BUTTONPOS]\r\n0=x,1,1,1,1,first,\r\n0=x,2,2,2,2,second,\r\n",
       {1, 1, 1, 1, u"first"}},
      {"duplicated section: the first wins",
       "[BUTTONPOS]\r\n1=x,0,0,0,0,,\r\n[BUTTONPOS]\r\n0=x,2,2,2,2,second,\r\n",
       {}},
      {"names without regard to case, blanks and quotes",
       "[buttonpos]\r\n 0 = \"x,1,2,3,4,a b,\" \r\n",
       {1, 2, 3, 4, u"a b"}},
      {"negative sizes are kept",
       "[BUTTONPOS]\r\n0=x,10,10,-5,-6,neg,\r\n",
       {10, 10, -5, -6, u"neg"}},
      {"binary junk", std::string("\0\x01\x02[BUTTONPOS\r\n0=\xFF\xFE\xFD", 16), {}},
  };
  for (const Case& c : cases) {
    // Each variant overwrites the same file, and the layout below is new in each pass, so no
    // element can be left from the variant before.
    write("INI_EN/LBWarning_en.ini", c.bytes);
    SkinLayout layout;
    const LayoutLoadResult result = loadWarningLayout(layout, folder_, Language::English);
    // Even an empty file or binary junk counts as loaded, with empty elements.
    ASSERT_EQ(result.status, LayoutLoad::Loaded) << c.what;
    EXPECT_EQ(result.malformed, 0) << c.what;
    EXPECT_EQ(layout.warningElements[0], c.element0) << c.what;
  }
}

// The check finds what would make the window look or behave wrong.
TEST_F(LayoutTest, CheckReportsMissingFilesAndElementsOutsideTheWindow) {
  const fs::path shipped = fs::path(QK5_SOURCE_DIR) / "data" / "skins";
  fs::copy(shipped, folder_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  SkinCheckReport clean;
  checkSkinsFolder(folder_, Language::English, clean);
  // The undamaged copy must have no problems, or the count at the end would include some that this
  // case did not cause. The message is evaluated only on failure, so front() is not called on an
  // empty list.
  ASSERT_TRUE(clean.ok()) << clean.problems.front();

  fs::remove(folder_ / "menu_over.jpg");
  // This picture exists and can be read, but it is 460 x 200 where the main mask is 800 x 600.
  fs::copy_file(folder_ / "warning_mask.jpg", folder_ / "main_over.jpg",
                fs::copy_options::overwrite_existing);
  std::ofstream(folder_ / "advanced_down.jpg", std::ios::binary | std::ios::trunc)
      << "\xFF\xD8 cut";
  // Element 0 starts left of the window at x -1 and element 1 has width -3. Element 2 ends at 450
  // + 11 = 461, one past the width of 460, though 190 + 10 = 200 still fits the height; its eight
  // commas are a further problem.
  write("INI_EN/LBWarning_en.ini",
        "[BUTTONPOS]\r\n0=x,-1,0,10,10,,\r\n1=x,0,0,-3,5,,\r\n2=x,450,190,11,10,,,,\r\n");
  fs::remove(folder_ / "INI_EN/skin_color_en.ini");
  SkinCheckReport report;
  checkSkinsFolder(folder_, Language::English, report);
  // Joined into one text, so the searches do not depend on the order of the problems and a failure
  // shows them all.
  const std::string all = [&] {
    std::string s;
    for (const auto& p : report.problems) s += p + "\n";
    return s;
  }();
  EXPECT_NE(all.find("missing picture"), std::string::npos) << all;
  EXPECT_NE(all.find("main_over.jpg' is 460 x 200, its mask 800 x 600"), std::string::npos) << all;
  EXPECT_NE(all.find("not a complete JPEG picture"), std::string::npos) << all;
  EXPECT_NE(all.find("warning element 0"), std::string::npos) << all;
  EXPECT_NE(all.find("warning element 1 has a negative size"), std::string::npos) << all;
  EXPECT_NE(all.find("warning element 2"), std::string::npos) << all;
  EXPECT_NE(all.find("more than six commas"), std::string::npos) << all;
  EXPECT_NE(all.find("missing English layout file"), std::string::npos) << all;
  // Three pictures, three elements, one value with too many commas and one missing file make
  // eight. The exact count also shows that no damage is reported twice.
  EXPECT_EQ(report.problems.size(), 8u) << all;
}

}  // namespace
}  // namespace qk5
