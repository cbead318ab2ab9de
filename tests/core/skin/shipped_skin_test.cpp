// The shipped program-folder data: the skin in both languages, config.ini and
// the macro files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/config/ini_file.h"
#include "core/macro/macro_file.h"
#include "core/macro/macro_store.h"
#include "core/skin/jpeg_info.h"
#include "core/skin/skin_check.h"
#include "core/skin/skin_layout.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(QK5_SOURCE_DIR) / "data";
// Built from kData, so it must stay below it: globals in one file are set up from top to bottom.
const fs::path kSkins = kData / "skins";

std::string readAll(const fs::path& file) {
  // Binary mode keeps each CR LF as it is on disk, which the line-end checks below rely on. A file
  // that cannot be opened gives an empty string, not an error.
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs every test once for each language, with a layout loaded afresh from the shipped folder. A
// failed load ends the test in SetUp before its body can look at an empty layout, and a single
// malformed value counts as a failure too.
class ShippedSkin : public ::testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    const LayoutLoadResult result = loadAllLayouts(layout_, kSkins, GetParam());
    ASSERT_EQ(result.status, LayoutLoad::Loaded);
    EXPECT_EQ(result.malformed, 0);
  }
  SkinLayout layout_;
};

TEST_P(ShippedSkin, PassesTheFolderCheck) {
  SkinCheckReport report;
  checkSkinsFolder(kSkins, GetParam(), report);
  // Each problem becomes a failure of its own, so one run lists them all.
  for (const std::string& p : report.problems) ADD_FAILURE() << p;
}

// Elements the program draws or acts on: each has a place and a label.
TEST_P(ShippedSkin, EveryElementWithARoleHasAPlaceAndALabel) {
  // An element without width or height counts as having no place.
  auto placed = [](const SkinElement& e) { return e.width > 0 && e.height > 0; };
  std::vector<int> mainWithLabel = {0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                    13, 14, 15, 16, 17, 18, 41, 42, 46, 47, 48, 49};
  for (int i : mainWithLabel) {
    EXPECT_TRUE(placed(layout_.mainElements[i])) << "main " << i;
    EXPECT_FALSE(layout_.mainElements[i].label.empty()) << "main " << i;
  }
  // Slots show function names; selectors, cells and companions are drawn.
  for (int i = 25; i <= 30; ++i) EXPECT_TRUE(placed(layout_.mainElements[i])) << "slot " << i;
  // From here on only the place is asked for, because these elements are drawn and carry no label
  // that has to be there.
  for (int i = 54; i <= 57; ++i) EXPECT_TRUE(placed(layout_.mainElements[i])) << "selector " << i;
  for (int i = 66; i <= 113; ++i) EXPECT_TRUE(placed(layout_.mainElements[i])) << "cell " << i;
  for (int i = 115; i <= 120; ++i)
    EXPECT_TRUE(placed(layout_.mainElements[i])) << "companion " << i;
  for (int i = 0; i <= 37; ++i) {
    // The three are left out of the label check; element 30 is tested for its place alone just
    // after the loop.
    if (i == 28 || i == 29 || i == 30) continue;  // captions and the slider
    EXPECT_TRUE(placed(layout_.advancedElements[i])) << "advanced " << i;
    EXPECT_FALSE(layout_.advancedElements[i].label.empty()) << "advanced " << i;
  }
  EXPECT_TRUE(placed(layout_.advancedElements[30]));
  for (int i : {43, 44}) EXPECT_TRUE(placed(layout_.advancedElements[i])) << "readout " << i;
  for (int i : {0, 1, 2, 3, 9, 11}) EXPECT_TRUE(placed(layout_.colorElements[i])) << "colour " << i;
  for (int i = 0; i <= 3; ++i) EXPECT_FALSE(layout_.colorElements[i].label.empty());
  for (const SkinElement& e : layout_.warningElements) {
    EXPECT_TRUE(placed(e));
    EXPECT_FALSE(e.label.empty());
  }
  for (const SkinPlace& p : layout_.macroControlPlaces) EXPECT_TRUE(p.width > 0 && p.height > 0);
  // Every name a menu row or a slot can show.
  for (int code = 1; code <= 40; ++code) {
    // Codes 18 to 20 may be without a name, so the check passes over them.
    if (code >= 18 && code <= 20) continue;
    EXPECT_FALSE(layout_.functionNames[code].empty()) << "function " << code;
  }
}

// Hit testing takes the lowest index among overlapping elements, so two
// active elements of one page must never overlap; the macro page's child
// controls cover their places, so nothing active may lie under them either.
TEST_P(ShippedSkin, ActiveElementsOfAPageDoNotOverlap) {
  // The name only serves the failure message, so that an overlap tells which two elements to move.
  struct Active {
    std::string name;
    SkinElement e;
  };
  // `last` is included. Elements without a place are left out, since they cannot be hit. The
  // generic parameter lets one helper take the element arrays of different pages.
  auto add = [](std::vector<Active>& list, const char* what, const auto& elements, int last) {
    for (int i = 0; i <= last; ++i)
      if (elements[i].width > 0 && elements[i].height > 0)
        list.push_back({std::string(what) + " " + std::to_string(i), elements[i]});
  };
  std::vector<Active> mainPage, advancedPage, colorPage;
  add(mainPage, "main", layout_.mainElements, 114);
  // Main elements 0 to 19 are added to all three pages, so they must keep clear of the advanced
  // and colour elements too, while those from 20 up count only on the main page.
  add(advancedPage, "main", layout_.mainElements, 19);
  add(advancedPage, "advanced", layout_.advancedElements, 37);
  // Control places have no label, so they are wrapped as elements with an empty one to go through
  // the same comparison.
  for (const SkinPlace& p : layout_.macroControlPlaces)
    advancedPage.push_back({"control place", {p.x, p.y, p.width, p.height, {}}});
  add(colorPage, "main", layout_.mainElements, 19);
  add(colorPage, "colour", layout_.colorElements, 4);
  for (const auto* page : {&mainPage, &advancedPage, &colorPage}) {
    for (std::size_t a = 0; a < page->size(); ++a) {
      // Starting at a + 1 compares each pair once and never an element with itself.
      for (std::size_t b = a + 1; b < page->size(); ++b) {
        const SkinElement& p = (*page)[a].e;
        const SkinElement& q = (*page)[b].e;
        // The comparisons are strict, so elements that only touch are allowed: one at x = 0 with
        // width 10 and one at x = 10 do not overlap, because 10 < 10 is false.
        const bool overlap = p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height &&
                             q.y < p.y + p.height;
        EXPECT_FALSE(overlap) << (*page)[a].name << " overlaps " << (*page)[b].name;
      }
    }
  }
}

// Labels never hold a comma, so every value has exactly six and no message shows.
TEST_P(ShippedSkin, LayoutFilesAreUtf8WithCrlf) {
  const char* names[] = {"skin_main", "skin_color", "skin_advance", "LBWarning"};
  for (const char* n : names) {
    // The English files carry a suffix and the Chinese ones do not: INI_EN/skin_main_en.ini stands
    // beside INI_CN/skin_main.ini.
    const fs::path file =
        kSkins / (GetParam() == Language::English ? "INI_EN" : "INI_CN") /
        (std::string(n) + (GetParam() == Language::English ? "_en" : "") + ".ini");
    const std::string bytes = readAll(file);
    EXPECT_TRUE(isValidUtf8(bytes)) << file;
    EXPECT_EQ(IniDocument::parse(bytes).encoding(), TextEncoding::Utf8) << file;
    // The counts are equal only if every line feed follows a carriage return. "a\r\nb\n" gives lf
    // 2 and crlf 1 and fails. The test for i > 0 keeps a line feed at the very start from reading
    // before the text.
    std::size_t lf = 0, crlf = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] == '\n') {
        ++lf;
        crlf += i > 0 && bytes[i - 1] == '\r';
      }
    EXPECT_EQ(lf, crlf) << file;
  }
}

TEST_P(ShippedSkin, MenuMasksGiveTheirRowCounts) {
  const auto menu = readJpegSize(kSkins / "menu_mask.jpg");
  const auto submenu = readJpegSize(kSkins / "advanced menu_mask.jpg");
  ASSERT_TRUE(menu && submenu);
  // The menu has 10 rows and the submenu 12. With the one extra pixel asked for below, the
  // smallest heights that pass are 241 (10 * 24 + 1) and 289 (12 * 24 + 1).
  EXPECT_GE(menu->height / 10, 24) << "rows tall enough for a line of text";
  EXPECT_GE(submenu->height / 12, 24);
  EXPECT_EQ(menu->height % 10, 1) << "the one-pixel line below the last row is drawn";
  EXPECT_EQ(submenu->height % 12, 1);
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedSkin,
                         ::testing::Values(Language::English, Language::Chinese),
                         [](const auto& info) {
                           // These words become part of the test names, where GoogleTest accepts
                           // no spaces or punctuation.
                           return info.param == Language::English ? "English" : "Chinese";
                         });

TEST(ShippedData, ConfigHoldsProfilesAndTemplatesInWriteOrder) {
  const std::string bytes = readAll(kData / "config.ini");
  const IniDocument doc = IniDocument::parse(bytes);
  EXPECT_EQ(doc.get(u"Init", u"CurConfig", 5), u"1");
  EXPECT_EQ(doc.get(u"Init", u"VER_SEL", 5), u"1");
  // Looks at the first line break only. A file with no line break fails as well, since npos + 1
  // wraps to 0 and does not equal npos.
  EXPECT_EQ(bytes.find("\n"), bytes.find("\r\n") + 1) << "CRLF";
  // The order of this list is itself part of the test: each key is searched for from the place of
  // the one before, so a key written too early is not found in its section.
  const std::vector<std::string> keys = {
      "K0",          "K1",           "K2",          "K3",       "K4",          "K5",
      "DPI_LEVEL",   "WHEEL_STATUS", "MACRO_MODE2", "DPI_SET0", "DPI_SET_EN0", "DPI_SET1",
      "DPI_SET_EN1", "DPI_SET2",     "DPI_SET_EN2", "DPI_SET3", "DPI_SET_EN3", "LED_STATUS",
      "DPI_SPEED",   "WHEEL_SPEED",  "USB_SPEED",   "FIRE_TIME"};
  for (const char* section : {"Config1", "Config2", "Config3", "Config4", "Config5", "Config6",
                              "CfgReset2", "CfgReset3", "CfgReset4", "CfgReset5", "CfgReset_EN5"}) {
    const std::size_t start = bytes.find(std::string("[") + section + "]\r\n");
    ASSERT_NE(start, std::string::npos) << section;
    std::size_t pos = start;
    for (const std::string& key : keys) {
      // The line break before the name and the equals sign after it make the match a whole key at
      // the start of a line.
      const std::size_t at = bytes.find("\r\n" + key + "=", pos);
      ASSERT_NE(at, std::string::npos) << section << " " << key;
      // The next opening bracket after the last position must lie beyond the key, or the key
      // belongs to a later section. Adding 1 skips the section's own bracket, and in the last
      // section npos is greater than any position.
      EXPECT_EQ(bytes.find('[', pos + 1) > at, true) << section << " " << key << " in its section";
      pos = at + 1;
    }
    // The profile keeps the model's invariants: a left button, the current
    // level enabled.
    const std::u16string s = utf8ToUtf16(section);
    bool left = false;
    // At least one of the six buttons must hold function 1, whichever button it is.
    for (int b = 0; b < 6; ++b) left |= doc.get(s, u"K" + decimalText(b), 5) == u"1";
    EXPECT_TRUE(left) << section;
    // The value picks the key to look at: DPI_LEVEL=2 requires DPI_SET_EN2 to be 1.
    const int level = parseDecimal(doc.get(s, u"DPI_LEVEL", 5));
    EXPECT_EQ(doc.get(s, u"DPI_SET_EN" + decimalText(level), 10), u"1") << section;
  }
}

TEST(ShippedData, MacroFilesHoldTheirMacros) {
  auto store = std::make_unique<MacroStore>();
  ASSERT_TRUE(readConstMacros(kData / "constMacro.dat", *store).existed);
  EXPECT_EQ(store->constMacroCount(), 8);
  const char16_t* names[] = {u"Double Click", u"Triple Click", u"Copy",    u"Paste",
                             u"Select All",   u"Undo",         u"Alt+Tab", u"Show Desktop"};
  // The order in the file counts, because the macros are addressed by index: a moved macro fails
  // here even if all eight are present.
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(nameOf(store->snapshotConstMacro(k)), names[k]);
    EXPECT_GT(store->snapshotConstMacro(k).stepCount, 0);
  }
  // Copy: Ctrl down, C down, C up, Ctrl up.
  EXPECT_EQ(stepOf(store->snapshotConstMacro(2), 0), (MacroStep{224, kStepPress, 30}));
  EXPECT_EQ(stepOf(store->snapshotConstMacro(2), 1), (MacroStep{6, kStepPress, 30}));
  EXPECT_EQ(stepOf(store->snapshotConstMacro(2), 3), (MacroStep{224, kStepRelease, 30}));

  for (const char* language : {"EN", "CN"}) {
    const fs::path def = kSkins / (std::string("INI_") + language) / "defMacro.dat";
    const fs::path user = kData / (std::string("Macro_") + language + ".dat");
    // The user's macro files are shipped byte for byte equal to the defaults of their language.
    EXPECT_EQ(readAll(def), readAll(user)) << language;
    ASSERT_TRUE(readUserMacros(def, *store).existed);
    EXPECT_GE(store->userMacroCount(), 3);
    for (int i = 0; i < store->userMacroCount(); ++i)
      EXPECT_FALSE(nameOf(store->snapshotUserMacro(i)).empty());
  }
  // The store still holds the list read last, so this looks at the Chinese macros and depends on
  // "CN" coming second in the loop.
  EXPECT_EQ(nameOf(store->snapshotUserMacro(1)), u"换弹");
}

}  // namespace
}  // namespace qk5
