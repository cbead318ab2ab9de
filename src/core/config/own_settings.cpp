/*
 * Reads and writes the on-screen notice switch in a small INI file beside the main configuration
 * file; a failed read still hands back usable defaults along with the reason.
 */
#include "core/config/own_settings.h"

#include "core/config/data_folder.h"
#include "core/config/ini_file.h"

namespace qk5 {

namespace {

constexpr std::u16string_view kNoticesSection = u"Notices";
constexpr std::u16string_view kShowChangesKey = u"ShowChanges";
constexpr std::size_t kValueBuffer = 16;

}  // namespace

std::filesystem::path ownSettingsPath(const std::filesystem::path& configFile) {
  return configFile.parent_path() / kOwnSettingsFileName;
}

OwnSettingsRead readOwnSettings(const std::filesystem::path& file) {
  OwnSettingsRead result;
  auto lock = ini::lock();
  const IniDocument document = IniDocument::load(file);
  // The lock covers only the load; everything after it works on the copy in memory.
  lock.unlock();
  if (document.failed()) {
    result.read = Result::failure(document.problem());
    return result;
  }
  result.settings.showChanges =
      document.get(kNoticesSection, kShowChangesKey, kValueBuffer) != u"0";
  return result;
}

Result saveShowChanges(const std::filesystem::path& file, bool on) {
  return ini::writeString(file, kNoticesSection, kShowChangesKey, on ? u"1" : u"0");
}

}  // namespace qk5
