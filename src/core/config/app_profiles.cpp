/*
 * Reads, matches and edits a rules file that ties program names to profile numbers. parse keeps
 * each line's text and ending next to the rules, so an edit through set or remove rewrites the
 * file with comments and layout intact. Three members move together: rules_ in file order, index_
 * from folded name to position in rules_, and the rule position stored in a line. changeRules runs
 * load, change, serialize and replace under one lock, and a file with a problem is neither matched
 * nor rewritten. AppProfilesCache rereads the file when its stamp differs.
 */
#include "core/config/app_profiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/base/text.h"
#include "core/base/trace.h"
#include "core/config/ini_file.h"

namespace qk5 {
namespace {

constexpr std::string_view kSection = "AppProfiles";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
// Applies on both sides: readBytes refuses a bigger file and changeRules refuses to write one.
constexpr std::size_t kMaxRulesFileBytes = 1u << 20;
constexpr char kOff[] = "; the program profiles are off until it is fixed";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool isComment(std::string_view trimmed) {
  return trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#';
}

// "[AppProfiles]" with any case and blanks inside the brackets; nothing when
// the line is no section line, else whether it is this one.
std::optional<bool> sectionLine(std::string_view trimmed) {
  // '[ appprofiles ]' gives true, '[Other]' false and 'a=1' nothing. With two characters at least,
  // size() - 2 cannot wrap.
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return std::nullopt;
  return equalsIgnoreAsciiCase(trim(trimmed.substr(1, trimmed.size() - 2)), kSection);
}

// 1..5 and nothing else.
std::optional<int> ruleProfile(std::string_view text) {
  if (text.size() != 1 || text[0] < '0' + kFirstRuleProfile || text[0] > '0' + kLastRuleProfile)
    return std::nullopt;
  return text[0] - '0';
}

// Names and lines from the file go into messages printed on terminals:
// control characters in them are shown escaped.
std::string quoted(const std::filesystem::path& file) {
  return "'" + printable(file.native()) + "'";
}

// Key of index_, so that 'Editor' and 'editor' are one program. Only ASCII letters fold; other
// bytes must match exactly.
std::string foldedKey(std::string_view program) {
  std::string key(program);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// The bytes of a regular file of reasonable size, or why not.
struct FileBytes {
  // Stays false only for ENOENT. A missing file has no problem either, so load parses empty bytes
  // and ends up with no rules.
  bool exists = false;
  std::string bytes;
  std::string problem;
};
FileBytes readBytes(const std::filesystem::path& file) {
  FileBytes result;
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. The file type is checked afterwards, on
  // the descriptor, so the check and the reads concern the same file.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return result;
    result.exists = true;
    std::string what = ini::describeNonFile(file);
    if (what.empty()) what = std::string("cannot be read: ") + std::strerror(error);
    result.problem = quoted(file) + " " + what;
    return result;
  }
  result.exists = true;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::string what = ini::describeNonFile(file);
    if (what.empty()) what = "is not a regular file";
    result.problem = quoted(file) + " " + what;
  } else if (static_cast<std::uintmax_t>(st.st_size) > kMaxRulesFileBytes) {
    result.problem = quoted(file) + " is too large for a rules file";
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.problem = quoted(file) + " cannot be read: " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      result.bytes.append(buffer, static_cast<std::size_t>(n));
      // Checked again while reading, as the file may grow after fstat. The bytes collected so far
      // stay in the result, so callers must look at problem first.
      if (result.bytes.size() > kMaxRulesFileBytes) {
        result.problem = quoted(file) + " is too large for a rules file";
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

// Returns the words that follow the name in a message, or nothing when the name can stand in a
// PROGRAM=N line. An '=' would end the name early, a newline would split the line, and a leading
// '[', ';' or '#' could be taken for a section or a comment.
std::string programNameProblem(std::string_view program) {
  if (program.empty()) return "is empty";
  if (trim(program).size() != program.size()) return "has blanks around it";
  for (const char c : program) {
    if (c == '=') return "contains '='";
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "contains a control character";
  }
  if (program.front() == '[' || program.front() == ';' || program.front() == '#')
    return "starts with '" + std::string(1, program.front()) + "'";
  return {};
}

// Stops at the first problem, which leaves rules_ and lines_ filled only up to that line. The
// result must then be neither matched nor written back.
AppProfileRules AppProfileRules::parse(std::string_view bytes, const std::filesystem::path& file) {
  AppProfileRules result;
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    result.bom_ = true;
    bytes.remove_prefix(kUtf8Bom.size());
  }
  const std::string where = file.empty() ? std::string("the rules") : quoted(file);
  // UTF-16 text (what Notepad may save) reads as lines full of NUL bytes.
  if (bytes.substr(0, 2) == kUtf16LeBom || bytes.substr(0, 2) == kUtf16BeBom ||
      bytes.find('\0') != std::string_view::npos) {
    result.problem_ = where +
                      " is not UTF-8 text (it holds NUL bytes, as UTF-16 text does): save it "
                      "as UTF-8" +
                      kOff;
    trace("rules: %s", result.problem_.c_str());
    return result;
  }
  std::size_t number = 0;
  while (!bytes.empty()) {
    ++number;
    const std::size_t end = bytes.find('\n');
    Line line;
    // Without a newline the rest is the last line, and its eol stays empty so that serialize adds
    // none.
    std::string_view raw = end == std::string_view::npos ? bytes : bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (end != std::string_view::npos) line.eol = "\n";
    if (!raw.empty() && raw.back() == '\r') {
      raw.remove_suffix(1);
      line.eol.insert(0, "\r");
    }
    line.raw = std::string(raw);
    const std::string_view trimmed = trim(raw);
    const auto bad = [&](const std::string& what) {
      result.problem_ = where + " line " + std::to_string(number) + ": " + what + kOff;
      trace("rules: %s", result.problem_.c_str());
    };
    if (isComment(trimmed)) {
      // kept as it is
    } else if (const auto section = sectionLine(trimmed)) {
      if (!*section) {
        bad("'" + printable(trimmed) + "' is not the [AppProfiles] section");
        break;
      }
      result.hasSection_ = true;
    } else {
      const std::size_t eq = trimmed.find('=');
      const std::string_view name = eq == std::string_view::npos ? "" : trim(trimmed.substr(0, eq));
      const std::optional<int> profile =
          eq == std::string_view::npos ? std::nullopt : ruleProfile(trim(trimmed.substr(eq + 1)));
      if (name.empty() || !programNameProblem(name).empty() || !profile) {
        bad("'" + printable(trimmed) + "' is not PROGRAM=N with a profile N of 1 to 5");
        break;
      }
      // Names are compared folded, so 'Editor=1' after 'editor=2' is an error rather than an
      // override.
      if (result.indexOf(name)) {
        bad("'" + printable(name) + "' has a rule already");
        break;
      }
      line.rule = result.rules_.size();
      result.index_.emplace(foldedKey(name), result.rules_.size());
      result.rules_.push_back({std::string(name), *profile});
    }
    result.lines_.push_back(std::move(line));
  }
  return result;
}

AppProfileRules AppProfileRules::load(const std::filesystem::path& file) {
  auto lock = ini::lock();
  const FileBytes read = readBytes(file);
  lock.unlock();
  if (!read.problem.empty()) {
    AppProfileRules result;
    result.problem_ = read.problem + kOff;
    trace("rules: %s", result.problem_.c_str());
    return result;
  }
  AppProfileRules rules = parse(read.bytes, file);
  trace("rules: %zu rule(s) read from %s", rules.rules().size(), file.c_str());
  return rules;
}

std::optional<int> AppProfileRules::match(const WindowClass& window) const {
  if (const AppProfileRule* rule = matchingRule(window)) return rule->profile;
  return std::nullopt;
}

const AppProfileRule* AppProfileRules::matchingRule(const WindowClass& window) const {
  if (malformed()) return nullptr;
  // The first rule in file order naming the instance or the class.
  std::optional<std::size_t> first;
  for (const std::string* name : {&window.instance, &window.className}) {
    if (name->empty()) continue;
    const std::optional<std::size_t> i = indexOf(*name);
    // The lower position wins, not the instance: with rules x=2 and y=3, an instance y of class x
    // gets profile 2.
    if (i && (!first || *i < *first)) first = i;
  }
  return first ? &rules_[*first] : nullptr;
}

std::optional<std::size_t> AppProfileRules::indexOf(std::string_view program) const {
  const auto it = index_.find(foldedKey(program));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

std::optional<int> AppProfileRules::find(std::string_view program) const {
  if (const auto i = indexOf(program)) return rules_[*i].profile;
  return std::nullopt;
}

std::string AppProfileRules::defaultEol() const {
  // The first ending found stands for the whole file, so lines added to a CRLF file end in CRLF.
  for (const Line& line : lines_)
    if (!line.eol.empty()) return line.eol;
  return "\n";
}

// Needs a program that passes programNameProblem and a profile from 1 to 5, since parse refuses
// the whole file over one bad line.
void AppProfileRules::set(std::string_view program, int profile) {
  const std::string text = std::string(program) + "=" + std::to_string(profile);
  if (const auto i = indexOf(program)) {
    // The new spelling replaces the old one. index_ needs no change, as both fold to the same key
    // and the position stays.
    rules_[*i] = {std::string(program), profile};
    for (Line& line : lines_)
      if (line.rule == *i) line.raw = text;
    return;
  }
  const std::string eol = defaultEol();
  // After the last line that is not blank, as INI keys are appended.
  std::size_t at = lines_.size();
  while (at > 0 && trim(lines_[at - 1].raw).empty()) --at;
  // Without this the new text would run on in the same line: 'a=1' and 'b=2' would become
  // 'a=1b=2'.
  if (at > 0 && lines_[at - 1].eol.empty()) lines_[at - 1].eol = eol;
  std::vector<Line> added;
  // Rules that already stand without a heading get none, since parse accepts them that way.
  if (!hasSection_ && rules_.empty()) {
    added.push_back({"[" + std::string(kSection) + "]", eol, std::nullopt});
    hasSection_ = true;
  }
  added.push_back({text, eol, rules_.size()});
  index_.emplace(foldedKey(program), rules_.size());
  rules_.push_back({std::string(program), profile});
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
}

bool AppProfileRules::remove(std::string_view program) {
  const auto i = indexOf(program);
  if (!i) return false;
  rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(*i));
  // Each rule behind the removed one moves down by one, so the index is built anew and the loop
  // below lowers the lines' positions to match: after removing rule 0, a line with rule 2 holds 1.
  index_.clear();
  for (std::size_t k = 0; k < rules_.size(); ++k) index_.emplace(foldedKey(rules_[k].program), k);
  for (auto it = lines_.begin(); it != lines_.end();) {
    if (it->rule == *i) {
      it = lines_.erase(it);
      continue;
    }
    if (it->rule && *it->rule > *i) it->rule = *it->rule - 1;
    ++it;
  }
  return true;
}

std::string AppProfileRules::serialize() const {
  std::string out = bom_ ? std::string(kUtf8Bom) : std::string();
  for (const Line& line : lines_) out += line.raw + line.eol;
  return out;
}

std::filesystem::path appProfilesPath(const std::filesystem::path& folder) {
  return folder / kAppProfilesFileName;
}

namespace {

template <typename Change>
AppProfilesChange changeRules(const std::filesystem::path& file, Change change) {
  AppProfilesChange result;
  // Held until the return, so that another change under the same lock cannot come between the read
  // and the write and be lost.
  const auto lock = ini::lockFile(file);
  AppProfileRules rules = AppProfileRules::load(file);
  // Writing now would drop the bad line and everything after it, because parse stopped there.
  if (rules.malformed()) {
    result.file = Result::failure(rules.problem(), file);
    return result;
  }
  result.found = change(rules);
  if (!result.found) return result;
  const std::string bytes = rules.serialize();
  // A file past the limit would be refused at the next read, turning every
  // rule off.
  if (bytes.size() > kMaxRulesFileBytes) {
    result.file = Result::failure(quoted(file) + " would grow past the " +
                                      std::to_string(kMaxRulesFileBytes / 1024) +
                                      " KiB a rules file may hold; remove rules first",
                                  file);
    return result;
  }
  result.file = ini::replaceFileAtomically(file, bytes);
  trace("rules: %s written%s", file.c_str(), result.file ? "" : " failed");
  return result;
}

}  // namespace

AppProfilesChange setAppProfile(const std::filesystem::path& file, std::string_view program,
                                int profile) {
  return changeRules(file, [&](AppProfileRules& rules) {
    rules.set(program, profile);
    return true;
  });
}

AppProfilesChange removeAppProfile(const std::filesystem::path& file, std::string_view program) {
  return changeRules(file, [&](AppProfileRules& rules) { return rules.remove(program); });
}

FileStamp FileStamp::of(const std::filesystem::path& file) {
  FileStamp stamp;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.seconds = st.st_mtim.tv_sec;
  stamp.nanoseconds = st.st_mtim.tv_nsec;
  stamp.size = st.st_size;
  // Can tell a replaced file from the old one even when size and time are equal.
  stamp.inode = static_cast<long long>(st.st_ino);
  return stamp;
}

const AppProfileRules& AppProfilesCache::rules(bool* reloaded) {
  // Taken before the load. If the file changes in between, the stored stamp is the older one and
  // the next call reads again; the other order could keep old rules under a new stamp.
  const FileStamp now = FileStamp::of(file_);
  const bool read = !stamp_ || !(*stamp_ == now);
  if (read) {
    rules_ = AppProfileRules::load(file_);
    stamp_ = now;
  }
  if (reloaded) *reloaded = read;
  return rules_;
}

}  // namespace qk5
