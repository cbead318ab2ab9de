/*
 * Moves mouse settings between a MouseSettings object and one section of an INI file, driven by a
 * single table. A row of kProfileKeys ties a key name and read buffer to a getter and a setter;
 * reading, writing and text output walk the same rows, so they agree on names and order. Reads
 * pass the stored text through parseDecimal into the setters. Writes turn the getters' values into
 * text entries and hand them to writeEntries, which loads, changes and saves the file under one
 * lock.
 */
#include "settings/profile.h"

#include <array>

#include "settings/text.h"
#include "settings/trace.h"

namespace qk5 {
namespace {

constexpr char16_t kProfileStem[] = u"Config";
constexpr char16_t kTemplateStem[] = u"CfgReset";
constexpr char16_t kEnglishTemplate5[] = u"CfgReset_EN5";
constexpr int kEnglishTemplateProfile = 5;
constexpr int32_t kEnglish = 1;

// Read buffers in characters: the DPI steps and their switches were always
// read with a larger buffer than the other keys.
constexpr std::size_t kValueBuffer = 5;
// A read keeps one character less than the buffer, so this one holds nine. With kValueBuffer only
// four remain, and a stored 12345 would read as 1234.
constexpr std::size_t kDpiSetBuffer = 10;

// Wraps instead of clamping: 256 becomes 0 and 300 becomes 44.
uint8_t lowByte(int32_t value) {
  return static_cast<uint8_t>(value);
}

// The index is a template argument because ProfileKey holds plain function pointers, and a lambda
// converts to one only when it captures nothing.
template <int B>
constexpr ProfileKey buttonKey(std::u16string_view name) {
  return {name, kValueBuffer,
          [](const MouseSettings& s) -> int32_t { return s.buttonFunction[B]; },
          [](MouseSettings& s, int32_t v) { s.buttonFunction[B] = v; }};
}

template <int L>
constexpr ProfileKey dpiSetKey(std::u16string_view name) {
  return {name, kDpiSetBuffer, [](const MouseSettings& s) -> int32_t { return s.dpiSet[L]; },
          [](MouseSettings& s, int32_t v) { s.dpiSet[L] = lowByte(v); }};
}

// A level's switch is 0 or 1 whatever the file holds.
template <int L>
constexpr ProfileKey dpiSetEnabledKey(std::u16string_view name) {
  // The setter tests the full value before narrowing it, so a stored 256 switches the level on,
  // where lowByte would have made it 0. The getter normalises too: a field holding 7 is written as
  // 1.
  return {name, kDpiSetBuffer,
          [](const MouseSettings& s) -> int32_t { return s.dpiSetEnabled[L] != 0 ? 1 : 0; },
          [](MouseSettings& s, int32_t v) { s.dpiSetEnabled[L] = v != 0 ? 1 : 0; }};
}

// The 22 keys in the order a profile is written.
constexpr std::array<ProfileKey, kProfileKeyCount> kProfileKeys = {{
    buttonKey<0>(u"K0"),
    buttonKey<1>(u"K1"),
    buttonKey<2>(u"K2"),
    buttonKey<3>(u"K3"),
    buttonKey<4>(u"K4"),
    buttonKey<5>(u"K5"),
    {u"DPI_LEVEL", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.dpiLevel; },
     [](MouseSettings& s, int32_t v) { s.dpiLevel = v; }},
    {u"WHEEL_STATUS", kValueBuffer,
     [](const MouseSettings& s) -> int32_t { return s.wheelStatus; },
     [](MouseSettings& s, int32_t v) { s.wheelStatus = v; }},
    {u"MACRO_MODE2", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.macroMode2; },
     [](MouseSettings& s, int32_t v) { s.macroMode2 = v; }},
    dpiSetKey<0>(u"DPI_SET0"),
    dpiSetEnabledKey<0>(u"DPI_SET_EN0"),
    dpiSetKey<1>(u"DPI_SET1"),
    dpiSetEnabledKey<1>(u"DPI_SET_EN1"),
    dpiSetKey<2>(u"DPI_SET2"),
    dpiSetEnabledKey<2>(u"DPI_SET_EN2"),
    dpiSetKey<3>(u"DPI_SET3"),
    dpiSetEnabledKey<3>(u"DPI_SET_EN3"),
    {u"LED_STATUS", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.ledStatus; },
     [](MouseSettings& s, int32_t v) { s.ledStatus = lowByte(v); }},
    {u"DPI_SPEED", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.dpiSpeed; },
     [](MouseSettings& s, int32_t v) { s.dpiSpeed = lowByte(v); }},
    {u"WHEEL_SPEED", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.wheelSpeed; },
     [](MouseSettings& s, int32_t v) { s.wheelSpeed = lowByte(v); }},
    {u"USB_SPEED", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.usbSpeed; },
     [](MouseSettings& s, int32_t v) { s.usbSpeed = lowByte(v); }},
    {u"FIRE_TIME", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.fireTime; },
     [](MouseSettings& s, int32_t v) { s.fireTime = v; }},
}};

// Positions of the rows that the single-key writers use. The asserts below stop the build when a
// row is added or moved in front of them; otherwise writeDpiLevel or writeUsbSpeed would store a
// different key.
constexpr std::size_t kDpiLevelKeyIndex = 6;
constexpr std::size_t kUsbSpeedKeyIndex = 20;
static_assert(kProfileKeys[kDpiLevelKeyIndex].key == u"DPI_LEVEL");
static_assert(kProfileKeys[kUsbSpeedKeyIndex].key == u"USB_SPEED");

std::pair<std::u16string, std::u16string> entryOf(const ProfileKey& k,
                                                  const MouseSettings& settings) {
  return {std::u16string(k.key), decimalText(k.get(settings))};
}

std::u16string profileSection(int n) {
  return kProfileStem + decimalText(n);
}

std::string toUtf8(const std::filesystem::path& file) {
  return file.string();
}

// One load, the sets in order, one atomic replace, under the INI lock so that a
// write from the macro player and one from the window never interleave.
bool writeEntries(const std::filesystem::path& file, std::u16string_view section,
                  const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
  // Taken before the load so that the sets apply to the latest content. This lock also keeps other
  // processes out, while the ini::lock() used for reading covers only the threads of this process.
  const auto lock = ini::lockFile(file);
  IniDocument document = IniDocument::load(file);
  for (const auto& [key, value] : entries) document.set(section, key, value);
  // None of the sets has reached the disk before this call, so a failure leaves all the old values
  // rather than a mix of old and new.
  const bool saved = document.save(file);
  trace("profile: write %zu key(s) of [%s] to %s%s", entries.size(), utf16ToUtf8(section).c_str(),
        toUtf8(file).c_str(), saved ? "" : " failed");
  return saved;
}

}  // namespace

// Language matters only for template 5: (5, true, 1) gives CfgReset_EN5, (5, true, 0) gives
// CfgReset5, (3, true, 1) gives CfgReset3 and (3, false, 1) gives Config3. The number is not
// range-checked here.
std::u16string profileSectionName(int n, bool fromTemplate, int32_t language) {
  if (!fromTemplate) return profileSection(n);
  if (n == kEnglishTemplateProfile && language == kEnglish) return kEnglishTemplate5;
  return kTemplateStem + decimalText(n);
}

const std::array<ProfileKey, kProfileKeyCount>& profileKeys() {
  return kProfileKeys;
}

void readProfile(const IniDocument& document, std::u16string_view section,
                 MouseSettings& settings) {
  // All rows are assigned, found or not. A section that is absent therefore sets the stored fields
  // to 0 instead of keeping their old values, and a caller that wants to keep them has to check
  // for the section first.
  for (const ProfileKey& k : kProfileKeys)
    k.set(settings, parseDecimal(document.get(section, k.key, k.buffer)));
}

void readProfile(const std::filesystem::path& file, int n, bool fromTemplate, int32_t language,
                 MouseSettings& settings) {
  const std::u16string section = profileSectionName(n, fromTemplate, language);
  const auto lock = ini::lock();
  const IniDocument document = IniDocument::load(file);
  trace("profile: read [%s] of %s%s", utf16ToUtf8(section).c_str(), toUtf8(file).c_str(),
        document.exists() ? "" : " (no file)");
  // The overload above does the conversion, so a missing file ends like a missing section, with
  // the stored fields at 0.
  readProfile(document, section, settings);
}

std::vector<std::pair<std::u16string, std::u16string>> profileEntries(
    const MouseSettings& settings) {
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  entries.reserve(kProfileKeyCount);
  // Table order is also file order for a new section, because set appends each missing key after
  // the ones before it.
  for (const ProfileKey& k : kProfileKeys) entries.push_back(entryOf(k, settings));
  return entries;
}

// Gives no section line, and ends the last entry with a newline too, as in "DPI_LEVEL=2\n".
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
  // profileSection can only name a Config<n> section, so this function and the two below cannot
  // overwrite a CfgReset template.
  return writeEntries(file, profileSection(n), profileEntries(settings));
}

bool writeDpiLevel(const std::filesystem::path& file, int n, const MouseSettings& settings) {
  // With a single entry, the other 21 keys keep their values on disk even where `settings` differs
  // from them.
  return writeEntries(file, profileSection(n), {entryOf(kProfileKeys[kDpiLevelKeyIndex], settings)});
}

bool writeUsbSpeed(const std::filesystem::path& file, int n, const MouseSettings& settings) {
  return writeEntries(file, profileSection(n), {entryOf(kProfileKeys[kUsbSpeedKeyIndex], settings)});
}

}  // namespace qk5
