#include "settings/profile.h"

#include "settings/app_settings.h"
#include "settings/text.h"
#include "settings/trace.h"

namespace qk5 {
namespace {

constexpr char16_t kProfileStem[] = u"Config";
constexpr char16_t kTemplateStem[] = u"CfgReset";
constexpr char16_t kEnglishTemplate5[] = u"CfgReset_EN5";
constexpr int kEnglishTemplateProfile = 5;
constexpr int32_t kEnglish = 1;

constexpr char16_t kButtonKeyStem[] = u"K";
constexpr char16_t kDpiLevelKey[] = u"DPI_LEVEL";
constexpr char16_t kWheelStatusKey[] = u"WHEEL_STATUS";
constexpr char16_t kMacroMode2Key[] = u"MACRO_MODE2";
constexpr char16_t kDpiSetKeyStem[] = u"DPI_SET";
constexpr char16_t kDpiSetEnabledKeyStem[] = u"DPI_SET_EN";
constexpr char16_t kLedStatusKey[] = u"LED_STATUS";
constexpr char16_t kDpiSpeedKey[] = u"DPI_SPEED";
constexpr char16_t kWheelSpeedKey[] = u"WHEEL_SPEED";
constexpr char16_t kUsbSpeedKey[] = u"USB_SPEED";
constexpr char16_t kFireTimeKey[] = u"FIRE_TIME";

// Read buffers in characters: the DPI steps and their switches were always
// read with a larger buffer than the other keys.
constexpr std::size_t kValueBuffer = 5;
constexpr std::size_t kDpiSetBuffer = 10;

std::u16string indexedKey(std::u16string_view stem, int index) {
  return std::u16string(stem) + decimalText(index);
}

std::u16string profileSection(int n) {
  return kProfileStem + decimalText(n);
}

int32_t readNumber(const IniDocument& document, std::u16string_view section,
                   std::u16string_view key, std::size_t buffer) {
  return parseDecimal(document.get(section, key, buffer));
}

uint8_t lowByte(int32_t value) {
  return static_cast<uint8_t>(value);
}

std::string toUtf8(const std::filesystem::path& file) {
  return file.string();
}

// One load, the sets in order, one atomic replace, under the INI lock so that a
// write from the macro player and one from the window never interleave.
bool writeEntries(const std::filesystem::path& file, std::u16string_view section,
                  const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
  const auto lock = ini::lock();
  IniDocument document = IniDocument::load(file);
  for (const auto& [key, value] : entries) document.set(section, key, value);
  const bool saved = document.save(file);
  trace("profile: write %zu key(s) of [%s] to %s%s", entries.size(), utf16ToUtf8(section).c_str(),
        toUtf8(file).c_str(), saved ? "" : " failed");
  return saved;
}

}  // namespace

std::u16string profileSectionName(int n, bool fromTemplate, int32_t language) {
  if (!fromTemplate) return profileSection(n);
  if (n == kEnglishTemplateProfile && language == kEnglish) return kEnglishTemplate5;
  return kTemplateStem + decimalText(n);
}

void readProfile(const IniDocument& document, std::u16string_view section,
                 MouseSettings& settings) {
  for (int b = 0; b < kButtonCount; ++b) {
    settings.buttonFunction[b] =
        readNumber(document, section, indexedKey(kButtonKeyStem, b), kValueBuffer);
  }
  settings.wheelStatus = readNumber(document, section, kWheelStatusKey, kValueBuffer);
  settings.macroMode2 = readNumber(document, section, kMacroMode2Key, kValueBuffer);
  settings.dpiLevel = readNumber(document, section, kDpiLevelKey, kValueBuffer);
  for (int l = 0; l < kDpiLevelCount; ++l) {
    settings.dpiSet[l] =
        lowByte(readNumber(document, section, indexedKey(kDpiSetKeyStem, l), kDpiSetBuffer));
    const int32_t enabled =
        readNumber(document, section, indexedKey(kDpiSetEnabledKeyStem, l), kDpiSetBuffer);
    settings.dpiSetEnabled[l] = enabled != 0 ? 1 : 0;
  }
  settings.ledStatus = lowByte(readNumber(document, section, kLedStatusKey, kValueBuffer));
  settings.dpiSpeed = lowByte(readNumber(document, section, kDpiSpeedKey, kValueBuffer));
  settings.wheelSpeed = lowByte(readNumber(document, section, kWheelSpeedKey, kValueBuffer));
  settings.usbSpeed = lowByte(readNumber(document, section, kUsbSpeedKey, kValueBuffer));
  settings.fireTime = readNumber(document, section, kFireTimeKey, kValueBuffer);
}

void readProfile(const std::filesystem::path& file, int n, bool fromTemplate, int32_t language,
                 MouseSettings& settings) {
  const std::u16string section = profileSectionName(n, fromTemplate, language);
  const auto lock = ini::lock();
  const IniDocument document = IniDocument::load(file);
  trace("profile: read [%s] of %s%s", utf16ToUtf8(section).c_str(), toUtf8(file).c_str(),
        document.exists() ? "" : " (no file)");
  readProfile(document, section, settings);
}

void readProfile(const std::filesystem::path& file, int n, bool fromTemplate) {
  readProfile(file, n, fromTemplate, appSettings().language, mouseSettings());
}

std::vector<std::pair<std::u16string, std::u16string>> profileEntries(
    const MouseSettings& settings) {
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  entries.reserve(kProfileKeyCount);
  for (int b = 0; b < kButtonCount; ++b) {
    entries.emplace_back(indexedKey(kButtonKeyStem, b), decimalText(settings.buttonFunction[b]));
  }
  entries.emplace_back(kDpiLevelKey, decimalText(settings.dpiLevel));
  entries.emplace_back(kWheelStatusKey, decimalText(settings.wheelStatus));
  entries.emplace_back(kMacroMode2Key, decimalText(settings.macroMode2));
  for (int l = 0; l < kDpiLevelCount; ++l) {
    entries.emplace_back(indexedKey(kDpiSetKeyStem, l), decimalText(settings.dpiSet[l]));
    entries.emplace_back(indexedKey(kDpiSetEnabledKeyStem, l),
                         decimalText(settings.dpiSetEnabled[l] != 0 ? 1 : 0));
  }
  entries.emplace_back(kLedStatusKey, decimalText(settings.ledStatus));
  entries.emplace_back(kDpiSpeedKey, decimalText(settings.dpiSpeed));
  entries.emplace_back(kWheelSpeedKey, decimalText(settings.wheelSpeed));
  entries.emplace_back(kUsbSpeedKey, decimalText(settings.usbSpeed));
  entries.emplace_back(kFireTimeKey, decimalText(settings.fireTime));
  return entries;
}

std::string profileText(const MouseSettings& settings) {
  std::string text;
  for (const auto& [key, value] : profileEntries(settings)) {
    text += utf16ToUtf8(key);
    text += '=';
    text += utf16ToUtf8(value);
    text += '\n';
  }
  return text;
}

bool writeProfile(const std::filesystem::path& file, int n, const MouseSettings& settings) {
  return writeEntries(file, profileSection(n), profileEntries(settings));
}

bool writeProfile(const std::filesystem::path& file, int n) {
  return writeProfile(file, n, mouseSettings());
}

bool writeDpiLevel(const std::filesystem::path& file, int n, const MouseSettings& settings) {
  return writeEntries(file, profileSection(n), {{kDpiLevelKey, decimalText(settings.dpiLevel)}});
}

bool writeDpiLevel(const std::filesystem::path& file, int n) {
  return writeDpiLevel(file, n, mouseSettings());
}

bool writeUsbSpeed(const std::filesystem::path& file, int n, const MouseSettings& settings) {
  return writeEntries(file, profileSection(n), {{kUsbSpeedKey, decimalText(settings.usbSpeed)}});
}

bool writeUsbSpeed(const std::filesystem::path& file, int n) {
  return writeUsbSpeed(file, n, mouseSettings());
}

}  // namespace qk5
