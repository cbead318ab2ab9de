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
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qk5 {

enum class TextEncoding {
  Utf8,         // no byte-order mark (also plain ASCII and new files)
  Utf8Bom,      // EF BB BF
  Utf16Le,      // FF FE
  Utf16LeNoBom, // UTF-16LE recognised by its zero high bytes
  Gb18030,      // anything else: the Chinese Windows code page
};

class IniDocument {
 public:
  IniDocument() = default;

  // A missing or unreadable file gives an empty document (exists() false).
  // A document of a file that exists but could not be read refuses to be
  // saved, so a write never replaces content it could not see.
  static IniDocument load(const std::filesystem::path& file);
  static IniDocument parse(std::string_view bytes);

  bool exists() const { return exists_; }
  TextEncoding encoding() const { return encoding_; }

  // The value of the first matching key of the first matching section, cut to
  // bufferChars - 1 UTF-16 code units; empty when absent.
  std::u16string get(std::u16string_view section, std::u16string_view key,
                     std::size_t bufferChars) const;

  void set(std::u16string_view section, std::u16string_view key, std::u16string_view value);

  std::string serialize() const;
  // Atomic replace of `file`; false when it could not be written (the old
  // file then stays as it was).
  bool save(const std::filesystem::path& file) const;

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
  bool unreadable_ = false;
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
// leave another process holding a lock on a name nobody else opens. When the
// lock file cannot be opened (missing or read-only folder) the guard holds the
// process-wide lock only, and the write that follows fails on its own.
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

 private:
  friend FileLock lockFile(const std::filesystem::path& file);
  void release();

  std::unique_lock<std::recursive_mutex> mutex_;
  int fd_ = -1;  // the shared descriptor of the held flock, -1 when none
};

// `<folder>/.<name>.lock` for `file`; a symbolic link is followed first, so the
// lock sits beside the file a write actually replaces.
std::filesystem::path lockFilePath(const std::filesystem::path& file);

// Takes the process-wide lock, then the flock on lockFilePath(file). Never
// fails: see FileLock for a lock file that cannot be opened.
FileLock lockFile(const std::filesystem::path& file);

std::u16string readString(const std::filesystem::path& file, std::u16string_view section,
                          std::u16string_view key, std::size_t bufferChars);
// Loads `file`, sets the key and replaces the file, all under lockFile(file).
bool writeString(const std::filesystem::path& file, std::u16string_view section,
                 std::u16string_view key, std::u16string_view value);

bool fileExists(const std::filesystem::path& file);

// Atomically replaces `file` with `bytes`: temporary file in the same folder,
// flushed to disk, renamed over the old one, keeping the old one's mode.
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace ini
}  // namespace qk5
