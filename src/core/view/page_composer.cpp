/*
 * Turns the program's state into the list of drawing operations for one page of the main window.
 * pageView first copies everything the drawing needs into a plain view, and composePage then works
 * from that view and the skin layout alone. Each page has three pictures of the same size: the
 * normal one is laid down whole, and pieces of the lit and pressed ones are copied over it to show
 * hover and settings. Order matters throughout, since a later operation covers an earlier one, and
 * the texts therefore come last. pageElementAreas separately lists the rectangles that a page's
 * elements occupy.
 */
#include "core/view/page_composer.h"

#include <algorithm>
#include <span>

#include "core/base/text.h"
#include "core/config/mouse_settings.h"
#include "core/macro/macro_record.h"
#include "core/macro/macro_store.h"
#include "core/session/app_state.h"
#include "core/session/page_state.h"
#include "core/skin/skin_elements.h"

namespace qk5 {
namespace {

namespace el = elements;

using ElementList = std::span<const SkinElement>;

Rect rectOf(const SkinElement& e) {
  return Rect{e.x, e.y, e.width, e.height};
}

// Element `index` of `list`, or null when the index lies outside it.
const SkinElement* elementAt(ElementList list, int64_t index) {
  // The index is signed so that -1 from entryOf can arrive here and end as null. The sign is
  // tested first, because the cast would turn -1 into a huge number.
  if (index < 0 || static_cast<uint64_t>(index) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(index)];
}

// The index of entry `value` of `range`, or -1 when the value falls outside
// the range (only an edited profile holds such a value; it draws nothing
// rather than some neighbouring element).
int64_t entryOf(const el::ElementRange& range, int64_t value) {
  // For a range of 4 entries, value 3 gives the last element and value 4 gives -1. Callers pass
  // the result straight to copyDown, which draws nothing for it.
  if (value < 0 || static_cast<uint64_t>(value) >= range.count) return -1;
  return static_cast<int64_t>(range[static_cast<std::size_t>(value)]);
}

// Composes a single page and is then used up, because compose moves the list out. It keeps
// references to the view and the layout, so both must outlive it; composePage creates and uses it
// within one expression.
class PageComposer {
 public:
  PageComposer(const PageView& view, const SkinLayout& layout)
      : view_(view),
        layout_(layout),
        pictures_(pagePictures(view.page)),
        font_(fontOf(view.language)) {}

  DrawList compose() {
    // The whole normal picture goes first, which means no earlier state has to be erased: whatever
    // is not drawn over below appears in its normal look.
    ops_.push_back(DrawOp::copy(pictures_.normal, Rect{0, 0, view_.width, view_.height}));
    switch (view_.page) {
      case kAdvancedPage:
        drawPageLayer(layout_.advancedElements, view_.advancedHover);
        drawAdvancedPage();
        drawHeaderRow(el::main::kAdvancedTab);
        drawLabels(kAdvancedLabelCount);
        break;
      case kColorPage:
        drawPageLayer(layout_.colorElements, view_.colorHover);
        drawColorPage();
        drawHeaderRow(el::main::kColorTab);
        drawLabels(kColorLabelCount);
        break;
      // Every other page value is treated as the main page. isMainPage and pagePictures fall back
      // the same way, and the three must agree, or pictures and texts of different pages would
      // mix.
      default:
        drawPageLayer(layout_.mainElements, view_.mainHover);
        drawMainPage();
        drawHeaderRow(el::main::kMainTab);
        drawLabels(kMainLabelCount);
        break;
    }
    // The list is a member, so without the explicit move it would be copied on return.
    return std::move(ops_);
  }

 private:
  // How many elements carry a text on each page: the main list through the
  // level names on the main page; the header row followed by the page's own
  // list on the other two.
  static constexpr int32_t kMainLabelCount = static_cast<int32_t>(el::main::kLevelNames.end());
  // These counts belong to one running number that covers the header row first and the page's own
  // list after it. The scheme needs the header row to be at the start of the main list.
  static constexpr int32_t kAdvancedLabelCount =
      static_cast<int32_t>(el::main::kHeader.count + el::advanced::kCount);
  static constexpr int32_t kColorLabelCount =
      static_cast<int32_t>(el::main::kHeader.count + el::color::kCount);

  bool isMainPage() const { return view_.page != kAdvancedPage && view_.page != kColorPage; }

  void copyElement(ElementList list, int64_t index, const char* picture) {
    // An element without area (an unused entry) shows nothing to copy.
    const SkinElement* e = elementAt(list, index);
    // One rectangle serves the copy, so a piece appears at the same place it has in its picture.
    if (e != nullptr && !rectOf(*e).empty()) ops_.push_back(DrawOp::copy(picture, rectOf(*e)));
  }

  void copyDown(ElementList list, int64_t index) { copyElement(list, index, pictures_.down); }

  void text(const Rect& rect, std::u16string text, Rgb color, TextPlace place) {
    if (text.empty()) return;
    ops_.push_back(DrawOp::textIn(rect, std::move(text), color, place, font_));
  }

  // The element under the pointer: pressed while the button is held (the
  // auto-fire slider shows only its filled part, drawn below), else lit.
  void drawPageLayer(ElementList list, int32_t hover) {
    if (hover == kNoElement) return;
    if (view_.buttonHeld) {
      // Copying the whole slider from the pressed picture would make it look full while it is
      // held, whatever the fire time is.
      if (view_.page == kAdvancedPage && hover == static_cast<int32_t>(el::advanced::kFireSlider)) {
        return;
      }
      copyDown(list, hover);
    } else {
      copyElement(list, hover, pictures_.over);
    }
  }

  void drawMainPage() {
    const ElementList list = layout_.mainElements;
    copyDown(list, entryOf(el::main::kLevelSelectors, view_.dpiLevel));

    for (std::size_t level = 0; level < kLevelColor.size(); ++level) {
      // Cells 0 .. dpiSet of the level, never beyond its own row.
      const std::size_t last =
          std::min<std::size_t>(view_.dpiSet[level], el::main::kDpiCellsPerLevel - 1);
      // dpiSet is the index of the last filled cell and not a count, hence the <=. A value of 3
      // fills four cells, and 0 still fills one.
      for (std::size_t step = 0; step <= last; ++step) {
        const SkinElement& cell = list[el::main::dpiCell(level, step)];
        // Inset so the cell's frame in the normal picture stays visible on
        // its left, top and right.
        ops_.push_back(DrawOp::fill(Rect{cell.x + 1, cell.y + 1, cell.width - 2, cell.height - 1},
                                    kLevelColor[level]));
      }
      // Only the exact value 1 shows the switch as on; any other value leaves it in its normal
      // look.
      if (view_.dpiSetEnabled[level] == 1) copyDown(list, el::main::kLevelSwitches[level]);
    }

    // Every status other than 0 lights the button of mode 1, so one of the two is always shown as
    // pressed.
    copyDown(list,
             view_.wheelStatus == 0 ? el::main::kWheelMode0Button : el::main::kWheelMode1Button);

    // A hovered slot also lights its marker, a separate element found by the slot's offset in its
    // own range. The marker uses the lit picture even while the button is held.
    if (view_.mainHover >= 0 &&
        el::main::kButtonSlots.contains(static_cast<std::size_t>(view_.mainHover))) {
      const std::size_t slot =
          el::main::kButtonSlots.offsetOf(static_cast<std::size_t>(view_.mainHover));
      copyElement(list, el::main::kButtonMarkers[slot], pictures_.over);
    }
  }

  void drawAdvancedPage() {
    const ElementList list = layout_.advancedElements;
    if (view_.macro.recording) copyDown(list, el::advanced::kRecordButton);
    copyDown(list, entryOf(el::advanced::kPointerSpeedSteps, view_.dpiSpeed));
    copyDown(list, entryOf(el::advanced::kWheelSpeedSteps, view_.wheelSpeed));

    // The slider's filled part: fireTime out of 300 ms of its width.
    const SkinElement& slider = list[el::advanced::kFireSlider];
    // With a slider 200 wide, 150 ms gives 150 * 200 / 300 = 100 pixels. The product is formed in
    // 64 bits, and the clamp keeps a fire time outside the range from drawing beyond the slider.
    // At 1 ms the division gives 0 and nothing is drawn.
    const int64_t filled =
        std::clamp<int64_t>(int64_t{view_.fireTime} * slider.width / kFireTimeMax, 0, slider.width);
    if (filled > 0) {
      ops_.push_back(DrawOp::copy(
          pictures_.down, Rect{slider.x, slider.y, static_cast<int32_t>(filled), slider.height}));
    }

    copyDown(list, entryOf(el::advanced::kReportRateSteps, view_.usbSpeed));
    // The mode is tested bit by bit, so both repeat buttons appear pressed if both bits are set.
    if (view_.macro.currentMacroRepeatMode & kRepeatUntilStopped) {
      copyDown(list, el::advanced::kRepeatUntilStoppedButton);
    }
    if (view_.macro.currentMacroRepeatMode & kRepeatCounted) {
      copyDown(list, el::advanced::kRepeatCountedButton);
    }
  }

  void drawColorPage() {
    const ElementList list = layout_.colorElements;
    copyDown(list, entryOf(el::color::kLedModeButtons, view_.ledStatus));

    // The preview: the unlit mouse, or the level's colour, which level 1
    // shares with the normal picture.
    const char* preview = nullptr;
    // Gray wins over whatever colour is set.
    if (view_.previewGray) {
      preview = kPreviewGrayPicture;
    } else {
      switch (view_.previewColor) {
        case 0:
          preview = kPreviewBluePicture;
          break;
        case 2:
          preview = pictures_.over;
          break;
        case 3:
          preview = pictures_.down;
          break;
        // Colour 1 and any unknown value leave preview null, so the normal picture laid down at
        // the start stays visible.
        default:
          break;
      }
    }
    if (preview != nullptr) copyElement(list, el::color::kPreview, preview);
  }

  // The header row shown on every page: the current profile, the element
  // under the pointer, the shown page's tab and the language button.
  void drawHeaderRow(std::size_t tab) {
    const ElementList list = layout_.mainElements;
    // Profiles count from 1, so profile 1 must land on the first button of the range; the -1 makes
    // up for that.
    const int64_t profileButton =
        int64_t{el::main::kProfileButtons.first} - 1 + view_.currentProfile;
    const std::size_t languageButton =
        view_.language == Language::English ? el::main::kEnglishButton : el::main::kChineseButton;
    for (std::size_t i = el::main::kHeader.first; i < el::main::kHeader.end(); ++i) {
      const int64_t index = static_cast<int64_t>(i);
      // The order of the tests is the order of precedence. The current profile's button stays
      // pressed even under the pointer, while the tab and the language button change to the hover
      // look as long as the pointer is on them.
      if (index == profileButton) {
        copyDown(list, index);
      } else if (index == view_.mainHover) {
        copyElement(list, index, view_.buttonHeld ? pictures_.down : pictures_.over);
      } else if (i == tab || i == languageButton) {
        copyDown(list, index);
      }
    }
  }

  void drawLabels(int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
      const auto uk = static_cast<std::size_t>(k);
      // Slots show the name of their assigned function from the view instead of a skin label,
      // aligned left and red under the pointer.
      if (isMainPage() && el::main::kButtonSlots.contains(uk)) {
        const SkinElement& slot = layout_.mainElements[uk];
        text(rectOf(slot), view_.buttonNames[el::main::kButtonSlots.offsetOf(uk)],
             k == view_.mainHover ? kRed : kWhite, TextPlace::LeftCentred);
      } else if (el::main::kHeader.contains(uk) || isMainPage()) {
        // Reached for the header row on every page and, on the main page, for all remaining
        // elements up to the label count.
        const SkinElement& e = layout_.mainElements[uk];
        text(rectOf(e), e.label, kWhite, TextPlace::Centred);
      } else if (view_.page == kColorPage) {
        // Takes the header row off the running number, so the first value after the header becomes
        // element 0 of the page's own list.
        const std::size_t j = uk - el::main::kHeader.count;
        const SkinElement& e = layout_.colorElements[j];
        // The DPI element shows the value of the current level; the others keep the label from the
        // skin.
        text(rectOf(e), j == el::color::kDpiValue ? decimalText(view_.dpiValue) : e.label, kWhite,
             TextPlace::Centred);
      } else {
        const std::size_t j = uk - el::main::kHeader.count;
        const SkinElement& e = layout_.advancedElements[j];
        text(rectOf(e), advancedLabel(j, e),
             static_cast<int32_t>(j) == view_.advancedHover ? kRed : kWhite, TextPlace::Centred);
      }
    }
  }

  // The advanced page's texts that show a state instead of the skin's label.
  std::u16string advancedLabel(std::size_t j, const SkinElement& e) const {
    // Only the record button has texts built in for each language, and any language but English
    // gets the Chinese ones. The two line counts and the fire time look the same in both.
    const bool english = view_.language == Language::English;
    switch (j) {
      case el::advanced::kRecordButton:
        if (view_.macro.recording) return english ? u"Stop" : u"停止";
        return english ? u"Record" : u"录制";
      case el::advanced::kFireTime:
        return decimalText(view_.fireTime) + u"ms";
      case el::advanced::kDownCount:
        return u"[↓]" + decimalText(view_.macro.pressLineCount);
      case el::advanced::kUpCount:
        return u"[↑]" + decimalText(view_.macro.releaseLineCount);
      default:
        return e.label;
    }
  }

  const PageView& view_;
  const SkinLayout& layout_;
  const PagePictures pictures_;
  const TextFont font_;
  DrawList ops_;
};

}  // namespace

PagePictures pagePictures(uint8_t page) {
  switch (page) {
    case kAdvancedPage:
      return {kAdvancedNormal, kAdvancedOver, kAdvancedDown};
    case kColorPage:
      return {kColorNormal, kColorOver, kColorDown};
    default:
      return {kMainNormal, kMainOver, kMainDown};
  }
}

std::vector<Rect> pageElementAreas(const SkinLayout& layout, uint8_t page) {
  std::vector<Rect> areas;
  auto add = [&areas](ElementList list, std::size_t first, std::size_t end) {
    // The end is cut to the list's size, so a layout with fewer elements gives fewer areas instead
    // of reading past its end.
    for (std::size_t i = first; i < std::min(end, list.size()); ++i)
      if (!rectOf(list[i]).empty()) areas.push_back(rectOf(list[i]));
  };
  const ElementList all = layout.mainElements;
  switch (page) {
    case kAdvancedPage:
      add(layout.advancedElements, 0, layout.advancedElements.size());
      // Of the main list only the header row is visible on this page, so its other elements must
      // not be reported.
      add(all, el::main::kHeader.first, el::main::kHeader.end());
      break;
    case kColorPage:
      add(layout.colorElements, 0, layout.colorElements.size());
      add(all, el::main::kHeader.first, el::main::kHeader.end());
      break;
    default:
      add(all, 0, all.size());
      break;
  }
  return areas;
}

// Copies the values out one by one, so that composing never touches the live state and a later
// change shows only in the next view. The macro page's part comes from the caller, except for the
// repeat mode.
PageView pageView(const AppState& state, int32_t width, int32_t height,
                  const MacroPageView& macro) {
  const MouseSettings& s = state.settings;
  PageView view;
  view.width = width;
  view.height = height;
  view.page = state.page.currentPage;
  view.mainHover = state.page.mainHover;
  view.colorHover = state.page.colorHover;
  view.advancedHover = state.page.advancedHover;
  view.buttonHeld = state.page.buttonHeld;
  view.previewColor = state.page.previewColor.load();
  view.previewGray = state.page.previewGray.load();
  view.currentProfile = state.app.currentProfile;
  view.language = state.app.language;

  // functionName receives this as a callback for names that users gave their macros, because those
  // are in the macro store and not in the skin's list of function names.
  const UserMacroNameLookup userMacroName = [&state](int slot) {
    return state.macros.read([slot](const MacroContents& c) { return nameOf(c.user.at(slot)); });
  };
  for (std::size_t i = 0; i < view.buttonNames.size(); ++i) {
    view.buttonNames[i] =
        functionName(s.buttonFunction[i], state.layout.functionNames, userMacroName);
  }

  view.dpiLevel = s.dpiLevel;
  for (std::size_t level = 0; level < view.dpiSet.size(); ++level) {
    view.dpiSet[level] = s.dpiSet[level];
    view.dpiSetEnabled[level] = s.dpiSetEnabled[level];
  }
  // A level outside 0..3 (an edited profile) reads as an unknown code.
  const bool levelInRange = view.dpiLevel >= 0 && view.dpiLevel < kDpiLevelCount;
  // The test keeps an out-of-range level from indexing dpiCode: level 4, for example, is looked up
  // as code 0 instead.
  view.dpiValue = dpiValue(levelInRange ? s.dpiCode[static_cast<std::size_t>(view.dpiLevel)].load()
                                        : uint8_t{0});
  view.wheelStatus = s.wheelStatus;
  view.dpiSpeed = s.dpiSpeed;
  view.wheelSpeed = s.wheelSpeed;
  view.usbSpeed = s.usbSpeed;
  view.fireTime = s.fireTime;
  view.ledStatus = s.ledStatus;

  // Must come before the repeat mode is set, since copying the whole structure afterwards would
  // replace the store's value with the caller's.
  view.macro = macro;
  // The repeat switches follow the store, where the macro page writes them.
  view.macro.currentMacroRepeatMode = state.macros.read(
      [](const MacroContents& c) { return c.user.at(c.currentMacro).repeatMode; });
  return view;
}

DrawList composePage(const PageView& view, const SkinLayout& layout) {
  return PageComposer(view, layout).compose();
}

}  // namespace qk5
