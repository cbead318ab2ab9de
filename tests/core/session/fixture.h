// A program folder for the command tests: the shipped config.ini and skin
// layouts, and user macro files of both languages whose macros are told
// apart by name.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/config/app_settings.h"
#include "core/config/profile.h"
#include "core/macro/macro_file.h"
#include "core/session/app_state.h"
#include "support/temp_folder.h"

namespace qk5::test {

namespace fs = std::filesystem;

inline const fs::path kShippedData = fs::path(QK5_SOURCE_DIR) / "data";

inline MacroSet macroSet(std::initializer_list<std::u16string_view> names) {
  MacroSet set;
  int i = 0;
  for (std::u16string_view name : names) {
    setName(set.at(i), name);
    set.at(i).repeatCount = static_cast<uint16_t>(i + 1);
    setStep(set.at(i), 0, MacroStep{4, kStepPress, 20});
    set.at(i).stepCount = 1;
    ++i;
  }
  set.count = static_cast<int16_t>(i);
  return set;
}

inline std::vector<std::u16string> userMacroNames(const MacroStore& store) {
  return store.read([](const MacroContents& m) {
    std::vector<std::u16string> names;
    for (int i = 0; i < m.user.count; ++i) names.push_back(nameOf(m.user.at(i)));
    return names;
  });
}

// The user macros a file holds, by name.
inline std::vector<std::u16string> macroNamesIn(const fs::path& file) {
  MacroStore store;
  readUserMacros(file, store);
  return userMacroNames(store);
}

inline MouseSettings storedProfile(const fs::path& file, int n, bool fromTemplate = false,
                                   int32_t language = 0) {
  MouseSettings s;
  (void)readProfile(file, n, fromTemplate, templateLanguageOfSetting(language), s);
  return s;
}

class ProgramFolder {
 public:
  ProgramFolder() {
    fs::copy_file(kShippedData / "config.ini", folder_ / "config.ini");
    fs::create_directories(folder_ / "skins");
    for (const char* language : {"INI_EN", "INI_CN"})
      fs::copy(kShippedData / "skins" / language, folder_ / "skins" / language);
    (void)writeMacroSet(folder_ / "Macro_EN.dat", macroSet({u"en-a", u"en-b"}));
    (void)writeMacroSet(folder_ / "Macro_CN.dat", macroSet({u"cn-a", u"cn-b", u"cn-c"}));
  }

  const fs::path& path() const { return folder_.path(); }
  fs::path operator/(std::string_view name) const { return folder_ / name; }

  // State as the program has it after start-up in `language`, profile
  // `profile` loaded, the user macros of the language read.
  void load(AppState& state, int32_t language, int32_t profile) const {
    loadAppSettings(state.app, path());
    state.app.language = languageOfSetting(language);
    state.app.templateLanguage = templateLanguageOfSetting(language);
    state.app.currentProfile = profile;
    (void)readProfile(state.app.configPath, profile, false, templateLanguageOfSetting(language),
                state.settings);
    readUserMacros(userMacroPath(state.app), state.macros);
  }

 private:
  TempFolder folder_;
};

// Every file write fails while this lives: the folder is made read-only, or,
// for root (who writes into any folder), the process's file size limit is
// lowered below the size of any file written.
class WritesFail {
 public:
  explicit WritesFail(const fs::path& folder) : folder_(folder) {
    if (geteuid() != 0) {
      fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::remove);
      return;
    }
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = 16;
    limited_ = ::setrlimit(RLIMIT_FSIZE, &low) == 0;
  }
  ~WritesFail() {
    if (geteuid() != 0) {
      fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
    } else if (limited_) {
      ::setrlimit(RLIMIT_FSIZE, &saved_);
    }
  }
  WritesFail(const WritesFail&) = delete;
  WritesFail& operator=(const WritesFail&) = delete;

 private:
  fs::path folder_;
  rlimit saved_{};
  bool limited_ = false;
};

// The bytes of every regular file under a folder, lock files aside.
inline std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".lock")) continue;
    files.emplace_back(entry.path().string(), TempFolder::read(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace qk5::test
