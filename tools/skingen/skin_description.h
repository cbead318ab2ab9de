// The one description of the shipped skin: every element of every window, its
// place, how it is drawn and its labels in both languages. The pictures and the
// layout files are both generated from it, so they always agree.
#pragma once

#include <array>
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

struct Element {
  int x = 0, y = 0, width = 0, height = 0;
  Look look = Look::None;
  std::string name;     // field 0 of the layout value (free text)
  std::string english;  // label
  std::string chinese;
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
inline constexpr std::array<Point, 6> kButtonMarkers = {{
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
