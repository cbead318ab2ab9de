// What a page of the main window shows, as draw operations: the page's normal
// picture, the elements copied from its over and down pictures as the state
// asks, the DPI cells filled with the level colours, and the texts. The
// window's painter carries the list out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/language.h"
#include "core/config/button_function.h"
#include "core/session/page_state.h"
#include "core/skin/skin_layout.h"
#include "core/skin/skin_pictures.h"
#include "core/view/draw_ops.h"

namespace qk5 {

struct AppState;

// The three pictures of a page, file names in the skins folder.
struct PagePictures {
  const char* normal;
  const char* over;
  const char* down;
};
PagePictures pagePictures(uint8_t page);  // the main page's for an unknown page

// Where a page copies from its over and down pictures (and the colour page
// from the preview's): the rectangles of its own elements and of the header
// row's. Nothing else of those pictures ever shows.
std::vector<Rect> pageElementAreas(const SkinLayout& layout, uint8_t page);

// The colours of DPI levels 0..3: blue, magenta, red, violet.
inline constexpr std::array<Rgb, 4> kLevelColor = {
    {{0, 0, 255}, {255, 0, 255}, {255, 0, 0}, {128, 0, 255}}};

// The macro page's share of what the advanced page shows; the macro page
// fills it in (until it exists: not recording, no counts), except the repeat
// mode, which pageView() reads from the store.
struct MacroPageView {
  bool recording = false;
  uint8_t currentMacroRepeatMode = 0;  // of the current user macro
  int32_t pressLineCount = 0;
  int32_t releaseLineCount = 0;
};

// A plain snapshot of everything a page shows, taken on the main thread.
struct PageView {
  int32_t width = 0;  // the drawing size: the mask picture's size
  int32_t height = 0;
  uint8_t page = 0;
  int32_t mainHover = kNoElement;
  int32_t colorHover = kNoElement;
  int32_t advancedHover = kNoElement;
  bool buttonHeld = false;
  int32_t previewColor = 0;
  bool previewGray = false;
  int32_t currentProfile = 0;
  Language language = Language::Chinese;

  std::array<std::u16string, 6> buttonNames;  // functionName of each button's code
  int32_t dpiLevel = 0;
  std::array<uint8_t, 4> dpiSet{};
  std::array<uint8_t, 4> dpiSetEnabled{};
  int32_t dpiValue = 0;  // dpiValue(dpiCode[dpiLevel]), the colour page's readout
  int32_t wheelStatus = 0;
  uint8_t dpiSpeed = 0;
  uint8_t wheelSpeed = 0;
  uint8_t usbSpeed = 0;
  int32_t fireTime = 0;
  uint8_t ledStatus = 0;
  MacroPageView macro;
};

PageView pageView(const AppState& state, int32_t width, int32_t height,
                  const MacroPageView& macro = {});

// The whole page. An element index that falls outside its list (possible only
// from an edited profile) draws nothing.
DrawList composePage(const PageView& view, const SkinLayout& layout);

}  // namespace qk5
