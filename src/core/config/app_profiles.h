// Profiles per program: the rules file AppProfiles.ini in the data folder,
// beside config.ini (which stays as the Windows program has it).
//
//   ; comments and blank lines are kept as they are
//   [AppProfiles]
//   probe=4
//   steam_app_1091500=2
//
// Each rule is PROGRAM=N: while a window whose X11 class or instance name
// (WM_CLASS) is PROGRAM, ASCII case ignored, is the active one, the mouse
// runs profile N (1..5). The section line is optional. A line that is none
// of these (no "=", an empty name, a number outside 1..5, another section, a
// name given twice) makes the whole file malformed: the rules are off until
// it is fixed, and the problem names the file and the line.
//
// The text is UTF-8 (a byte-order mark is skipped); line ends stay as the
// file has them, new files use LF. Writes keep every other line byte for
// byte and replace the file atomically under the file lock of the INI files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/result.h"
#include "core/config/data_folder.h"

namespace qk5 {

inline constexpr int kFirstRuleProfile = 1;
inline constexpr int kLastRuleProfile = 5;

// The X11 class hint of a window: instance (res_name) and class (res_class).
struct WindowClass {
  std::string instance;
  std::string className;
  bool operator==(const WindowClass&) const = default;
};

struct AppProfileRule {
  std::string program;  // as written in the file
  int profile = 0;
  bool operator==(const AppProfileRule&) const = default;
};

// Why `program` cannot be the name of a rule, as the end of a sentence;
// empty when it can. A name is what WM_CLASS holds: not empty, no "=", no
// control characters, no blanks around it, not starting with "[", ";" or
// "#" (those lines mean something else in the file).
std::string programNameProblem(std::string_view program);

class AppProfileRules {
 public:
  AppProfileRules() = default;

  // The rules of `bytes`, the content of `file` (named in problems only).
  static AppProfileRules parse(std::string_view bytes, const std::filesystem::path& file = {});
  // The rules of `file`: a missing file holds no rules; a file that cannot be
  // read is malformed with the reason.
  static AppProfileRules load(const std::filesystem::path& file);

  // Empty when the rules are in use; otherwise the whole sentence (without
  // the final stop) naming the file, the line and what is wrong. A malformed
  // file matches nothing.
  const std::string& problem() const { return problem_; }
  bool malformed() const { return !problem_.empty(); }
  // The rules in file order (also those of a malformed file, up to the bad line).
  const std::vector<AppProfileRule>& rules() const { return rules_; }

  // The profile of the first rule naming the window's instance or class,
  // ASCII case ignored; nothing when none does or the file is malformed.
  std::optional<int> match(const WindowClass& window) const;
  // That rule itself; null when none matches.
  const AppProfileRule* matchingRule(const WindowClass& window) const;
  // The rule of `program` (ASCII case ignored), if any.
  std::optional<int> find(std::string_view program) const;

  // Changes in memory, keeping every other line. set replaces the rule of
  // the same name (its spelling too) or appends one; remove is false when
  // there is no such rule.
  void set(std::string_view program, int profile);
  bool remove(std::string_view program);

  std::string serialize() const;

 private:
  struct Line {
    std::string raw;                  // without its terminator
    std::string eol;                  // empty for an unterminated last line
    std::optional<std::size_t> rule;  // index into rules_
  };
  std::optional<std::size_t> indexOf(std::string_view program) const;
  std::string defaultEol() const;

  std::vector<Line> lines_;
  std::vector<AppProfileRule> rules_;
  // Each rule's name with ASCII letters in lower case, to its index in rules_.
  std::unordered_map<std::string, std::size_t> index_;
  bool bom_ = false;
  bool hasSection_ = false;
  std::string problem_;
};

// <folder>/AppProfiles.ini
std::filesystem::path appProfilesPath(const std::filesystem::path& folder);

// One change of the rules file: load, change, replace, all under the file
// lock, so the window and qk5ctl never lose each other's change. A malformed
// or unreadable file is left as it was (the result names it and the line).
struct AppProfilesChange {
  Result file;
  bool found = true;  // remove: there was a rule to remove
  explicit operator bool() const { return file && found; }
};
AppProfilesChange setAppProfile(const std::filesystem::path& file, std::string_view program,
                                int profile);
AppProfilesChange removeAppProfile(const std::filesystem::path& file, std::string_view program);

// The rules of a file, read again only when the file changed (modification
// time, size or inode; a file that appears or goes away counts). The
// companion asks at each change of the active window, so an edit by qk5ctl
// or by hand takes effect at the next one without a timer.
// What tells a file's versions apart without reading it: its modification
// time, size and inode (a replace by rename gives a new inode).
struct FileStamp {
  bool exists = false;
  long long seconds = 0, nanoseconds = 0, size = 0, inode = 0;
  bool operator==(const FileStamp&) const = default;
  static FileStamp of(const std::filesystem::path& file);
};

class AppProfilesCache {
 public:
  explicit AppProfilesCache(std::filesystem::path file) : file_(std::move(file)) {}
  // The current rules; `reloaded` (when given) says whether the file was read.
  const AppProfileRules& rules(bool* reloaded = nullptr);
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  std::optional<FileStamp> stamp_;
  AppProfileRules rules_;
};

}  // namespace qk5
