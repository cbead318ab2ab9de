// The interface language. It picks the skin layouts, the user macro file, the
// menus, the fonts and fixed texts, and profile 5's reset template.
#pragma once

#include <cstdint>

namespace qk5 {

enum class Language : uint8_t {
  Chinese,
  English,
};

}  // namespace qk5
