/*
 * Builds the skin's element tables from fixed coordinates and bilingual labels and hands them out
 * as one shared constant object. build() first sizes the four element lists; the page functions
 * then write into fixed positions through the two put() helpers, because an element is identified
 * by its index and not by the order of writing. header() and mainPage() fill different positions
 * of the same list. The origins and scales of the mouse drawings are kept alongside, so that the
 * painter and the computed markers use the same values.
 */
#include "skin_description.h"

#include <cmath>

#include "core/base/product.h"

namespace skingen {

namespace {

// Overwrites the whole element, including its group, which becomes null. The index is not checked,
// so the list must already be long enough; build() resizes before it calls a page function.
void put(std::vector<Element>& list, int index, int x, int y, int w, int h, Look look,
         std::string name, std::string en, std::string cn) {
  list[static_cast<std::size_t>(index)] = {
      x, y, w, h, look, std::move(name), std::move(en), std::move(cn), nullptr};
}

// Element `i` of run `group`.
void put(std::vector<Element>& list, const ElementGroup& group, int i, int x, int y, int w, int h,
         Look look, std::string name, std::string en, std::string cn) {
  const std::size_t index = indexIn(group, i);
  put(list, static_cast<int>(index), x, y, w, h, look, std::move(name), std::move(en),
      std::move(cn));
  // Set after the inner put(), which has just cleared it. The pointer refers to the caller's
  // object, so a group must outlive the description; the ones used here are namespace-level
  // constants.
  list[index].group = &group;
}

void header(std::vector<Element>& m) {
  put(m, 0, 24, 52, 72, 30, Look::Button, "save", "Save", "保存");
  put(m, 1, 52, 11, 150, 28, Look::Label, "title", qk5::kProductTitle, "QK5 游戏鼠标");
  put(m, 2, 180, 52, 72, 30, Look::Button, "hide", "Hide", "隐藏");
  put(m, 3, 102, 52, 72, 30, Look::Button, "apply", "Apply", "应用");
  // Five buttons at a pitch of 44: x runs from 340 to 516 and the last one ends at 556. They take
  // indices 4 to 8, which is why the next fixed index is 9.
  for (int p = 0; p < kProfileCount; ++p)
    put(m, kProfileButtons, p, 340 + 44 * p, 52, 40, 30, Look::Button,
        "profile" + std::to_string(p + 1), std::to_string(p + 1), std::to_string(p + 1));
  put(m, 9, 24, 94, 170, 34, Look::Tab, "tab_main", "Buttons & DPI", "按键与 DPI");
  put(m, 10, 198, 94, 170, 34, Look::Tab, "tab_advanced", "Macros & More", "宏与高级");
  put(m, 11, 372, 94, 170, 34, Look::Tab, "tab_color", "Lighting", "灯光");
  put(m, 12, 712, 12, 32, 26, Look::Button, "minimise", "–", "–");
  put(m, 13, 750, 12, 32, 26, Look::Button, "close", "×", "×");
  put(m, 14, 580, 52, 64, 30, Look::Button, "import", "Import", "导入");
  put(m, 15, 650, 52, 64, 30, Look::Button, "export", "Export", "导出");
  put(m, 16, 720, 52, 62, 30, Look::Button, "reset", "Reset", "重置");
  put(m, 17, 570, 12, 60, 26, Look::Button, "chinese", "中文", "中文");
  put(m, 18, 636, 12, 68, 26, Look::Button, "english", "English", "English");
  put(m, 19, 264, 52, 72, 30, Look::Label, "profile_caption", "Profile", "配置");
}

void mainPage(SkinDescription& d) {
  auto& m = d.main;
  put(m, 20, 36, 142, 150, 22, Look::Caption, "buttons_caption", "Buttons", "按键设置");
  put(m, 21, 36, 420, 150, 22, Look::Caption, "dpi_caption", "DPI levels", "DPI 档位");
  put(m, 22, 28, 446, 48, 18, Look::Label, "current_header", "Use", "当前");
  put(m, 23, 136, 446, 58, 18, Look::Label, "on_header", "On", "启用");

  // Set before the button loop below, which derives the markers from these values. At 0.88 the 160
  // x 260 drawing covers about 141 x 229 pixels.
  d.mouseX = 80;
  d.mouseY = 170;
  d.mouseScale = 0.88;
  static const char* kButtonEnglish[kButtonCount] = {"Left button", "Right button", "Wheel button",
                                                     "Front side",  "Rear side",    "Top button"};
  static const char* kButtonChinese[kButtonCount] = {"左键",     "右键",     "滚轮键",
                                                     "侧键(前)", "侧键(后)", "顶部键"};
  for (int b = 0; b < kButtonCount; ++b) {
    const int y = 172 + 38 * b;
    put(m, kButtonSlots, b, 424, y, 220, 30, Look::Slot, "slot" + std::to_string(b), "", "");
    put(m, kButtonNames, b, 300, y, 120, 30, Look::Label, "button_name" + std::to_string(b),
        kButtonEnglish[b], kButtonChinese[b]);
    // Converts the marker point from drawing units to window pixels, rounded to the nearest
    // integer. Button 0 at (46, 62) gives 80 + 40.48 = 120 and 170 + 54.56 = 225, so its 18-pixel
    // box starts at (111, 216).
    const int cx = static_cast<int>(std::lround(d.mouseX + kMarkerPoints[b].x * d.mouseScale));
    const int cy = static_cast<int>(std::lround(d.mouseY + kMarkerPoints[b].y * d.mouseScale));
    put(m, kButtonMarkers, b, cx - 9, cy - 9, 18, 18, Look::Companion, "marker" + std::to_string(b),
        "", "");
  }
  put(m, 37, 656, 172, 110, 22, Look::Label, "wheel_caption", "Wheel mode", "滚轮模式");
  put(m, 41, 656, 198, 110, 30, Look::Button, "wheel_mode0", "Mode 1", "模式一");
  put(m, 42, 656, 234, 110, 30, Look::Button, "wheel_mode1", "Mode 2", "模式二");

  // DPI ticks over the step cells 0, 2, 4, 6, 8, 10, 11.
  static const int kTickIndex[7] = {24, 38, 39, 40, 43, 44, 45};
  // Runs parallel to kTickIndex: entry t says which step column the tick stands over. The tick
  // indices have gaps, so they cannot form an ElementGroup. Entry 6 puts index 45 at x = 206 + 46
  // * 11 = 712, labelled 4800.
  static const int kTickStep[7] = {0, 2, 4, 6, 8, 10, 11};
  static const char* kDpi[kDpiStepCount] = {"200",  "400",  "600",  "800",  "1000", "1200",
                                            "1600", "2000", "2400", "3200", "4000", "4800"};
  for (int t = 0; t < 7; ++t)
    put(m, kTickIndex[t], 206 + 46 * kTickStep[t], 446, 42, 18, Look::Label,
        std::string("dpi_tick") + kDpi[kTickStep[t]], kDpi[kTickStep[t]], kDpi[kTickStep[t]]);
  for (int level = 0; level < kDpiLevelCount; ++level) {
    const int y = 468 + 28 * level;
    const std::string n = std::to_string(level + 1);
    put(m, kLevelSwitches, level, 136, y, 58, 24, Look::Switch, "level_switch" + n, "On", "开");
    put(m, kLevelNames, level, 70, y, 62, 24, Look::Label, "level_name" + n, "DPI " + n,
        "档位 " + n);
    put(m, kLevelSelectors, level, 40, y, 24, 24, Look::Radio, "level_select" + n, "Level " + n,
        "档位 " + n);
    // Cells are stored row by row, matching indexIn(group, row, column). Level 2, step 5 is offset
    // 29, thus index 95, at x = 436 and y = 524. Its name is cell3_5: the level counts from 1, the
    // step from 0.
    for (int s = 0; s < kDpiStepCount; ++s)
      put(m, kDpiCells, kDpiStepCount * level + s, 206 + 46 * s, y, 42, 24, Look::Cell,
          "cell" + n + "_" + std::to_string(s), kDpi[s], kDpi[s]);
  }
}

// Fills indices 0 to 51 without a gap, though not in that order. The names save, import and export
// also occur in the header, so a name identifies an element only together with its list.
void advancedPage(SkinDescription& d) {
  auto& a = d.advanced;
  put(a, 28, 36, 142, 150, 22, Look::Caption, "macro_caption", "Macro editor", "宏编辑");
  put(a, 29, 416, 142, 150, 22, Look::Caption, "settings_caption", "Settings", "设置");
  put(a, 38, 36, 172, 52, 26, Look::Label, "name_label", "Name", "名称");
  put(a, 2, 258, 172, 60, 26, Look::Button, "add", "Add", "添加");
  put(a, 3, 322, 172, 64, 26, Look::Button, "delete", "Delete", "删除");
  put(a, 39, 36, 206, 140, 20, Look::Label, "macros_label", "Macros", "宏列表");
  put(a, 40, 186, 206, 200, 20, Look::Label, "steps_label", "Steps", "步骤");
  put(a, 43, 186, 468, 96, 22, Look::Readout, "down_count", "[↓]0", "[↓]0");
  put(a, 44, 290, 468, 96, 22, Look::Readout, "up_count", "[↑]0", "[↑]0");
  put(a, 6, 36, 498, 104, 28, Look::Button, "repeat_counted", "Repeat", "重复");
  put(a, 41, 210, 498, 40, 28, Look::Label, "times_label", "times", "次");
  put(a, 7, 256, 498, 130, 28, Look::Button, "repeat_until_stopped", "Until stopped", "直到停止");
  put(a, 4, 36, 536, 80, 34, Look::Button, "record", "Record", "录制");
  put(a, 5, 122, 536, 80, 34, Look::Button, "save", "Save", "保存");
  put(a, 0, 208, 536, 86, 34, Look::Button, "import", "Import", "导入");
  put(a, 1, 300, 536, 86, 34, Look::Button, "export", "Export", "导出");

  put(a, 42, 416, 172, 180, 20, Look::Label, "pointer_label", "Pointer speed", "指针速度");
  put(a, 45, 416, 232, 180, 20, Look::Label, "wheel_label", "Wheel speed (lines)",
      "滚轮速度（行）");
  for (int s = 0; s < kPointerSpeedCount; ++s) {
    const std::string n = std::to_string(s + 1);
    put(a, kPointerSpeedSteps, s, 416 + 35 * s, 196, 31, 26, Look::Step, "pointer" + n, n, n);
  }
  for (int s = 0; s < kWheelSpeedCount; ++s) {
    const std::string n = std::to_string(s + 1);
    put(a, kWheelSpeedSteps, s, 416 + 35 * s, 256, 31, 26, Look::Step, "wheel" + n, n, n);
  }
  put(a, 46, 416, 292, 180, 20, Look::Label, "fire_label", "Auto-fire interval", "连发间隔");
  put(a, 30, 416, 320, 220, 22, Look::Slider, "fire_slider", "", "");
  put(a, 32, 642, 318, 28, 26, Look::Button, "fire_down", "-", "-");
  put(a, 33, 674, 318, 56, 26, Look::Readout, "fire_time", "50ms", "50ms");
  put(a, 31, 734, 318, 28, 26, Look::Button, "fire_up", "+", "+");
  put(a, 48, 416, 344, 60, 16, Look::Label, "fire_min", "0", "0");
  put(a, 49, 576, 344, 60, 16, Look::Label, "fire_max", "300", "300");
  put(a, 47, 416, 368, 180, 20, Look::Label, "rate_label", "Report rate", "回报率");
  // These strings serve both as label and as name suffix, so the first element is named "rate125
  // Hz", space included.
  static const char* kRates[kReportRateCount] = {"125 Hz", "250 Hz", "500 Hz", "1000 Hz"};
  for (int r = 0; r < kReportRateCount; ++r)
    put(a, kReportRateSteps, r, 416 + 88 * r, 392, 82, 28, Look::Step,
        std::string("rate") + kRates[r], kRates[r], kRates[r]);
  put(a, 50, 416, 444, 346, 20, Look::Label, "apply_hint", "Apply sends the settings to the mouse",
      "点击应用后设置写入鼠标");
  put(a, 51, 416, 468, 346, 20, Look::Label, "record_hint", "Record: type keys and press Stop",
      "录制：按下按键后点击停止");

  // These rectangles are not elements: they carry a section and a key instead of an index, and the
  // painter draws just a framed black area for each. The repeat count fits between the repeat
  // button, which ends at 140, and the times label at 210.
  d.places = {
      {"EDIT", 3, 146, 498, 60, 28, "repeat_count"},
      {"EDIT", 4, 92, 172, 160, 26, "macro_name"},
      {"MACRODISPLAY", 1, 36, 228, 140, 236, "macro_list"},
      {"MACRODISPLAY", 2, 186, 228, 200, 236, "step_list"},
  };
}

void colorPage(SkinDescription& d) {
  auto& c = d.color;
  put(c, 6, 36, 142, 150, 22, Look::Caption, "preview_caption", "Preview", "预览");
  // The painter fetches this element as color[11] to place the stage behind the mouse, so its
  // index must not change on one side alone.
  put(c, 11, 44, 172, 360, 400, Look::Preview, "preview", "", "");
  d.previewScale = 1.36;
  // Centres the scaled drawing in the preview box. Its width is 160 * 1.36 = 217.6, which leaves
  // 71.2 on each side and makes previewX 115.2; the same sum for the height gives previewY =
  // 195.2.
  d.previewX = 44 + (360 - kMouseDrawingWidth * d.previewScale) / 2;
  d.previewY = 172 + (400 - kMouseDrawingHeight * d.previewScale) / 2;
  put(c, 4, 444, 142, 150, 22, Look::Caption, "mode_caption", "Lighting mode", "灯光模式");
  static const char* kModesEn[kLedModeCount] = {"Breathing", "Flashing", "Steady", "Off"};
  static const char* kModesCn[kLedModeCount] = {"呼吸", "闪烁", "常亮", "关闭"};
  for (int i = 0; i < kLedModeCount; ++i)
    put(c, kLedModeButtons, i, 448, 176 + 46 * i, 312, 38, Look::Button,
        "led_mode" + std::to_string(i), kModesEn[i], kModesCn[i]);
  put(c, 5, 448, 368, 312, 20, Look::Label, "dpi_caption", "Current DPI", "当前 DPI");
  put(c, 9, 448, 392, 220, 40, Look::Readout, "dpi_value", "200", "200");
  put(c, 10, 672, 392, 88, 40, Look::Label, "dpi_unit", "DPI", "DPI");
  put(c, 7, 448, 448, 312, 20, Look::Label, "colors_caption", "Level colours", "档位颜色");
  // One label spans the four colour swatches, with spaces doing the alignment. The words follow
  // the order of levelColor() in the painter, so a change to one needs the other.
  put(c, 8, 448, 490, 312, 20, Look::Label, "colors_names", "Blue   Pink   Red   Purple",
      "蓝    粉    红    紫");
  put(c, 12, 448, 540, 312, 20, Look::Label, "light_hint", "The light follows the DPI level",
      "灯光颜色随 DPI 档位变化");
}

void warningWindow(SkinDescription& d) {
  auto& w = d.warning;
  put(w, 0, 96, 138, 140, 38, Look::Button, "confirm", "Confirm", "确定");
  put(w, 1, 252, 138, 140, 38, Look::Button, "cancel", "Cancel", "取消");
  put(w, 2, 96, 28, 340, 88, Look::Message, "message", "No other button is a left click. Go on?",
      "其他按键都不是左键，确定更改吗？");
}

void functionNames(SkinDescription& d) {
  struct Name {
    int code;
    const char* en;
    const char* cn;
  };
  // The code is the position in both name arrays, so entries may stand in any order, but each code
  // must be below 55. Codes without an entry, such as 0 and 18 to 20, keep empty strings.
  static const Name kNames[] = {
      {1, "Left Button", "左键"},
      {2, "Right Button", "右键"},
      {3, "Middle Button", "中键"},
      {4, "Back", "后退键"},
      {5, "Forward", "前进键"},
      {6, "DPI Switch", "DPI 切换"},
      {7, "Mouse Functions", "鼠标功能"},
      {8, "Multimedia", "多媒体"},
      {9, "User Macros", "自定义宏"},
      {10, "Preset Macros", "预设宏"},
      {11, "Auto Fire", "连发"},
      {12, "Fire x2", "二连发"},
      {13, "Fire x3", "三连发"},
      {14, "Report Rate Switch", "回报率切换"},
      {15, "DPI Up", "DPI 加"},
      {16, "DPI Down", "DPI 减"},
      {17, "DPI Lock", "DPI 锁定"},
      {21, "Home Page", "主页"},
      {22, "Media Player", "媒体播放器"},
      {23, "E-mail", "电子邮件"},
      {24, "Volume Up", "音量加"},
      {25, "Volume Down", "音量减"},
      {26, "Previous Track", "上一曲"},
      {27, "Next Track", "下一曲"},
      {28, "Mute", "静音"},
      {29, "Play/Pause", "播放/暂停"},
      {30, "Calculator Key", "计算器键"},
      {31, "Double Click", "双击"},
      {32, "Triple Click", "三击"},
      {33, "Copy", "复制"},
      {34, "Paste", "粘贴"},
      {35, "Select All", "全选"},
      {36, "Undo", "撤销"},
      {37, "Alt+Tab", "切换窗口"},
      {38, "Show Desktop", "显示桌面"},
      {39, "Calculator", "计算器"},
      {40, "Terminal", "终端"},
  };
  for (const Name& n : kNames) {
    d.functionEnglish[static_cast<std::size_t>(n.code)] = n.en;
    d.functionChinese[static_cast<std::size_t>(n.code)] = n.cn;
  }
}

SkinDescription build() {
  SkinDescription d;
  // Sizes come first because put() never grows a list. In the main list 58 to 65, 114 and 121 to
  // 123 are not filled and remain Look::None.
  d.main.resize(124);
  d.color.resize(13);
  d.advanced.resize(52);
  d.warning.resize(3);
  header(d.main);
  mainPage(d);
  advancedPage(d);
  colorPage(d);
  warningWindow(d);
  functionNames(d);
  return d;
}

}  // namespace

// The first call builds the description and later calls return the same object; C++ guarantees
// that concurrent first calls build it once.
const SkinDescription& description() {
  static const SkinDescription d = build();
  return d;
}

}  // namespace skingen
