#include "core/skin/skin_check.h"

#include <optional>
#include <span>

#include "core/base/text.h"
#include "core/config/ini_file.h"
#include "core/skin/jpeg_info.h"
#include "core/skin/skin_layout.h"

namespace qk5 {

namespace {

// A window's mask and the pictures that must share its size.
struct PictureGroup {
  const char* mask;
  std::vector<std::string> members;
};

const std::vector<PictureGroup>& pictureGroups() {
  static const std::vector<PictureGroup> groups = {
      {"main_mask.jpg",
       {"main_normal.jpg", "main_over.jpg", "main_down.jpg", "advanced_normal.jpg",
        "advanced_over.jpg", "advanced_down.jpg", "color_normal_pink.jpg", "color_over_red.jpg",
        "color_down_purple.jpg", "color_over_blue.jpg", "color_normal_gray.jpg"}},
      {"menu_mask.jpg", {"menu_normal.jpg", "menu_over.jpg", "menu_down.jpg"}},
      {"advanced menu_mask.jpg",
       {"advanced menu_normal.jpg", "advanced menu_over.jpg", "advanced menu_down.jpg"}},
      {"warning_mask.jpg", {"warning_normal.jpg", "warning_over.jpg"}},
  };
  return groups;
}

// Rows of the function menu and of its submenu in their masks' height.
constexpr int32_t kMenuRows = 10;
constexpr int32_t kSubmenuRows = 12;

constexpr const char* kDefaultMacroFile = "defMacro.dat";

std::string describe(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

std::optional<JpegSize> checkPicture(const std::filesystem::path& folder, const std::string& name,
                                     SkinCheckReport& report) {
  const std::filesystem::path file = folder / name;
  ++report.filesChecked;
  if (!ini::fileExists(file)) {
    const std::string what = ini::describeNonFile(file);
    report.problems.push_back(what == "does not exist" ? "missing picture " + describe(file)
                                                       : "picture " + describe(file) + " " + what);
    return std::nullopt;
  }
  const std::optional<JpegSize> size = readJpegSize(file);
  if (!size) report.problems.push_back("not a complete JPEG picture: " + describe(file));
  return size;
}

void checkElements(std::span<const SkinElement> elements, const char* list, JpegSize window,
                   SkinCheckReport& report) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const SkinElement& e = elements[i];
    const std::string name = std::string(list) + " " + std::to_string(i);
    if (e.width < 0 || e.height < 0) {
      report.problems.push_back(name + " has a negative size");
      continue;
    }
    if (e.width == 0 || e.height == 0) continue;  // unused: never drawn, never hit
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

void checkSkinsFolder(const std::filesystem::path& skinsFolder, int32_t language,
                      SkinCheckReport& report) {
  // Pictures: each group's members must be as large as its mask.
  std::optional<JpegSize> mainSize, menuSize, submenuSize, warningSize;
  for (const PictureGroup& g : pictureGroups()) {
    const std::optional<JpegSize> mask = checkPicture(skinsFolder, g.mask, report);
    for (const std::string& member : g.members) {
      const std::optional<JpegSize> size = checkPicture(skinsFolder, member, report);
      if (mask && size && *size != *mask)
        report.problems.push_back(
            "picture " + describe(skinsFolder / member) + " is " + std::to_string(size->width) +
            " x " + std::to_string(size->height) + ", its mask " + std::to_string(mask->width) +
            " x " + std::to_string(mask->height));
    }
    const std::string_view maskName = g.mask;
    if (maskName == "main_mask.jpg") mainSize = mask;
    if (maskName == "menu_mask.jpg") menuSize = mask;
    if (maskName == "advanced menu_mask.jpg") submenuSize = mask;
    if (maskName == "warning_mask.jpg") warningSize = mask;
  }
  if (menuSize && menuSize->height / kMenuRows == 0)
    report.problems.push_back("menu_mask.jpg is too low for 10 rows");
  if (submenuSize && submenuSize->height / kSubmenuRows == 0)
    report.problems.push_back("'advanced menu_mask.jpg' is too low for 12 rows");

  // Layout files, read exactly as the program reads them.
  const char* languageName = language != 0 ? "English" : "Chinese";
  const std::filesystem::path macroFile =
      skinsFolder / (language != 0 ? "INI_EN" : "INI_CN") / kDefaultMacroFile;
  ++report.filesChecked;
  if (!ini::fileExists(macroFile)) {
    const std::string what = ini::describeNonFile(macroFile);
    report.problems.push_back(what == "does not exist"
                                  ? "missing default macro file " + describe(macroFile)
                                  : "default macro file " + describe(macroFile) + " " + what);
  }

  SkinLayout layout;
  struct Load {
    LayoutFileNames names;
    LayoutLoadResult (*load)(SkinLayout&, const std::filesystem::path&, int32_t);
  };
  const Load loads[] = {{kMainLayoutFile, loadMainLayout},
                        {kColorLayoutFile, loadColorLayout},
                        {kAdvancedLayoutFile, loadAdvancedLayout},
                        {kWarningLayoutFile, loadWarningLayout}};
  for (const Load& l : loads) {
    const std::filesystem::path file = layoutFilePath(skinsFolder, language, l.names);
    ++report.filesChecked;
    const LayoutLoadResult result = l.load(layout, skinsFolder, language);
    if (result.status == LayoutLoad::FileUnreadable) {
      report.problems.push_back(std::string(languageName) + " layout file " + result.problem);
      continue;
    }
    if (!result.loaded()) {
      report.problems.push_back(std::string("missing ") + languageName + " layout file " +
                                describe(file));
      continue;
    }
    if (result.malformed > 0)
      report.problems.push_back(describe(file) + ": " + std::to_string(result.malformed) +
                                " value(s) with more than six commas");
  }

  if (mainSize) {
    checkElements(layout.mainElements, "main element", *mainSize, report);
    checkElements(layout.colorElements, "colour element", *mainSize, report);
    checkElements(layout.advancedElements, "advanced element", *mainSize, report);
    std::vector<SkinElement> places;
    for (const SkinPlace& p : layout.macroControlPlaces)
      places.push_back({p.x, p.y, p.width, p.height, {}});
    checkElements(places, "macro control place", *mainSize, report);
  }
  if (warningSize) checkElements(layout.warningElements, "warning element", *warningSize, report);
}

}  // namespace qk5
