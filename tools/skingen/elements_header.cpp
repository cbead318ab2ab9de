/*
 * Turns the skin description into the text of a C++ header that has one namespace per page.
 * elementsHeader writes the fixed opening, then passes each page to writePage, which walks the
 * elements in index order: single elements get their name from identifierOf, runs are tested by
 * checkGroup and written through range. One Writer goes through all pages and carries the text,
 * the names used on the current page and the reason for a failure. The first failure ends the
 * work, and the caller's text is set only after all pages have succeeded.
 */
#include "elements_header.h"

#include <cstddef>
#include <set>
#include <string_view>
#include <vector>

#include "skin_description.h"

namespace skingen {

namespace {

// What an element is, as the last word of its name; none for text-only kinds.
std::string_view kindWord(Look look) {
  switch (look) {
    case Look::Button:
      return "Button";
    case Look::Tab:
      return "Tab";
    case Look::Switch:
      return "Switch";
    case Look::Radio:
      return "Selector";
    case Look::Cell:
      return "Cell";
    case Look::Slot:
      return "Slot";
    case Look::Companion:
      return "Marker";
    case Look::Step:
      return "Step";
    case Look::Slider:
      return "Slider";
    case Look::None:
    case Look::Label:
    case Look::Caption:
    case Look::Readout:
    case Look::Preview:
    case Look::Message:
      break;
  }
  return {};
}

// Plain ranges do not depend on the locale, and the bytes of a non-ASCII UTF-8 letter fall outside
// them.
bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// "tab_main" as a Tab gives kMainTab, "apply" as a Button kApplyButton,
// "fire_time" as a Readout kFireTime. Empty when the name holds a character
// other than ASCII letters, digits, '_' and ' ', or starts with a digit.
std::string identifierOf(const Element& e) {
  // Starts with one empty word so that back() is valid from the first character on.
  std::vector<std::string> words(1);
  for (const char c : e.name) {
    if (isAsciiAlnum(c)) {
      words.back() += c;
    } else if (c == '_' || c == ' ') {
      // Opens a new word only after a filled one, so leading or doubled separators leave no empty
      // words.
      if (!words.back().empty()) words.emplace_back();
    } else {
      return {};
    }
  }
  // A separator at the end, or a name of separators alone, leaves one empty word; w[0] below
  // relies on its removal.
  if (words.back().empty()) words.pop_back();
  if (words.empty() || (words[0][0] >= '0' && words[0][0] <= '9')) return {};
  const std::string_view kind = kindWord(e.look);
  if (!kind.empty()) {
    // The kind is dropped wherever it stands and put last, so "tab_main" and "main_tab" both give
    // kMainTab for a Tab; claim then reports the clash if both are on one page.
    std::erase_if(words, [&](const std::string& w) { return sameWord(w, kind); });
    words.emplace_back(kind);
  }
  std::string id = "k";
  for (std::string& w : words) {
    // Only the first letter changes; the rest of the word keeps its case.
    w[0] = upper(w[0]);
    id += w;
  }
  return id;
}

// The text grows over all pages, while writePage empties the names at the start of each one.
// Methods that return false have set the problem first.
struct Writer {
  std::string text;
  std::set<std::string> names;
  std::string problem;

  void line(const std::string& s) { text += s + "\n"; }

  // Every name once per page.
  bool claim(const std::string& page, const std::string& name) {
    if (names.insert(name).second) return true;
    problem = page + ": two entries named " + name;
    return false;
  }

  // A run with first 3 and count 4 becomes NAME{3, 4}, covering indices 3 to 6. Nothing is written
  // when the name is taken.
  bool range(const std::string& page, const std::string& name, int first, int count) {
    if (!claim(page, name)) return false;
    line("inline constexpr ElementRange " + name + "{" + std::to_string(first) + ", " +
         std::to_string(count) + "};");
    return true;
  }
};

// The pointers are borrowed, so the description must outlive the page list.
struct PageOut {
  const char* space;
  const char* about;
  const std::vector<Element>* elements;
  const ElementGroup* shared;  // a run over elements that also have names of their own
};

// A run of the description: it starts at its first element and holds exactly
// the elements that point to it.
bool checkGroup(const std::string& page, const std::vector<Element>& list, const ElementGroup& g,
                std::string& problem) {
  const auto size = static_cast<int>(list.size());
  // Zero columns mean a plain run. A table needs full rows, so 12 elements in 4 columns pass and
  // 13 do not, and it needs the three names its index function is built from.
  bool ok = g.first >= 0 && g.count > 0 && g.first + g.count <= size &&
            (g.columns == 0 || (g.count % g.columns == 0 && g.cell && g.row && g.column));
  // Tests both directions: with first 5 and count 6, elements 5 to 10 must point to this very
  // group object and no other element may.
  for (int i = 0; ok && i < size; ++i)
    ok = (list[static_cast<std::size_t>(i)].group == &g) == (i >= g.first && i < g.first + g.count);
  if (!ok) problem = page + ": the run " + g.name + " does not match its elements";
  return ok;
}

bool writePage(Writer& w, const PageOut& page) {
  const std::vector<Element>& list = *page.elements;
  const std::string space = page.space;
  // Each page has its own namespace, so a name may come back on another page.
  w.names.clear();
  w.line("// " + std::string(page.about));
  w.line("namespace " + space + " {");
  w.line("");
  // Claimed first, so an element that would also be called kCount is reported here instead of
  // breaking the generated header. It cannot fail on the set just emptied.
  w.claim(space, "kCount");
  w.line("inline constexpr std::size_t kCount = " + std::to_string(list.size()) + ";");
  if (page.shared != nullptr) {
    const ElementGroup& g = *page.shared;
    // Only the bounds are tested, not checkGroup, because the elements of a shared run need not
    // point to it.
    if (g.first < 0 || g.count <= 0 || static_cast<std::size_t>(g.first + g.count) > list.size()) {
      w.problem = space + ": the run " + g.name + " lies outside the page";
      return false;
    }
    if (!w.range(space, std::string("k") + g.name, g.first, g.count)) return false;
  }
  w.line("");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Element& e = list[i];
    if (e.group == nullptr) {
      // An element without a look gets no name but still takes up its index and counts in kCount.
      if (e.look == Look::None) continue;
      const std::string id = identifierOf(e);
      if (id.empty()) {
        w.problem =
            space + ": element " + std::to_string(i) + " \"" + e.name + "\" makes no identifier";
        return false;
      }
      if (!w.claim(space, id)) return false;
      w.line("inline constexpr std::size_t " + id + " = " + std::to_string(i) + ";");
      continue;
    }
    const ElementGroup& g = *e.group;
    // The whole run is written when the walk reaches its first element; the others are passed
    // over.
    if (static_cast<int>(i) != g.first) continue;
    if (!checkGroup(space, list, g, w.problem)) return false;
    w.line("// " + e.name + " .. " + list[i + static_cast<std::size_t>(g.count) - 1].name);
    if (!w.range(space, std::string("k") + g.name, g.first, g.count)) return false;
    if (g.columns > 0) {
      std::string row = g.row;
      row[0] = upper(row[0]);
      // A run Cells with the row name "level" gives kCellsPerLevel.
      const std::string perRow = std::string("k") + g.name + "Per" + row;
      if (!w.claim(space, perRow) || !w.claim(space, g.cell)) return false;
      w.line("inline constexpr std::size_t " + perRow + " = " + std::to_string(g.columns) + ";");
      // Writes a function from row and column to index: with first 20 and 11 columns, row 2 and
      // column 3 give 20 + 11 * 2 + 3 = 45. The function does no range check of its own.
      w.line("constexpr std::size_t " + std::string(g.cell) + "(std::size_t " + g.row +
             ", std::size_t " + g.column + ") {");
      w.line("  return " + std::to_string(g.first) + " + " + std::to_string(g.columns) + " * " +
             g.row + " + " + g.column + ";");
      w.line("}");
    }
  }
  w.line("");
  w.line("}  // namespace " + space);
  w.line("");
  return true;
}

}  // namespace

bool elementsHeader(std::string& text, std::string& problem) {
  const SkinDescription& d = description();
  const PageOut pages[] = {
      {"main", "skin_main: the header shown on every page, then the main page.", &d.main, &kHeader},
      {"color", "skin_color: the colour page.", &d.color, nullptr},
      {"advanced", "skin_advance: the advanced page (macros and settings).", &d.advanced, nullptr},
      {"warning", "LBWarning: the left-button warning window.", &d.warning, nullptr},
  };
  Writer w;
  w.line("// The elements of the skin by name: the index of every element the skin");
  w.line("// description places in the four layouts, and the runs of indices it places in");
  w.line("// rows and tables. Generated at build time by skin-elements from");
  w.line("// tools/skingen/skin_description.cpp; edit the description, not this file.");
  w.line("#pragma once");
  w.line("");
  w.line("#include <cstddef>");
  w.line("");
  w.line("#include \"core/skin/skin_layout.h\"");
  w.line("");
  w.line("namespace qk5::elements {");
  w.line("");
  w.line("// `count` elements from index `first`.");
  w.line("struct ElementRange {");
  w.line("  std::size_t first;");
  w.line("  std::size_t count;");
  w.line("");
  w.line("  constexpr std::size_t operator[](std::size_t i) const { return first + i; }");
  w.line("  constexpr std::size_t end() const { return first + count; }");
  w.line(
      "  constexpr bool contains(std::size_t index) const { return index >= first && index < "
      "end(); }");
  w.line("  // The position of `index` in the run; contains(index) holds.");
  w.line("  constexpr std::size_t offsetOf(std::size_t index) const { return index - first; }");
  w.line("};");
  w.line("");
  for (const PageOut& page : pages) {
    if (!writePage(w, page)) {
      problem = w.problem;
      return false;
    }
  }
  // These are tested when the generated header is compiled, so a description whose counts no
  // longer fit the core's constants stops the build.
  w.line("static_assert(main::kCount == kMainElementCount);");
  w.line("static_assert(color::kCount == kColorElementCount);");
  w.line("static_assert(advanced::kCount == kAdvancedElementCount);");
  w.line("static_assert(warning::kCount == kWarningElementCount);");
  w.line("static_assert(kFunctionNameCount == " + std::to_string(d.functionEnglish.size()) + ");");
  w.line("static_assert(kMacroControlPlaceCount == " + std::to_string(d.places.size()) + ");");
  w.line("");
  w.line("}  // namespace qk5::elements");
  text = std::move(w.text);
  return true;
}

}  // namespace skingen
