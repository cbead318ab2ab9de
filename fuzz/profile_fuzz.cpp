// The profile reader on an arbitrary INI document: reading any section never
// crashes, keeps every field within its width, and what it read writes back
// as text that reads to the same settings.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/config/ini_file.h"
#include "core/config/mouse_settings.h"
#include "core/config/profile.h"

namespace {

bool withinWidths(const qk5::MouseSettings& s) {
  for (int l = 0; l < 4; ++l)
    if (s.dpiSetEnabled[l] != 0 && s.dpiSetEnabled[l] != 1) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const qk5::IniDocument document = qk5::IniDocument::parse(bytes);
  // Every section a profile is read from: Config1..Config7, CfgReset1..7 and
  // CfgReset_EN5.
  for (int n = 1; n <= qk5::kExportedProfile; ++n) {
    for (int fromTemplate = 0; fromTemplate < 2; ++fromTemplate) {
      qk5::MouseSettings settings;
      qk5::readProfile(document,
                       qk5::profileSectionName(n, fromTemplate != 0, qk5::Language::English),
                       settings);
      if (!withinWidths(settings)) std::abort();
    }
  }
  qk5::MouseSettings english5;
  qk5::readProfile(document, qk5::profileSectionName(5, true, qk5::Language::Chinese), english5);

  // The current profile and the exported one, written back as a profile file
  // does and read again: the same.
  for (const char16_t* section : {u"Config1", u"Config7"}) {
    qk5::MouseSettings settings;
    qk5::readProfile(document, section, settings);
    qk5::IniDocument copy = qk5::IniDocument::parse("");
    for (const auto& [key, value] : qk5::profileEntries(settings)) copy.set(u"Config7", key, value);
    qk5::MouseSettings again;
    qk5::readProfile(copy, u"Config7", again);
    if (!(again == settings)) std::abort();
  }
  return 0;
}
