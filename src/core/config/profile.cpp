/*
 * Moves mouse settings between the in-memory record and the numbered sections of an INI file. One
 * table, kProfileKeys, ties each key name to its getter, setter and allowed range, and reading,
 * writing, checking and printing all walk that table, so they agree on names and order. Reading
 * stores what the file holds without applying the ranges; the checks for bad values and unusable
 * combinations are separate functions. Writers hold the file lock from load to save, so that
 * changes made by another writer under that lock are not lost.
 */
#include "core/config/profile.h"

#include <array>
#include <charconv>

#include "core/base/text.h"
#include "core/base/trace.h"
#include "core/config/app_settings.h"

namespace qk5 {
namespace {

constexpr char16_t kProfileStem[] = u"Config";
constexpr char16_t kTemplateStem[] = u"CfgReset";
constexpr char16_t kEnglishTemplate5[] = u"CfgReset_EN5";
constexpr int kEnglishTemplateProfile = 5;

// Read buffers in characters: the DPI steps and their switches were always
// read with a larger buffer than the other keys.
constexpr std::size_t kValueBuffer = 5;
constexpr std::size_t kDpiSetBuffer = 10;

// Keeps the low eight bits only, so 260 from a file becomes 4 and -1 becomes 255.
uint8_t lowByte(int32_t value) {
  return static_cast<uint8_t>(value);
}

// MACRO_MODE2 has no edit operation: any value the 5-character read buffer
// brings back whole (four digits) travels with the profile.
constexpr int32_t kMacroMode2Max = 9999;

// The button index is a template argument, not a parameter, so that the two lambdas capture
// nothing and the entry can be built at compile time. The last two values are the inclusive range
// that parseProfileAssignment enforces.
template <int B>
constexpr ProfileKey buttonKey(std::u16string_view name) {
  return {name,
          kValueBuffer,
          [](const MouseSettings& s) -> int32_t { return s.buttonFunction[B]; },
          [](MouseSettings& s, int32_t v) { s.buttonFunction[B] = v; },
          0,
          kFunctionCodeCount - 1};
}

// The upper bound is the last index of kDpiTable. A file value beyond it still gets stored on
// reading, and deviceDpiCode then falls back to the lowest step.
template <int L>
constexpr ProfileKey dpiSetKey(std::u16string_view name) {
  return {name,
          kDpiSetBuffer,
          [](const MouseSettings& s) -> int32_t { return s.dpiSet[L]; },
          [](MouseSettings& s, int32_t v) { s.dpiSet[L] = lowByte(v); },
          0,
          kDpiStepCount - 1};
}

// A level's switch is 0 or 1 whatever the file holds.
template <int L>
constexpr ProfileKey dpiSetEnabledKey(std::u16string_view name) {
  return {name,
          kDpiSetBuffer,
          [](const MouseSettings& s) -> int32_t { return s.dpiSetEnabled[L] != 0 ? 1 : 0; },
          [](MouseSettings& s, int32_t v) { s.dpiSetEnabled[L] = v != 0 ? 1 : 0; },
          0,
          1};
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
     [](MouseSettings& s, int32_t v) { s.dpiLevel = v; }, 0, kDpiLevelCount - 1},
    {u"WHEEL_STATUS", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.wheelStatus; },
     [](MouseSettings& s, int32_t v) { s.wheelStatus = v; }, 0, 1},
    {u"MACRO_MODE2", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.macroMode2; },
     [](MouseSettings& s, int32_t v) { s.macroMode2 = v; }, 0, kMacroMode2Max},
    dpiSetKey<0>(u"DPI_SET0"),
    dpiSetEnabledKey<0>(u"DPI_SET_EN0"),
    dpiSetKey<1>(u"DPI_SET1"),
    dpiSetEnabledKey<1>(u"DPI_SET_EN1"),
    dpiSetKey<2>(u"DPI_SET2"),
    dpiSetEnabledKey<2>(u"DPI_SET_EN2"),
    dpiSetKey<3>(u"DPI_SET3"),
    dpiSetEnabledKey<3>(u"DPI_SET_EN3"),
    {u"LED_STATUS", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.ledStatus; },
     [](MouseSettings& s, int32_t v) { s.ledStatus = lowByte(v); }, 0, kLedStatusCount - 1},
    {u"DPI_SPEED", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.dpiSpeed; },
     [](MouseSettings& s, int32_t v) { s.dpiSpeed = lowByte(v); }, 0, kSpeedStepCount - 1},
    {u"WHEEL_SPEED", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.wheelSpeed; },
     [](MouseSettings& s, int32_t v) { s.wheelSpeed = lowByte(v); }, 0, kSpeedStepCount - 1},
    {u"USB_SPEED", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.usbSpeed; },
     [](MouseSettings& s, int32_t v) { s.usbSpeed = lowByte(v); }, 0, kUsbSpeedStepCount - 1},
    {u"FIRE_TIME", kValueBuffer, [](const MouseSettings& s) -> int32_t { return s.fireTime; },
     [](MouseSettings& s, int32_t v) { s.fireTime = v; }, 0, kFireTimeMax},
}};

constexpr int kFirstProfile = 1;  // what a start without a usable CurConfig falls back to

// Positions in kProfileKeys, used to write a single key. K0..K5 take 0 to 5, which puts DPI_LEVEL
// at 6.
constexpr std::size_t kDpiLevelKeyIndex = 6;
constexpr std::size_t kUsbSpeedKeyIndex = 20;
// Inserting or moving a key in the table stops the build here, where otherwise the single-key
// writers would quietly save a different setting.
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

using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

// One load, the sets in order, one atomic replace, under the INI lock so that a
// write from the macro player and one from the window never interleave. The
// values are taken from the settings only once the lock is held: taken
// before, a write that waited for the lock would put back a value another
// thread had changed and written meanwhile (a DPI level the player mirrored
// during a push), and the file would keep the stale one.
template <typename MakeEntries>
Result writeEntries(const std::filesystem::path& file, std::u16string_view section,
                    MakeEntries makeEntries) {
  const auto lock = ini::lockFile(file);
  // Must stay below the lock: this call is what reads the live settings.
  const Entries entries = makeEntries();
  IniDocument document = IniDocument::load(file);
  for (const auto& [key, value] : entries) document.set(section, key, value);
  Result saved = document.save(file);
  trace("profile: write %zu key(s) of [%s] to %s%s", entries.size(), utf16ToUtf8(section).c_str(),
        toUtf8(file).c_str(), saved ? "" : " failed");
  return saved;
}

}  // namespace

// Profile 3 gives Config3, or CfgReset3 when read from a template. The one exception is template 5
// in English, which has a section of its own, CfgReset_EN5.
std::u16string profileSectionName(int n, bool fromTemplate, Language templateLanguage) {
  if (!fromTemplate) return profileSection(n);
  if (n == kEnglishTemplateProfile && templateLanguage == Language::English)
    return kEnglishTemplate5;
  return kTemplateStem + decimalText(n);
}

const std::array<ProfileKey, kProfileKeyCount>& profileKeys() {
  return kProfileKeys;
}

void readProfile(const IniDocument& document, std::u16string_view section,
                 MouseSettings& settings) {
  // The 22 keys cover every user field, so nothing of the previous profile survives a read, not
  // even where a key is missing. Ranges are not applied: DPI_LEVEL=7 arrives as dpiLevel 7. The
  // derived fields are left alone.
  for (const ProfileKey& k : kProfileKeys)
    k.set(settings, parseDecimal(document.get(section, k.key, k.buffer)));
}

// Reads one section from disk into the settings. A file that cannot be read returns before the
// settings are touched. A file that does not exist is no failure here; it is only noted in the
// trace and the read goes on, unlike in loadSettingsFromConfig.
Result readProfile(const std::filesystem::path& file, int n, bool fromTemplate,
                   Language templateLanguage, MouseSettings& settings) {
  const std::u16string section = profileSectionName(n, fromTemplate, templateLanguage);
  auto lock = ini::lock();
  const IniDocument document = IniDocument::load(file);
  lock.unlock();
  if (document.failed()) return Result::failure(document.problem());
  trace("profile: read [%s] of %s%s", utf16ToUtf8(section).c_str(), toUtf8(file).c_str(),
        document.exists() ? "" : " (no file)");
  readProfile(document, section, settings);
  return {};
}

// An empty section, or one with only unknown keys, does not count as a profile; a single known key
// is enough, so a partly filled profile is still used.
bool holdsProfile(const IniDocument& document, std::u16string_view section) {
  if (!document.hasSection(section)) return false;
  for (const ProfileKey& k : kProfileKeys)
    if (document.hasKey(section, k.key)) return true;
  return false;
}

std::vector<std::string> profileValueProblems(const IniDocument& document,
                                              std::u16string_view section) {
  // Longer than any value a key's range allows, so an over-long number is
  // seen whole rather than cut to something that fits.
  constexpr std::size_t kWholeValue = 64;
  std::vector<std::string> problems;
  for (const ProfileKey& k : kProfileKeys) {
    const std::string name = utf16ToUtf8(k.key);
    if (!document.hasKey(section, k.key)) {
      problems.push_back(name + " is missing");
      continue;
    }
    const std::string value = utf16ToUtf8(document.get(section, k.key, kWholeValue));
    // Puts the pair back into KEY=VALUE form so that a stored value is judged by the same rules as
    // a typed one. FIRE_TIME=301, for example, is reported because its range ends at 300.
    const ProfileAssignment checked = parseProfileAssignment(name + "=" + value);
    if (checked.key == nullptr) problems.push_back(checked.problem);
  }
  return problems;
}

// Judges the combination of values, not each one alone: every key may be in range and the mouse
// still have no left click. The button and DPI reasons are collected independently, so both can be
// returned; an empty list means neither problem was found.
std::vector<std::string> unusableProfileReasons(const MouseSettings& settings) {
  std::vector<std::string> reasons;
  bool leftButton = false;
  for (int button = 0; button < kButtonCount; ++button)
    leftButton = leftButton || settings.buttonFunction[button] == kLeftButtonFunction;
  if (!leftButton)
    reasons.push_back("no button is the left click (K0..K5: none is " +
                      std::to_string(kLeftButtonFunction) + "), so the mouse could not click");
  bool anyLevel = false;
  for (int level = 0; level < kDpiLevelCount; ++level)
    anyLevel = anyLevel || settings.dpiSetEnabled[level] != 0;
  // Copied once so that the range test and the index below use the same number even if another
  // thread changes dpiLevel in between.
  const int32_t current = settings.dpiLevel;
  if (!anyLevel) {
    reasons.push_back("no DPI level is on (DPI_SET_EN0..3 are all 0)");
  } else if (current < 0 || current >= kDpiLevelCount) {
    // This test has to come before the next branch, which uses the number as an index into
    // dpiSetEnabled.
    reasons.push_back("DPI_LEVEL=" + std::to_string(current) + " is not a level (0..3)");
  } else if (settings.dpiSetEnabled[current] == 0) {
    reasons.push_back("DPI_LEVEL=" + std::to_string(current) +
                      " is a level that is off (DPI_SET_EN" + std::to_string(current) + "=0)");
  }
  return reasons;
}

// The result points into the constant table, so it stays valid for the whole run and an assignment
// can keep it. Case is ignored for ASCII letters, so "dpi_level" finds DPI_LEVEL; an unknown name
// gives null.
const ProfileKey* findProfileKey(std::string_view name) {
  const std::u16string wanted = utf8ToUtf16(name);
  for (const ProfileKey& k : kProfileKeys)
    if (equalsIgnoreAsciiCase(k.key, wanted)) return &k;
  return nullptr;
}

// Success shows in result.key, which is set only after every test has passed. On a failure,
// problem holds the text and key is not set, and that is what the callers look at.
ProfileAssignment parseProfileAssignment(std::string_view text) {
  ProfileAssignment result;
  // Split at the first '=', so "K0=1=2" has the value "1=2", which the number check below turns
  // down.
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    result.problem = "'" + std::string(text) + "' is not KEY=VALUE";
    return result;
  }
  const std::string_view name = text.substr(0, eq);
  const std::string_view value = text.substr(eq + 1);
  const ProfileKey* key = findProfileKey(name);
  if (key == nullptr) {
    result.problem = "unknown key '" + std::string(name) + "'; the keys are";
    for (const ProfileKey& k : kProfileKeys) result.problem += " " + utf16ToUtf8(k.key);
    return result;
  }
  const std::string range = std::to_string(key->min) + ".." + std::to_string(key->max);
  int32_t number = 0;
  // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" fail. It also stops
  // quietly at the first foreign character, so "12x" is caught only by comparing end with the end
  // of the text. A number too large for 32 bits comes back as an error.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
      number < key->min || number > key->max) {
    result.problem = utf16ToUtf8(key->key) + "=" + std::string(value) +
                     ": the value must be a whole number in " + range;
    return result;
  }
  result.key = key;
  result.value = number;
  return result;
}

ProfileValuesWrite writeProfileValues(const std::filesystem::path& file, int n,
                                      const std::vector<ProfileAssignment>& values,
                                      bool allowUnusable) {
  ProfileValuesWrite result;
  Entries entries;
  // All assignments are looked at before the file is locked or loaded, so one bad entry among
  // several means that none is written.
  for (const ProfileAssignment& v : values) {
    if (v.key == nullptr) {
      result.file = Result::failure(v.problem);
      return result;
    }
    entries.emplace_back(std::u16string(v.key->key), decimalText(v.value));
  }
  const std::u16string section = profileSection(n);
  // Checked and written under one lock, so the check sees what the write
  // changes.
  const auto lock = ini::lockFile(file);
  IniDocument document = IniDocument::load(file);
  // After a failed load there are no stored values to judge, so the check is passed over and the
  // outcome comes from the save below.
  if (!allowUnusable && !document.failed()) {
    MouseSettings after;
    readProfile(document, section, after);
    // The new values are laid over the stored profile and judged together, so their order does not
    // matter. With level 2 current, DPI_SET_EN2=0 alone is refused, but together with DPI_LEVEL=0
    // it passes if level 0 is on and some button is the left click.
    for (const ProfileAssignment& v : values) v.key->set(after, v.value);
    result.refused = unusableProfileReasons(after);
    // Nothing has been written at this point and result.file has not been set, so a caller must
    // look at refused to learn that the values were turned down.
    if (!result.refused.empty()) return result;
  }
  for (const auto& [key, value] : entries) document.set(section, key, value);
  result.file = document.save(file);
  trace("profile: write %zu key(s) of [%s] to %s%s", entries.size(), utf16ToUtf8(section).c_str(),
        toUtf8(file).c_str(), result.file ? "" : " failed");
  return result;
}

SettingsLoad loadSettingsFromConfig(AppSettings& app, MouseSettings& settings,
                                    const std::filesystem::path& configFile,
                                    std::optional<int> profile, bool fromTemplate) {
  SettingsLoad result;
  auto lock = ini::lock();
  const IniDocument config = IniDocument::load(configFile);
  lock.unlock();
  if (config.failed()) {
    // The cast assigns only the Result part of the SettingsLoad and keeps its other members. Both
    // failure returns come before app or settings are changed.
    static_cast<Result&>(result) = Result::failure(config.problem());
    return result;
  }
  if (!config.exists()) {
    static_cast<Result&>(result) =
        Result::failure("'" + configFile.string() + "' " + ini::describeNonFile(configFile));
    return result;
  }
  loadAppSettingsFromConfig(app, configFile, config);
  // A requested profile is applied after the application settings are loaded, so that the load
  // cannot replace it, and before the section name is built from it.
  if (profile) app.currentProfile = *profile;
  std::u16string section =
      profileSectionName(app.currentProfile, fromTemplate, app.templateLanguage);
  // The fallback serves only a start from CurConfig; a profile or template asked for by the caller
  // is never swapped for another. If CurConfig is 9 and there is no usable [Config9],
  // missingCurrent becomes 9 and profile 1 is used.
  if (!profile && !fromTemplate && !holdsProfile(config, section)) {
    result.missingCurrent = app.currentProfile;
    app.currentProfile = kFirstProfile;
    section = profileSection(kFirstProfile);
    trace("profile: CurConfig %d names no profile of %s; profile %d instead",
          *result.missingCurrent, toUtf8(configFile).c_str(), kFirstProfile);
    if (!holdsProfile(config, section)) {
      settings.resetToDefaults();
      // resetToDefaults leaves macroMode2 as it was, so it is cleared here to keep a value from
      // earlier settings out of the defaults.
      settings.macroMode2 = 0;
      result.defaultsLoaded = true;
      return result;
    }
  }
  // For a requested profile or a template this may be false; the read still runs, and the flag is
  // how the caller can tell.
  result.profileFound = holdsProfile(config, section);
  readProfile(config, section, settings);
  return result;
}

std::string missingCurrentNotice(const SettingsLoad& load,
                                 const std::filesystem::path& configFile) {
  if (!load.missingCurrent) return {};
  const int32_t named = *load.missingCurrent;
  const std::string first = std::to_string(kFirstProfile);
  std::string text = "'" + configFile.string() + "' names profile " + std::to_string(named) +
                     " as the current one (CurConfig), but holds no [Config" +
                     std::to_string(named) + "] section";
  // When CurConfig already names profile 1, the section was mentioned in the sentence above, and
  // the closing remark about changing CurConfig is left out as well.
  if (load.defaultsLoaded && named != kFirstProfile) text += " and no [Config" + first + "]";
  text += load.defaultsLoaded ? ": profile " + first + " with the default settings is used"
                              : ": profile " + first + " is used instead";
  if (named != kFirstProfile)
    text += ", and CurConfig is set to " + first + " with the next push to the mouse";
  return text;
}

// Sets the current profile number and stores the settings twice, under kAppliedProfile and under
// the profile itself. All of it goes into one document and one save, so the number and both copies
// reach the file together.
Result recordAppliedProfile(const std::filesystem::path& configFile, int32_t profile,
                            const MouseSettings& settings) {
  const auto lock = ini::lockFile(configFile);
  IniDocument config = IniDocument::load(configFile);
  // A file that exists but cannot be read is not replaced by the record alone.
  if (config.failed()) return Result::failure(config.problem(), configFile);
  setCurrentProfileNumber(config, profile);
  // Taken once, after the lock, so both sections receive identical values even if the macro player
  // changes the DPI level or report rate meanwhile.
  const auto entries = profileEntries(settings);
  for (const int n : {kAppliedProfile, static_cast<int>(profile)}) {
    const std::u16string section = profileSection(n);
    for (const auto& [key, value] : entries) config.set(section, key, value);
  }
  Result saved = config.save(configFile);
  trace("profile: applied profile %d recorded in %s%s", profile, toUtf8(configFile).c_str(),
        saved ? "" : " failed");
  return saved;
}

std::vector<std::pair<std::u16string, std::u16string>> profileEntries(
    const MouseSettings& settings) {
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  entries.reserve(kProfileKeyCount);
  for (const ProfileKey& k : kProfileKeys) entries.push_back(entryOf(k, settings));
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

Result writeProfile(const std::filesystem::path& file, int n, const MouseSettings& settings) {
  return writeEntries(file, profileSection(n), [&] { return profileEntries(settings); });
}

// Saves this one key and leaves the rest of the section as the file has it, so other edits still
// waiting in memory are not written along with it.
Result writeDpiLevel(const std::filesystem::path& file, int n, const MouseSettings& settings) {
  return writeEntries(file, profileSection(n),
                      [&] { return Entries{entryOf(kProfileKeys[kDpiLevelKeyIndex], settings)}; });
}

Result writeUsbSpeed(const std::filesystem::path& file, int n, const MouseSettings& settings) {
  // The lambda runs inside writeEntries once the lock is held, so the value saved is the one
  // current then, not the one at the time of the call.
  return writeEntries(file, profileSection(n),
                      [&] { return Entries{entryOf(kProfileKeys[kUsbSpeedKeyIndex], settings)}; });
}

}  // namespace qk5
