/*
 * Checks a skins folder and gathers every finding as a sentence in the report, carrying on after a
 * problem so that one run shows as much as possible. checkSkinsFolder() measures the pictures and
 * remembers each window's mask size, then checks the default macros, loads the four layout files
 * into one SkinLayout and looks at their keys. Last, it compares the loaded elements with the mask
 * sizes, so the pictures have to come first. A window whose mask could not be measured gets no
 * element check.
 */
#include "core/skin/skin_check.h"

#include <algorithm>
#include <optional>
#include <span>

#include "core/base/text.h"
#include "core/config/ini_file.h"
#include "core/macro/macro_file.h"
#include "core/macro/macro_store.h"
#include "core/skin/jpeg_info.h"
#include "core/skin/skin_layout.h"
#include "core/skin/skin_pictures.h"

namespace qk5 {

namespace {

// A window's mask and the pictures that must share its size.
struct PictureGroup {
  // Besides naming the file, this tells checkSkinsFolder() which window the measured size belongs
  // to.
  const char* mask;
  std::vector<std::string> members;
};

// Built on first use and kept for the life of the program, so the reference stays valid.
// skinPictureNames() flattens the same table, which keeps the list of names and the checks in
// step.
const std::vector<PictureGroup>& pictureGroups() {
  static const std::vector<PictureGroup> groups = {
      {kMaskPicture,
       {kMainNormal, kMainOver, kMainDown, kAdvancedNormal, kAdvancedOver, kAdvancedDown,
        kColorNormal, kColorOver, kColorDown, kPreviewBluePicture, kPreviewGrayPicture}},
      {kMenuMask, {kMenuNormal, kMenuOver, kMenuDown}},
      {kSubmenuMask, {kSubmenuNormal, kSubmenuOver, kSubmenuDown}},
      {kWarningMask, {kWarningNormal, kWarningOver}},
  };
  return groups;
}


std::string describe(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

// Gives a size only for a picture that could be measured. On nullopt the problem is already in the
// report, so the caller just skips the size comparison.
std::optional<JpegSize> checkPicture(const std::filesystem::path& folder, const std::string& name,
                                     SkinCheckReport& report) {
  const std::filesystem::path file = folder / name;
  ++report.filesChecked;
  if (!ini::fileExists(file)) {
    const std::string what = ini::describeNonFile(file);
    // The wording is chosen by comparing text: if ini::describeNonFile() changes its phrase for an
    // absent file, this line and its twin in checkDefaultMacros() must change with it.
    report.problems.push_back(what == "does not exist" ? "missing picture " + describe(file)
                                                       : "picture " + describe(file) + " " + what);
    return std::nullopt;
  }
  const std::optional<JpegSize> size = readJpegSize(file);
  if (!size) report.problems.push_back("not a complete JPEG picture: " + describe(file));
  return size;
}

// "3, 7..9, 12": numbers in ascending order, runs joined.
std::string numberList(const std::vector<int>& numbers) {
  std::string text;
  // No step in the loop header: i jumps past each run at the end of the body. For 3, 7, 8, 9, 12
  // the second pass starts at index 1, j stops at 3, "7..9" is added and i becomes 4.
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (j > i) text += ".." + std::to_string(numbers[j]);
    i = j + 1;
  }
  return text;
}

// The guard lives until the return, so the load runs under the ini lock and the callers examine
// the document after its release.
IniDocument loadLocked(const std::filesystem::path& file) {
  const auto guard = ini::lock();
  return IniDocument::load(file);
}

// A layout file the loader read: it must be text holding every key the
// loader reads, each place with its four numbers. The loader takes anything
// (a missing key reads as an unused element), so an empty, binary or cut-off
// file would otherwise pass as a skin with nothing on it.
void checkLayoutContent(const std::filesystem::path& file, const LayoutFileNames& names,
                        SkinCheckReport& report) {
  const IniDocument doc = loadLocked(file);
  if (doc.failed()) {
    report.problems.push_back("layout file " + doc.problem());
    return;
  }
  if (const std::string shape = doc.shapeProblem(); !shape.empty()) {
    report.problems.push_back(describe(file) + " is not a layout file: it " + shape);
    return;
  }
  // Counted over all sections. If it stays 0, one message about the whole file replaces the list
  // of gaps, which would otherwise name every key.
  int present = 0;
  std::vector<std::string> gaps;
  for (const LayoutKeyRange& range : layoutKeys(names)) {
    std::vector<int> missing, unplaced;
    for (int k = range.first; k <= range.last; ++k) {
      if (!doc.hasKey(range.section, decimalText(k))) {
        // A missing key is listed here only; the continue keeps it from being reported again as
        // lacking its numbers.
        missing.push_back(k);
        continue;
      }
      ++present;
      // Ranges not marked as places need only have the key present.
      if (range.place && !hasPlaceNumbers(readLayoutEntry(doc, range.section, k)))
        unplaced.push_back(k);
    }
    const std::string section = "[" + utf16ToUtf8(range.section) + "]";
    if (!missing.empty())
      gaps.push_back(section + " lacks key(s) " + numberList(missing) + " (is the file cut off?)");
    if (!unplaced.empty())
      gaps.push_back(section + " key(s) " + numberList(unplaced) +
                     " lack the whole numbers x, y, width and height");
  }
  if (present == 0) {
    report.problems.push_back(describe(file) +
                              " holds none of the keys of a layout file (it is empty, or not a "
                              "layout file)");
    return;
  }
  for (const std::string& gap : gaps) report.problems.push_back(describe(file) + ": " + gap);
}

// The default macros the reset installs: readable, text, and every record
// macroNum promises complete (a record is kRecordTextChars digits).
void checkDefaultMacros(const std::filesystem::path& file, SkinCheckReport& report) {
  ++report.filesChecked;
  if (!ini::fileExists(file)) {
    const std::string what = ini::describeNonFile(file);
    report.problems.push_back(what == "does not exist"
                                  ? "missing default macro file " + describe(file)
                                  : "default macro file " + describe(file) + " " + what);
    return;
  }
  const IniDocument doc = loadLocked(file);
  if (doc.failed()) {
    report.problems.push_back("default macro file " + doc.problem());
    return;
  }
  if (const std::string shape = doc.shapeProblem(); !shape.empty()) {
    report.problems.push_back("default macro file " + describe(file) + " is not a macro file: it " +
                              shape);
    return;
  }
  // Tested before the number is parsed, so an absent count gets its own message and is not judged
  // as a value.
  if (!doc.hasKey(kMacroSection, kMacroCountKey)) {
    report.problems.push_back("default macro file " + describe(file) + " has no " +
                              utf16ToUtf8(kMacroCountKey) + " in [" + utf16ToUtf8(kMacroSection) +
                              "]");
    return;
  }
  const int32_t count =
      parseDecimal(doc.get(kMacroSection, kMacroCountKey, kMacroCountBufferChars));
  // This also bounds the loop below. A count of 0 passes and asks for no records; a count of 3
  // asks for keys 0, 1 and 2.
  if (count < 0 || count > kMaxUserMacros) {
    report.problems.push_back("default macro file " + describe(file) + " declares " +
                              std::to_string(count) + " macros; a file holds 0.." +
                              std::to_string(kMaxUserMacros));
    return;
  }
  std::vector<int> missing, damaged;
  for (int i = 0; i < count; ++i) {
    if (!doc.hasKey(kMacroSection, decimalText(i))) {
      missing.push_back(i);
      continue;
    }
    // The extra character gives an overlong record room to show itself. Cut to the expected
    // length, it would pass the size test below.
    const std::u16string record = doc.get(kMacroSection, decimalText(i), kRecordBufferChars + 1);
    // The length test is needed beside the digit test, since all_of is true for an empty record.
    if (record.size() != kRecordTextChars ||
        !std::all_of(record.begin(), record.end(),
                     [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      damaged.push_back(i);
  }
  if (!missing.empty())
    report.problems.push_back("default macro file " + describe(file) + " lacks macro(s) " +
                              numberList(missing) + " of the " + std::to_string(count) +
                              " it declares (is the file cut off?)");
  if (!damaged.empty())
    report.problems.push_back("default macro file " + describe(file) + ": macro(s) " +
                              numberList(damaged) + " are not " + std::to_string(kRecordTextChars) +
                              " digits (cut off or damaged)");
}

// `window` is the size of the mask the elements are drawn within, and `list` names them in
// messages together with their index, counted from 0.
void checkElements(std::span<const SkinElement> elements, const char* list, JpegSize window,
                   SkinCheckReport& report) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const SkinElement& e = elements[i];
    const std::string name = std::string(list) + " " + std::to_string(i);
    // Negative sizes are tested before zero ones, so an element of -5 x 0 is reported and not
    // skipped as unused.
    if (e.width < 0 || e.height < 0) {
      report.problems.push_back(name + " has a negative size");
      continue;
    }
    if (e.width == 0 || e.height == 0) continue;  // unused: never drawn, never hit
    // Added in 64 bits: an x near the int32_t limit plus a width would overflow in 32. Touching
    // the edge is allowed, so x 300 with width 20 fits a window 320 wide, while x 301 does not.
    const int64_t right = int64_t{e.x} + e.width;
    const int64_t bottom = int64_t{e.y} + e.height;
    if (e.x < 0 || e.y < 0 || right > window.width || bottom > window.height)
      report.problems.push_back(name + " (" + std::to_string(e.x) + ", " + std::to_string(e.y) +
                                ", " + std::to_string(e.width) + " x " + std::to_string(e.height) +
                                ") lies outside the " + std::to_string(window.width) + " x " +
                                std::to_string(window.height) + " window");
  }
}

}  // namespace

const std::vector<std::string>& skinPictureNames() {
  // Each mask comes first, followed by its members, in the order of the groups; the list is built
  // once.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const PictureGroup& g : pictureGroups()) {
      all.emplace_back(g.mask);
      all.insert(all.end(), g.members.begin(), g.members.end());
    }
    return all;
  }();
  return names;
}

void checkSkinsFolder(const std::filesystem::path& skinsFolder, Language language,
                      SkinCheckReport& report) {
  // Pictures: each group's members must be as large as its mask.
  std::optional<JpegSize> mainSize, menuSize, submenuSize, warningSize;
  for (const PictureGroup& g : pictureGroups()) {
    const std::optional<JpegSize> mask = checkPicture(skinsFolder, g.mask, report);
    for (const std::string& member : g.members) {
      const std::optional<JpegSize> size = checkPicture(skinsFolder, member, report);
      // Compared only when both were measured; a missing or damaged one has been reported by
      // checkPicture().
      if (mask && size && *size != *mask)
        report.problems.push_back(
            "picture " + describe(skinsFolder / member) + " is " + std::to_string(size->width) +
            " x " + std::to_string(size->height) + ", its mask " + std::to_string(mask->width) +
            " x " + std::to_string(mask->height));
    }
    // As a string_view, the == below compares the text; two plain char pointers would compare
    // addresses.
    const std::string_view maskName = g.mask;
    if (maskName == kMaskPicture) mainSize = mask;
    if (maskName == kMenuMask) menuSize = mask;
    if (maskName == kSubmenuMask) submenuSize = mask;
    if (maskName == kWarningMask) warningSize = mask;
  }
  // Integer division: a height below the number of rows gives 0, which would leave a row without a
  // single pixel.
  if (menuSize && menuSize->height / kMenuRows == 0)
    report.problems.push_back("menu_mask.jpg is too low for 10 rows");
  if (submenuSize && submenuSize->height / kSubmenuMaskRows == 0)
    report.problems.push_back("'advanced menu_mask.jpg' is too low for 12 rows");

  // Layout files, read exactly as the program reads them.
  const char* languageName = language == Language::English ? "English" : "Chinese";
  const std::filesystem::path macroFile = layoutFilePath(skinsFolder, language, kDefaultMacroFile);
  checkDefaultMacros(macroFile, report);

  // All four loaders fill this one object, and the element checks at the end read from it.
  SkinLayout layout;
  struct Load {
    LayoutFileNames names;
    // The loaders share one signature, so a further layout file needs only a line in the table,
    // plus an element check if it places anything.
    LayoutLoadResult (*load)(SkinLayout&, const std::filesystem::path&, Language);
  };
  const Load loads[] = {{kMainLayoutFile, loadMainLayout},
                        {kColorLayoutFile, loadColorLayout},
                        {kAdvancedLayoutFile, loadAdvancedLayout},
                        {kWarningLayoutFile, loadWarningLayout}};
  for (const Load& l : loads) {
    // The loader takes the folder and language and not this path; the path serves the messages and
    // the content check.
    const std::filesystem::path file = layoutFilePath(skinsFolder, language, l.names);
    ++report.filesChecked;
    const LayoutLoadResult result = l.load(layout, skinsFolder, language);
    // Handled before loaded(), because any other failure is reported as a missing file.
    if (result.status == LayoutLoad::FileUnreadable) {
      report.problems.push_back(std::string(languageName) + " layout file " + result.problem);
      continue;
    }
    if (!result.loaded()) {
      report.problems.push_back(std::string("missing ") + languageName + " layout file " +
                                describe(file));
      continue;
    }
    // Malformed values do not end the check: the content is still examined, and both kinds of
    // finding can appear for one file.
    if (result.malformed > 0)
      report.problems.push_back(describe(file) + ": " + std::to_string(result.malformed) +
                                " value(s) with more than six commas");
    checkLayoutContent(file, l.names, report);
  }

  if (mainSize) {
    checkElements(layout.mainElements, "main element", *mainSize, report);
    checkElements(layout.colorElements, "colour element", *mainSize, report);
    checkElements(layout.advancedElements, "advanced element", *mainSize, report);
    // The macro controls are plain places, so they are copied into elements with an empty last
    // field to go through the same bounds check. Their index in a message is their index in
    // macroControlPlaces.
    std::vector<SkinElement> places;
    for (const SkinPlace& p : layout.macroControlPlaces)
      places.push_back({p.x, p.y, p.width, p.height, {}});
    checkElements(places, "macro control place", *mainSize, report);
  }
  // Warning elements are measured against the warning window's own mask, independently of the main
  // one.
  if (warningSize) checkElements(layout.warningElements, "warning element", *warningSize, report);
}

}  // namespace qk5
