// Skin layout reading: arbitrary bytes as a layout file, cut into fields by
// the reader and loaded as each of the four layouts.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/base/text.h"
#include "core/config/ini_file.h"
#include "core/skin/skin_layout.h"

namespace {

const std::filesystem::path& skinsFolder() {
  static const std::filesystem::path folder = [] {
    char pattern[] = "/tmp/qk5-layout-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    std::filesystem::create_directories(std::filesystem::path(made) / "INI_EN");
    return std::filesystem::path(made);
  }();
  return folder;
}

// With exactly six commas the fields are the seven comma-separated parts.
void checkSplit(std::u16string_view value) {
  const qk5::LayoutFields f = qk5::splitLayoutValue(value);
  std::size_t commas = 0;
  for (char16_t c : value) commas += c == u',';
  if (commas == 6) {
    std::u16string joined = f[0];
    for (std::size_t i = 1; i < f.size(); ++i) joined += u"," + f[i];
    if (joined != value) __builtin_trap();
  }
  if (commas == 0 && f[0] != value) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  checkSplit(qk5::utf8ToUtf16(bytes.substr(0, 600)));
  const qk5::IniDocument doc = qk5::IniDocument::parse(bytes);
  for (int key = 0; key < 8; ++key) {
    checkSplit(doc.get(qk5::kPositionSection, qk5::decimalText(key), qk5::kLayoutValueBufferChars));
    (void)qk5::elementFromFields(qk5::readLayoutEntry(doc, qk5::kPositionSection, key));
    (void)qk5::readLayoutEntry(doc, qk5::kEditSection, key);
  }

  // The same bytes as every English layout file, loaded as the program does.
  const std::filesystem::path& folder = skinsFolder();
  for (const auto* names : {&qk5::kMainLayoutFile, &qk5::kColorLayoutFile,
                            &qk5::kAdvancedLayoutFile, &qk5::kWarningLayoutFile}) {
    std::ofstream(qk5::layoutFilePath(folder, qk5::Language::English, *names),
                  std::ios::binary | std::ios::trunc)
        << bytes;
  }
  static qk5::SkinLayout layout;
  if (!qk5::loadAllLayouts(layout, folder, qk5::Language::English).loaded()) __builtin_trap();
  if (layout.functionNames[qk5::kReportRateFunctionName] != qk5::kReportRateNameEnglish)
    __builtin_trap();
  return 0;
}
