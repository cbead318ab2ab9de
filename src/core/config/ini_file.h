// The one INI engine of the program. Every read and write of config.ini, the
// macro files, profile exports and the skin layout files goes through here.
//
// Reading follows the Windows private-profile rules the files were written
// for: a missing file, section or key reads as empty; section and key names
// compare without regard to ASCII case; the first matching section and, in it,
// the first matching key win; blanks around keys and values are dropped; a
// value in matching quotes loses them; a buffer of N characters keeps at most
// N - 1 UTF-16 code units.
//
// Writing creates file, section and key as needed, replaces the first matching
// key in place, appends a missing key after the last non-blank line of its
// section and a missing section at the end, and keeps every other line byte for
// byte, in the file's own encoding and line endings. The file is replaced
// atomically (temporary file, fsync, rename), keeping its permissions.
//
// Only regular files are read: a folder, named pipe, device or socket in the
// place of a file is reported for what it is, and never opened in a way that
// could block. Files above kMaxIniFileBytes are refused: no settings file of
// the program comes near that size, and reading one would take the memory of
// several copies.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace qk5 {

namespace ini {
class PreparedReplace;
}

inline constexpr std::size_t kMaxIniFileBytes = 4u << 20;  // 4 MB

// What loading a file found.
enum class FileState {
  Missing,     // nothing at the path (also a symbolic link to nothing)
  Read,        // a regular file, read
  NotRegular,  // a folder, named pipe, device, socket or symbolic-link loop
  TooLarge,    // a regular file above kMaxIniFileBytes
  Unreadable,  // a regular file that could not be opened or read
};

enum class TextEncoding {
  Utf8,          // no byte-order mark (also plain ASCII and new files)
  Utf8Bom,       // EF BB BF
  Utf16Le,       // FF FE
  Utf16LeNoBom,  // UTF-16LE recognised by its zero high bytes
  Gb18030,       // anything else: the Chinese Windows code page
};

class IniDocument {
 public:
  IniDocument() = default;

  // A missing or unreadable file gives an empty document (exists() false).
  // A document of a path that exists but could not be read (state() other
  // than Missing or Read) refuses to be saved, so a write never replaces
  // content it could not see; problem() then says why.
  static IniDocument load(const std::filesystem::path& file);
  static IniDocument parse(std::string_view bytes);

  bool exists() const { return exists_; }
  FileState state() const { return state_; }
  // True when something is at the path but could not be read as a file.
  bool failed() const { return state_ != FileState::Missing && state_ != FileState::Read; }
  // For a failed load: "'<file>' <what is wrong>"; empty otherwise.
  const std::string& problem() const { return problem_; }
  TextEncoding encoding() const { return encoding_; }

  // The value of the first matching key of the first matching section, cut to
  // bufferChars - 1 UTF-16 code units; empty when absent.
  std::u16string get(std::u16string_view section, std::u16string_view key,
                     std::size_t bufferChars) const;
  // Whether the section is there (its header line), and whether it holds the
  // key (with any value, also an empty one).
  bool hasSection(std::u16string_view section) const;
  bool hasKey(std::u16string_view section, std::u16string_view key) const;

  // Why the content does not read as an INI file, as the end of a sentence
  // ("holds binary data, not text", "has no [section] line"); empty when it
  // does. Text is whatever decodes without control characters other than tab,
  // carriage return, line feed and form feed: every picture and archive format
  // holds some, no text file does (8-bit text of another code page still
  // counts as text). An empty document, or one of blank lines and comments
  // only, reads as an INI file that holds nothing yet.
  std::string shapeProblem() const;

  void set(std::u16string_view section, std::u16string_view key, std::u16string_view value);

  std::string serialize() const;
  // Atomic replace of `file`; fails when it could not be written (the old
  // file then stays as it was).
  Result save(const std::filesystem::path& file) const;
  // The first half of save: the new content in a temporary file beside
  // `file`, flushed to disk; `replace.commit()` then puts it in place.
  Result prepareSave(const std::filesystem::path& file, ini::PreparedReplace& replace) const;

 private:
  struct Line {
    std::string raw;  // the line's bytes in the file's encoding, without terminator
    std::string eol;  // its terminator bytes, empty for an unterminated last line
    enum Kind { Other, Section, Key } kind = Other;
    std::u16string name;   // section or key name, trimmed
    std::u16string value;  // key value, trimmed, quotes dropped
  };

  void addLine(std::string raw, std::string eol);
  std::string encode(std::u16string_view text) const;
  std::string defaultEol() const;
  void terminate(Line& line) const;
  std::ptrdiff_t findSection(std::u16string_view section) const;

  std::vector<Line> lines_;
  TextEncoding encoding_ = TextEncoding::Utf8;
  bool exists_ = false;
  FileState state_ = FileState::Missing;
  std::string problem_;
};

namespace ini {

// The process-wide lock around every INI file access. Recursive, so a caller
// can hold it across a load-modify-save and still call the helpers below.
std::unique_lock<std::recursive_mutex> lock();

// The lock around one read-modify-write of a file, against the threads of
// this process and against other processes (the window and qk5ctl) alike:
// the process-wide lock above, then an exclusive flock() on the hidden lock
// file beside the file. Without it two processes that both load, change and
// replace the same file lose the change of the one that renames first.
//
// The lock file stays when the guard ends: a locker that deleted it could
// leave another process holding a lock on a name nobody else opens. It is
// opened read-only (enough for flock) and created with mode 0644, whatever
// the umask, so every user who may write the folder can open it; root gives
// a lock file it creates, or finds, in a folder of another user to that
// user. A lock file this process cannot open (left mode 0600 by root, or
// by another user with an older version) is replaced by a fresh one under a
// flock of the folder, so two processes never replace it both; when it
// cannot be replaced either (a folder with the sticky bit), status() says
// so and, while the guard lives, every replace of the file fails with that
// reason rather than going ahead without the lock.
//
// When there is no room for a lock file (missing or read-only folder) the
// guard holds the process-wide lock only, and the write that follows fails
// on its own.
//
// Nesting is allowed: a thread holding a guard for a file may lock it again
// (also through another spelling of its path) and the flock is taken once.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // True while the guard holds the process-wide lock.
  bool ownsLock() const { return mutex_.owns_lock(); }
  // True while other processes are kept out too (the flock is held).
  bool excludesOtherProcesses() const { return fd_ >= 0; }
  // Ok, or why writes do not go ahead under this guard: the lock file is
  // there but can be neither opened nor replaced. Names the lock file, the
  // reason and what to do.
  const Result& status() const { return status_; }

 private:
  friend FileLock lockFile(const std::filesystem::path& file);
  void release();

  std::unique_lock<std::recursive_mutex> mutex_;
  int fd_ = -1;  // the shared descriptor of the held flock, -1 when none
  Result status_;
};

// `<folder>/.<name>.lock` for `file`; a symbolic link is followed first, so the
// lock sits beside the file a write actually replaces.
std::filesystem::path lockFilePath(const std::filesystem::path& file);

// Takes the process-wide lock, then the flock on lockFilePath(file). Never
// blocks on anything but another holder of the lock: see FileLock for a lock
// file that cannot be opened.
FileLock lockFile(const std::filesystem::path& file);

std::u16string readString(const std::filesystem::path& file, std::u16string_view section,
                          std::u16string_view key, std::size_t bufferChars);
// Loads `file`, sets the key and replaces the file, all under lockFile(file).
Result writeString(const std::filesystem::path& file, std::u16string_view section,
                   std::u16string_view key, std::u16string_view value);

// True for a regular file, and for a file that reads through (below).
bool fileExists(const std::filesystem::path& file);

// A folder whose missing files are read from other folders: an installed
// program's user folder, where config.ini and the macro files read as the
// shipped ones until the user's first change writes the user's own copy
// (IniDocument::load reads the shipped file; save() writes the user's path).
// Only the listed names read through, and only a file that is missing: one
// that is there but unreadable is reported as it is.
struct ReadThrough {
  std::filesystem::path folder;
  std::vector<std::string> names;
  std::vector<std::filesystem::path> from;  // searched in order
};
// The file that `file` reads as: the first from/<name> that is a regular
// file, when `file` is one of folder's names and is missing; else nothing.
std::optional<std::filesystem::path> readThroughSource(const ReadThrough& rule,
                                                       const std::filesystem::path& file);
// The process's rule (resolveProgramFolder sets it); an empty folder turns it
// off.
void setReadThrough(ReadThrough rule);
// readThroughSource of the process's rule.
std::optional<std::filesystem::path> currentReadThroughSource(const std::filesystem::path& file);
// Makes the rule's folder (mode 0700) when `file` is in it and it is missing:
// the user's folder appears with the first write into it. lockFile and every
// replace call it.
void makeReadThroughFolder(const std::filesystem::path& file);

// What is at `file` when it is not a readable regular file, as the end of a
// sentence ("is a folder, not a file", "does not exist", "is a symbolic link
// loop", ...); empty for a regular file. Never opens the path.
std::string describeNonFile(const std::filesystem::path& file);

// Atomically replaces `file` with `bytes`: temporary file in the same folder,
// flushed to disk, renamed over the old one.
//
// The new file keeps the old one's mode and, when root writes, its owner and
// group; a file root creates in a folder that belongs to another user is
// given to that user, so one `sudo` run does not leave files the user can no
// longer replace. A symbolic link is written through to the file it names
// (also one that names a file not there yet); the link stays. A file without
// write permission is left as it was, also for root, who could otherwise
// write it.
//
// Temporary files are named ".<name>.tmp-<pid>-<n>" after the writer's
// process. A writer killed between creating and renaming its temporary file
// leaves it behind; every replace first removes the temporary files of the
// same file whose writer no longer runs (its pid is gone, or belongs to a
// process started after the file was last written).
Result replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// A replacement written but not yet in place: the two halves of
// replaceFileAtomically, so that a command that changes two files can write
// both temporary files first and put them in place only when both were
// written. A replacement not committed removes its temporary file.
class PreparedReplace {
 public:
  PreparedReplace() = default;
  PreparedReplace(PreparedReplace&& other) noexcept;
  PreparedReplace& operator=(PreparedReplace&& other) noexcept;
  PreparedReplace(const PreparedReplace&) = delete;
  PreparedReplace& operator=(const PreparedReplace&) = delete;
  ~PreparedReplace();

  // True between a successful prepare and commit.
  bool pending() const { return !temp_.empty(); }
  // Renames the temporary file over the file; fails (removing it) when the
  // rename does, and when nothing is pending.
  Result commit();

 private:
  friend Result prepareReplace(const std::filesystem::path& file, std::string_view bytes,
                               PreparedReplace& replace);
  void discard();

  std::filesystem::path file_;    // as the caller named it, for messages
  std::filesystem::path target_;  // the file replaced (a link followed)
  std::filesystem::path temp_;
  std::size_t bytes_ = 0;
};

// The first half of replaceFileAtomically: every check and the whole write,
// into a temporary file beside `file`. On failure nothing is left behind.
Result prepareReplace(const std::filesystem::path& file, std::string_view bytes,
                      PreparedReplace& replace);

// The temporary files of `file` left by writers that no longer run, removed;
// returns how many. replaceFileAtomically calls it.
int removeStaleTemporaryFiles(const std::filesystem::path& file);

// Tests replace how files are opened for reading (to make an open fail the
// way a permission problem or an I/O error does, also when running as root).
// nullptr restores ::open.
using OpenFunction = int (*)(const char* path, int flags);
void setOpenFunctionForTesting(OpenFunction open);

}  // namespace ini
}  // namespace qk5
