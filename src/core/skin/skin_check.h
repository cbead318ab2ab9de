// Consistency check of a skins folder: every file of a language present, every
// picture a complete JPEG, the pictures of a window as large as its mask, and
// every layout element inside its window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/language.h"

namespace qk5 {

struct SkinCheckReport {
  int filesChecked = 0;
  std::vector<std::string> problems;  // one sentence each, UTF-8
  bool ok() const { return problems.empty(); }
};

// Checks the pictures and the layout files of one language (0 Chinese, any
// other value English) and appends what is wrong to `report`.
void checkSkinsFolder(const std::filesystem::path& skinsFolder, Language language,
                      SkinCheckReport& report);

// The picture files of the skins folder, relative to it.
const std::vector<std::string>& skinPictureNames();

}  // namespace qk5
