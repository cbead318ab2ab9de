/*
 * Reads the layout files of one language into a SkinLayout. Each loader builds the file's path,
 * loads the whole file once into a document, and takes its values from there by section and
 * decimal key. A value is cut at its commas into seven fields, and fixed field numbers then supply
 * position, size and label. Malformed values are counted but still used, so only a file that
 * cannot be loaded ends a loader early. The same key tables also feed layoutKeys, which tells
 * other code what the loaders read.
 */
#include "core/skin/skin_layout.h"

#include <algorithm>
#include <optional>

#include "core/base/text.h"
#include "core/base/trace.h"
#include "core/config/ini_file.h"

namespace qk5 {

namespace {

// Field numbers of a value.
constexpr std::size_t kFieldName = 0;  // free text / function name
constexpr std::size_t kFieldX = 1;
constexpr std::size_t kFieldY = 2;
constexpr std::size_t kFieldWidth = 3;
constexpr std::size_t kFieldHeight = 4;
constexpr std::size_t kFieldLabel = 5;
// Seven fields need six commas between them; the seventh field is whatever follows the sixth.
constexpr std::size_t kMaxCommas = kLayoutFieldCount - 1;

// Keys of the four macro-control places, in the order of MacroControlPlace.
struct PlaceKey {
  std::u16string_view section;
  int key;
};
// The loader uses the index here as the index into macroControlPlaces, so a reordered row would
// move a control to another one's place.
constexpr std::array<PlaceKey, kMacroControlPlaceCount> kPlaceKeys = {{
    {kEditSection, 3},
    {kEditSection, 4},
    {kMacroDisplaySection, 1},
    {kMacroDisplaySection, 2},
}};

constexpr int kFirstFunctionKey = 1;
// Must stay below kFunctionNameCount (55), since the key is used directly as the index into
// functionNames.
constexpr int kLastFunctionKey = 54;

// Loads a layout file once for all its keys. False when it is missing.
bool loadLayoutFile(const std::filesystem::path& file, IniDocument& doc) {
  // Held only until this function returns; the values are read later from the loaded document
  // without it.
  auto guard = ini::lock();
  doc = IniDocument::load(file);
  if (doc.exists()) return true;
  trace("layout: %s missing", file.c_str());
  return false;
}

// Loads the layout file of `language` and fills `elements` from its
// positions section; the document stays with the caller for its other
// sections. Nothing when the file is missing.
template <std::size_t N>
std::optional<IniDocument> loadElements(const std::filesystem::path& skinsFolder, Language language,
                                        const LayoutFileNames& names,
                                        std::array<SkinElement, N>& elements,
                                        LayoutLoadResult& result) {
  IniDocument doc;
  // On failure this returns before the loop, so `elements` keeps whatever it held before the call.
  if (!loadLayoutFile(layoutFilePath(skinsFolder, language, names), doc)) {
    result.status = doc.failed() ? LayoutLoad::FileUnreadable : LayoutLoad::FileMissing;
    result.problem = doc.problem();
    return std::nullopt;
  }
  // The key in the file is the array index itself: 13 colour elements are read from keys 0 to 12.
  for (std::size_t i = 0; i < N; ++i)
    elements[i] = elementFromFields(
        readLayoutEntry(doc, kPositionSection, static_cast<int>(i), &result.malformed));
  return doc;
}

}  // namespace

std::filesystem::path layoutFilePath(const std::filesystem::path& skinsFolder, Language language,
                                     const LayoutFileNames& names) {
  return skinsFolder / (language == Language::English ? names.english : names.chinese);
}

bool isMalformedLayoutValue(std::u16string_view value) {
  return static_cast<std::size_t>(std::count(value.begin(), value.end(), u',')) > kMaxCommas;
}

LayoutFields splitLayoutValue(std::u16string_view value) {
  LayoutFields fields;
  // Without a comma the whole text is the name and the other six fields stay empty, so a plain
  // function name needs no commas.
  if (value.find(u',') == std::u16string_view::npos) {
    fields[kFieldName] = std::u16string(value);
    return fields;
  }
  // `cut` is the position of the last comma taken, or npos for "before the
  // first character". A field whose comma is not found is empty and sends the
  // next search back to the start of the value.
  constexpr std::size_t kBeforeStart = std::u16string_view::npos;
  // Example: "a,b" gives "a" for field 0 and nothing for field 1; the search then restarts, so
  // field 2 is "a", 3 empty, 4 "a", 5 empty, and field 6 is the whole "a,b".
  std::size_t cut = kBeforeStart;
  for (std::size_t f = 0; f < kLayoutFieldCount - 1; ++f) {
    const std::size_t start = cut == kBeforeStart ? 0 : cut + 1;
    const std::size_t comma =
        start >= value.size() ? std::u16string_view::npos : value.find(u',', start);
    if (comma == std::u16string_view::npos) {
      fields[f].clear();
      cut = kBeforeStart;
    } else {
      fields[f] = std::u16string(value.substr(start, comma - start));
      cut = comma;
    }
  }
  // Takes the rest uncut, further commas included: "a,b,c,d,e,f,g,h" leaves "g,h" here. After a
  // closing sixth comma the rest is empty.
  fields[kLayoutFieldCount - 1] =
      std::u16string(cut == kBeforeStart ? value : value.substr(cut + 1));
  return fields;
}

LayoutFields readLayoutEntry(const IniDocument& file, std::u16string_view section, int key,
                             int* malformed) {
  const std::u16string value = file.get(section, decimalText(key), kLayoutValueBufferChars);
  if (malformed && isMalformedLayoutValue(value)) ++*malformed;
  return splitLayoutValue(value);
}

// Loads the file anew on each call; to read several keys, load a document once and use the other
// overload.
bool readLayoutEntry(const std::filesystem::path& file, std::u16string_view section, int key,
                     LayoutFields& fields) {
  IniDocument doc;
  if (!loadLayoutFile(file, doc)) {
    // Clears what the caller's array held, so fields of an earlier read cannot pass for this
    // one's.
    fields = LayoutFields{};
    return false;
  }
  fields = readLayoutEntry(doc, section, key);
  return true;
}

// Fields 0 and 6 are not carried into the element.
SkinElement elementFromFields(const LayoutFields& fields) {
  SkinElement e;
  e.x = parseDecimal(fields[kFieldX]);
  e.y = parseDecimal(fields[kFieldY]);
  e.width = parseDecimal(fields[kFieldWidth]);
  e.height = parseDecimal(fields[kFieldHeight]);
  e.label = fields[kFieldLabel];
  return e;
}

// Must be kept in step with the loaders below: a key read there but not listed here is unknown to
// callers. The layout is recognised by its English name, whichever language is in use, and any
// other file gives an empty list.
std::vector<LayoutKeyRange> layoutKeys(const LayoutFileNames& file) {
  const auto elements = [](std::size_t count) {
    return LayoutKeyRange{kPositionSection, 0, static_cast<int>(count) - 1, true};
  };
  if (file.english == kMainLayoutFile.english)
    return {elements(kMainElementCount),
            {kFunctionNameSection, kFirstFunctionKey, kLastFunctionKey, false}};
  if (file.english == kColorLayoutFile.english) return {elements(kColorElementCount)};
  if (file.english == kWarningLayoutFile.english) return {elements(kWarningElementCount)};
  if (file.english != kAdvancedLayoutFile.english) return {};
  std::vector<LayoutKeyRange> keys = {elements(kAdvancedElementCount)};
  for (const PlaceKey& p : kPlaceKeys) keys.push_back({p.section, p.key, p.key, true});
  return keys;
}

bool hasPlaceNumbers(const LayoutFields& fields) {
  for (std::size_t f = kFieldX; f <= kFieldHeight; ++f) {
    std::u16string_view t = trimBlanks(fields[f]);
    // One sign is allowed. A lone "-" becomes empty here and fails the next test, as does an empty
    // field; the size of the number is not checked.
    if (!t.empty() && (t.front() == u'-' || t.front() == u'+')) t.remove_prefix(1);
    if (t.empty() ||
        !std::all_of(t.begin(), t.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      return false;
  }
  return true;
}

LayoutLoadResult loadMainLayout(SkinLayout& layout, const std::filesystem::path& skinsFolder,
                                Language language) {
  LayoutLoadResult result;
  const auto doc =
      loadElements(skinsFolder, language, kMainLayoutFile, layout.mainElements, result);
  if (!doc) return result;
  // Only field 0 is kept. Entry 0 of functionNames is not written, as the keys start at 1.
  for (int k = kFirstFunctionKey; k <= kLastFunctionKey; ++k)
    layout.functionNames[static_cast<std::size_t>(k)] =
        readLayoutEntry(*doc, kFunctionNameSection, k, &result.malformed)[kFieldName];
  // Has to follow the loop, which also reads key 14 and would otherwise overwrite the fixed name.
  layout.functionNames[kReportRateFunctionName] = std::u16string(
      language == Language::English ? kReportRateNameEnglish : kReportRateNameChinese);
  return result;
}

LayoutLoadResult loadColorLayout(SkinLayout& layout, const std::filesystem::path& skinsFolder,
                                 Language language) {
  LayoutLoadResult result;
  (void)loadElements(skinsFolder, language, kColorLayoutFile, layout.colorElements, result);
  return result;
}

LayoutLoadResult loadAdvancedLayout(SkinLayout& layout, const std::filesystem::path& skinsFolder,
                                    Language language) {
  LayoutLoadResult result;
  const auto doc =
      loadElements(skinsFolder, language, kAdvancedLayoutFile, layout.advancedElements, result);
  if (!doc) return result;
  for (std::size_t p = 0; p < kMacroControlPlaceCount; ++p) {
    const LayoutFields f =
        readLayoutEntry(*doc, kPlaceKeys[p].section, kPlaceKeys[p].key, &result.malformed);
    SkinPlace& place = layout.macroControlPlaces[p];
    place.x = parseDecimal(f[kFieldX]);
    place.y = parseDecimal(f[kFieldY]);
    place.width = parseDecimal(f[kFieldWidth]);
    place.height = parseDecimal(f[kFieldHeight]);
    // Computed in 64 bits and clamped: a coordinate near the 32-bit limit must
    // not wrap around into a rectangle on the other side of the window.
    auto edge = [](int32_t a, int32_t b) {
      // With a = 2147483000 and b = 1000 the sum 2147484000 is cut to 2147483647.
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
    };
    place.rect = {place.x, place.y, edge(place.x, place.width), edge(place.y, place.height)};
  }
  return result;
}

LayoutLoadResult loadWarningLayout(SkinLayout& layout, const std::filesystem::path& skinsFolder,
                                   Language language) {
  LayoutLoadResult result;
  (void)loadElements(skinsFolder, language, kWarningLayoutFile, layout.warningElements, result);
  return result;
}

// Each loader writes straight into `layout`, so after an early stop the files already read have
// replaced their parts while the remaining parts keep their former contents.
LayoutLoadResult loadAllLayouts(SkinLayout& layout, const std::filesystem::path& skinsFolder,
                                Language language) {
  LayoutLoadResult total;
  for (auto load : {loadMainLayout, loadColorLayout, loadAdvancedLayout, loadWarningLayout}) {
    const LayoutLoadResult one = load(layout, skinsFolder, language);
    total.malformed += one.malformed;
    if (!one.loaded()) {
      total.status = LayoutLoad::FileMissing;
      break;
    }
  }
  return total;
}

}  // namespace qk5
