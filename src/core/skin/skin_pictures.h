// The picture files of a skin folder, by name: every window's mask and the
// pictures drawn over it. The skin check and the windows' models both use
// these, so a renamed file is renamed once.
#pragma once

#include <cstdint>

namespace qk5 {

// The main window: one mask for its three pages.
inline constexpr const char* kMaskPicture = "main_mask.jpg";
inline constexpr const char* kMainNormal = "main_normal.jpg";
inline constexpr const char* kMainOver = "main_over.jpg";
inline constexpr const char* kMainDown = "main_down.jpg";
inline constexpr const char* kAdvancedNormal = "advanced_normal.jpg";
inline constexpr const char* kAdvancedOver = "advanced_over.jpg";
inline constexpr const char* kAdvancedDown = "advanced_down.jpg";
inline constexpr const char* kColorNormal = "color_normal_pink.jpg";
inline constexpr const char* kColorOver = "color_over_red.jpg";
inline constexpr const char* kColorDown = "color_down_purple.jpg";
// The LED preview's pictures on the colour page.
inline constexpr const char* kPreviewGrayPicture = "color_normal_gray.jpg";
inline constexpr const char* kPreviewBluePicture = "color_over_blue.jpg";

// The function menu and its submenu, drawn in rows of their masks' height.
inline constexpr const char* kMenuMask = "menu_mask.jpg";
inline constexpr const char* kMenuNormal = "menu_normal.jpg";
inline constexpr const char* kMenuOver = "menu_over.jpg";
inline constexpr const char* kMenuDown = "menu_down.jpg";
inline constexpr const char* kSubmenuMask = "advanced menu_mask.jpg";
inline constexpr const char* kSubmenuNormal = "advanced menu_normal.jpg";
inline constexpr const char* kSubmenuOver = "advanced menu_over.jpg";
inline constexpr const char* kSubmenuDown = "advanced menu_down.jpg";
inline constexpr int32_t kMenuRows = 10;
inline constexpr int32_t kSubmenuMaskRows = 12;  // the submenu mask holds 12 rows

// The left-button warning.
inline constexpr const char* kWarningMask = "warning_mask.jpg";
inline constexpr const char* kWarningNormal = "warning_normal.jpg";
inline constexpr const char* kWarningOver = "warning_over.jpg";

}  // namespace qk5
