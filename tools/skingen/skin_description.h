// The one description of the shipped skin: every element of every window, its
// place, how it is drawn and its labels in both languages. The pictures and the
// layout files are both generated from it, so they always agree.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace skingen {

// How an element is drawn in the normal, over and down pictures.
enum class Look {
  None,       // not drawn, not used
  Label,      // text only; the same in every picture
  Caption,    // section heading; the same in every picture
  Button,     // rounded push button
  Tab,        // page tab with an underline bar
  Switch,     // on/off pill with a light
  Radio,      // level selector
  Cell,       // DPI step cell: a framed square the program fills inset by one pixel
  Slot,       // button slot showing a function name, with a drop-down mark
  Companion,  // a button's marker on the mouse drawing
  Step,       // one step of a row of steps
  Slider,     // thin track; the program copies its filled part from "down"
  Readout,    // inset box showing a value; the same in every picture
  Preview,    // the colour page's mouse with its light
  Message,    // the warning window's message area
};

// A run of elements the description places in one loop: `count` elements from
// index `first`. core/skin/skin_elements.h names the run "k" + `name`. A table
// (`columns` > 0) holds rows of `columns` elements; the header then also names
// the function `cell` (parameters `row`, `column`) giving the index of one of
// them, and the row length as "k" + `name` + "Per" + `row`.
struct ElementGroup {
  const char* name;
  int first;
  int count;
  int columns = 0;
  const char* cell = nullptr;
  const char* row = nullptr;
  const char* column = nullptr;
};

struct Element {
  int x = 0, y = 0, width = 0, height = 0;
  Look look = Look::None;
  std::string name;     // field 0 of the layout value (free text)
  std::string english;  // label
  std::string chinese;
  const ElementGroup* group = nullptr;  // the run the element belongs to, if any
};

struct Place {
  const char* section;
  int key;
  int x, y, width, height;
  const char* name;
};

inline constexpr int kWindowWidth = 800;
inline constexpr int kWindowHeight = 600;
inline constexpr int kWarningWidth = 460;
inline constexpr int kWarningHeight = 200;
inline constexpr int kMenuRowWidth = 220;
inline constexpr int kMenuRowHeight = 30;
inline constexpr int kMenuRows = 10;
inline constexpr int kSubmenuRows = 12;

inline constexpr int kProfileCount = 5;
inline constexpr int kButtonCount = 6;
inline constexpr int kDpiLevelCount = 4;
inline constexpr int kDpiStepCount = 12;
inline constexpr int kDpiCellCount = kDpiLevelCount * kDpiStepCount;
inline constexpr int kPointerSpeedCount = 10;
inline constexpr int kWheelSpeedCount = 10;
inline constexpr int kReportRateCount = 4;
inline constexpr int kLedModeCount = 4;

// The window's header: the first elements of the main layout, shown on every
// page. Not a run: its elements are named one by one (and hold kProfileButtons).
inline constexpr ElementGroup kHeader{"Header", 0, 20};

// Runs of the main layout (header and main page).
inline constexpr ElementGroup kProfileButtons{"ProfileButtons", 4, kProfileCount};
inline constexpr ElementGroup kButtonSlots{"ButtonSlots", 25, kButtonCount};
inline constexpr ElementGroup kButtonNames{"ButtonNames", 31, kButtonCount};
inline constexpr ElementGroup kButtonMarkers{"ButtonMarkers", 115, kButtonCount};
inline constexpr ElementGroup kLevelSwitches{"LevelSwitches", 46, kDpiLevelCount};
inline constexpr ElementGroup kLevelNames{"LevelNames", 50, kDpiLevelCount};
inline constexpr ElementGroup kLevelSelectors{"LevelSelectors", 54, kDpiLevelCount};
inline constexpr ElementGroup kDpiCells{.name = "DpiCells",
                                        .first = 66,
                                        .count = kDpiCellCount,
                                        .columns = kDpiStepCount,
                                        .cell = "dpiCell",
                                        .row = "level",
                                        .column = "step"};
// Runs of the advanced page.
inline constexpr ElementGroup kPointerSpeedSteps{"PointerSpeedSteps", 8, kPointerSpeedCount};
inline constexpr ElementGroup kWheelSpeedSteps{"WheelSpeedSteps", 18, kWheelSpeedCount};
inline constexpr ElementGroup kReportRateSteps{"ReportRateSteps", 34, kReportRateCount};
// Runs of the colour page.
inline constexpr ElementGroup kLedModeButtons{"LedModeButtons", 0, kLedModeCount};

// Element `i` of a run; element (`row`, `column`) of a table.
constexpr std::size_t indexIn(const ElementGroup& g, int i) {
  return static_cast<std::size_t>(g.first + i);
}
constexpr std::size_t indexIn(const ElementGroup& g, int row, int column) {
  return static_cast<std::size_t>(g.first + g.columns * row + column);
}

struct SkinDescription {
  std::vector<Element> main;      // 124
  std::vector<Element> color;     // 13
  std::vector<Element> advanced;  // 52
  std::vector<Element> warning;   // 3
  std::vector<Place> places;      // EDIT 3, EDIT 4, MACRODISPLAY 1, MACRODISPLAY 2
  std::array<std::string, 55> functionEnglish;
  std::array<std::string, 55> functionChinese;
  // The mouse drawing of the main page: origin and scale, and each button's
  // marker (in the drawing's own coordinates, 160 x 260).
  double mouseX = 0, mouseY = 0, mouseScale = 1;
  double previewX = 0, previewY = 0, previewScale = 1;
};

const SkinDescription& description();

// Button markers in the mouse drawing's coordinates, button 0..5.
struct Point {
  double x, y;
};
inline constexpr std::array<Point, kButtonCount> kMarkerPoints = {{
    {46, 62},   // 0: left button
    {114, 62},  // 1: right button
    {80, 47},   // 2: wheel
    {12, 128},  // 3: front side button
    {12, 166},  // 4: rear side button
    {80, 96},   // 5: DPI button behind the wheel
}};
inline constexpr double kMouseDrawingWidth = 160;
inline constexpr double kMouseDrawingHeight = 260;

}  // namespace skingen
