#include "core/config/ini_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>

#include "core/base/text.h"
#include "core/base/trace.h"

namespace qk5 {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

bool isUtf16(TextEncoding e) {
  return e == TextEncoding::Utf16Le || e == TextEncoding::Utf16LeNoBom;
}

// UTF-16LE without a byte-order mark: an INI file is mostly ASCII, so most
// high bytes (odd offsets) are zero, which never happens in 8-bit text.
bool looksLikeUtf16WithoutBom(std::string_view bytes) {
  const std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 512);
  if (pairs == 0) return false;
  std::size_t zeroHigh = 0;
  std::size_t zeroLow = 0;
  for (std::size_t k = 0; k < pairs; ++k) {
    if (bytes[2 * k + 1] == '\0') ++zeroHigh;
    if (bytes[2 * k] == '\0') ++zeroLow;
  }
  return zeroHigh * 10 >= pairs * 6 && zeroLow * 4 < zeroHigh;
}

std::u16string decodeLine(std::string_view raw, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
    case TextEncoding::Utf8Bom:
      return utf8ToUtf16(raw);
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16LeNoBom: {
      std::u16string out(raw.size() / 2, u'\0');
      for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * k]) |
                                       static_cast<unsigned char>(raw[2 * k + 1]) << 8);
      return out;
    }
    case TextEncoding::Gb18030:
      return gb18030ToUtf16(raw);
  }
  return {};
}

std::u16string unquote(std::u16string_view value) {
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == u'"' || value.front() == u'\''))
    value = value.substr(1, value.size() - 2);
  return std::u16string(value);
}

}  // namespace

IniDocument IniDocument::parse(std::string_view bytes) {
  IniDocument doc;
  doc.exists_ = true;
  doc.state_ = FileState::Read;
  std::size_t start = 0;
  if (bytes.substr(0, 2) == kUtf16LeBom) {
    doc.encoding_ = TextEncoding::Utf16Le;
    start = 2;
  } else if (bytes.substr(0, 3) == kUtf8Bom) {
    doc.encoding_ = TextEncoding::Utf8Bom;
    start = 3;
  } else if (looksLikeUtf16WithoutBom(bytes)) {
    doc.encoding_ = TextEncoding::Utf16LeNoBom;
  } else if (isValidUtf8(bytes)) {
    doc.encoding_ = TextEncoding::Utf8;
  } else {
    doc.encoding_ = TextEncoding::Gb18030;
  }

  if (isUtf16(doc.encoding_)) {
    // Lines end at the code unit U+000A; an odd trailing byte stays in the last line.
    std::size_t lineStart = start;
    std::size_t k = start;
    for (; k + 1 < bytes.size(); k += 2) {
      if (bytes[k] == '\n' && bytes[k + 1] == '\0') {
        std::size_t end = k;
        if (end >= lineStart + 2 && bytes[end - 2] == '\r' && bytes[end - 1] == '\0') end -= 2;
        doc.addLine(std::string(bytes.substr(lineStart, end - lineStart)),
                    std::string(bytes.substr(end, k + 2 - end)));
        lineStart = k + 2;
      }
    }
    if (lineStart < bytes.size()) doc.addLine(std::string(bytes.substr(lineStart)), {});
  } else {
    std::size_t lineStart = start;
    while (lineStart < bytes.size()) {
      const std::size_t nl = bytes.find('\n', lineStart);
      if (nl == std::string_view::npos) {
        doc.addLine(std::string(bytes.substr(lineStart)), {});
        break;
      }
      std::size_t end = nl;
      if (end > lineStart && bytes[end - 1] == '\r') --end;
      doc.addLine(std::string(bytes.substr(lineStart, end - lineStart)),
                  std::string(bytes.substr(end, nl + 1 - end)));
      lineStart = nl + 1;
    }
  }
  return doc;
}

namespace {

std::atomic<ini::OpenFunction> openForReading{nullptr};

int openFile(const char* path, int flags) {
  const ini::OpenFunction open = openForReading.load();
  return open != nullptr ? open(path, flags) : ::open(path, flags);
}

std::string quoted(const std::filesystem::path& file) {
  return "'" + file.string() + "'";
}

// What a file type other than a regular file is, as the end of a sentence.
std::string describeMode(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a named pipe (FIFO), not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  if (S_ISREG(mode)) return {};
  return "is not a regular file";
}

// "0600": a file's permission bits as ls and chmod spell them.
std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string megabytes(std::size_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

}  // namespace

// The path is opened without blocking (a named pipe with no writer would
// otherwise hold the open, and the INI lock with it, for ever) and examined
// through the descriptor, so what is read is what was examined.
IniDocument IniDocument::load(const std::filesystem::path& file) {
  IniDocument doc;
  const auto fail = [&](FileState state, std::string what) {
    trace("ini: %s %s", file.c_str(), what.c_str());
    doc.state_ = state;
    doc.problem_ = quoted(file) + " " + what;
    return doc;
  };
  const int fd = openFile(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      // A user file not written yet reads as the shipped one; save() then
      // writes the user's own copy.
      if (const auto source = ini::currentReadThroughSource(file)) {
        trace("ini: %s missing, reading %s", file.c_str(), source->c_str());
        return load(*source);
      }
      trace("ini: %s missing", file.c_str());
      return doc;
    }
    if (error == ELOOP || error == ENXIO || error == EISDIR) {
      std::string what = ini::describeNonFile(file);
      if (what.empty()) what = std::string("cannot be opened: ") + std::strerror(error);
      return fail(FileState::NotRegular, what);
    }
    return fail(FileState::Unreadable, std::string("cannot be read: ") + std::strerror(error));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(FileState::Unreadable, std::string("cannot be read: ") + std::strerror(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(FileState::NotRegular, describeMode(st.st_mode));
  }
  const auto tooLarge = [&](std::size_t size) {
    return fail(FileState::TooLarge, "is too large (" + megabytes(size) +
                                         "; a settings file has at most " +
                                         megabytes(kMaxIniFileBytes) + ")");
  };
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxIniFileBytes) {
    ::close(fd);
    return tooLarge(static_cast<std::size_t>(st.st_size));
  }
  // At most one byte more than the limit: a file that grew meanwhile is
  // refused rather than read without end.
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > kMaxIniFileBytes) break;
      bytes.resize(std::min(kMaxIniFileBytes + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(FileState::Unreadable, std::string("cannot be read: ") + std::strerror(error));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > kMaxIniFileBytes) return tooLarge(got);
  bytes.resize(got);
  trace("ini: read %s (%zu bytes)", file.c_str(), bytes.size());
  return parse(bytes);
}

void IniDocument::addLine(std::string raw, std::string eol) {
  Line line;
  line.raw = std::move(raw);
  line.eol = std::move(eol);
  const std::u16string text = decodeLine(line.raw, encoding_);
  const std::u16string_view t = trimBlanks(text);
  if (!t.empty() && t.front() == u'[') {
    line.kind = Line::Section;
    const std::size_t close = t.find(u']');
    line.name = std::u16string(trimBlanks(
        t.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1)));
  } else if (const std::size_t eq = t.find(u'='); eq != std::u16string_view::npos) {
    line.kind = Line::Key;
    line.name = std::u16string(trimBlanks(t.substr(0, eq)));
    line.value = unquote(trimBlanks(t.substr(eq + 1)));
  }
  lines_.push_back(std::move(line));
}

std::ptrdiff_t IniDocument::findSection(std::u16string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::Section && equalsIgnoreAsciiCase(lines_[i].name, section))
      return static_cast<std::ptrdiff_t>(i);
  return -1;
}

bool IniDocument::hasSection(std::u16string_view section) const {
  return findSection(section) >= 0;
}

bool IniDocument::hasKey(std::u16string_view section, std::u16string_view key) const {
  const std::ptrdiff_t s = findSection(section);
  if (s < 0) return false;
  for (std::size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i)
    if (lines_[i].kind == Line::Key && equalsIgnoreAsciiCase(lines_[i].name, key)) return true;
  return false;
}

std::u16string IniDocument::get(std::u16string_view section, std::u16string_view key,
                                std::size_t bufferChars) const {
  const std::ptrdiff_t s = findSection(section);
  if (s < 0 || bufferChars == 0) return {};
  for (std::size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i) {
    if (lines_[i].kind == Line::Key && equalsIgnoreAsciiCase(lines_[i].name, key)) {
      const std::u16string& v = lines_[i].value;
      return v.size() < bufferChars ? v : v.substr(0, bufferChars - 1);
    }
  }
  return {};
}

std::string IniDocument::shapeProblem() const {
  bool anySection = false;
  bool anyContent = false;
  for (const Line& line : lines_) {
    const std::u16string text = decodeLine(line.raw, encoding_);
    for (const char16_t c : text) {
      if (c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n' && c != u'\f')
        return "holds binary data, not text";
    }
    if (line.kind == Line::Section) anySection = true;
    const std::u16string_view t = trimBlanks(text);
    if (!t.empty() && t.front() != u';' && t.front() != u'#') anyContent = true;
  }
  if (anyContent && !anySection) return "has no [section] line";
  return {};
}

std::string IniDocument::encode(std::u16string_view text) const {
  switch (encoding_) {
    case TextEncoding::Utf8:
    case TextEncoding::Utf8Bom:
      return utf16ToUtf8(text);
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16LeNoBom: {
      std::string out(text.size() * 2, '\0');
      for (std::size_t k = 0; k < text.size(); ++k) {
        out[2 * k] = static_cast<char>(text[k] & 0xFF);
        out[2 * k + 1] = static_cast<char>(text[k] >> 8);
      }
      return out;
    }
    case TextEncoding::Gb18030:
      return utf16ToGb18030(text);
  }
  return {};
}

std::string IniDocument::defaultEol() const {
  for (const Line& line : lines_)
    if (!line.eol.empty()) return line.eol;
  return encode(u"\r\n");
}

// Gives an unterminated last line its line end before a line is added after
// it; a cut UTF-16 file also gets its last code unit completed.
void IniDocument::terminate(Line& line) const {
  if (!line.eol.empty()) return;
  if (isUtf16(encoding_) && line.raw.size() % 2 != 0) line.raw += '\0';
  line.eol = defaultEol();
}

void IniDocument::set(std::u16string_view section, std::u16string_view key,
                      std::u16string_view value) {
  exists_ = true;
  std::u16string keyLine(key);
  const std::ptrdiff_t s = findSection(section);
  if (s < 0) {
    if (!lines_.empty()) terminate(lines_.back());
    const std::string eol = defaultEol();
    addLine(encode(u"[" + std::u16string(section) + u"]"), eol);
    addLine(encode(keyLine + u"=" + std::u16string(value)), eol);
    return;
  }
  std::size_t lastNonBlank = s;
  std::size_t i = s + 1;
  for (; i < lines_.size() && lines_[i].kind != Line::Section; ++i) {
    Line& line = lines_[i];
    if (line.kind == Line::Key && equalsIgnoreAsciiCase(line.name, key)) {
      // Keep the key as the file spells it; only the value changes.
      const std::u16string text = line.name + u"=" + std::u16string(value);
      line.raw = encode(text);
      line.value = unquote(trimBlanks(value));
      return;
    }
    if (!trimBlanks(decodeLine(line.raw, encoding_)).empty()) lastNonBlank = i;
  }
  terminate(lines_[lastNonBlank]);
  Line fresh;
  fresh.raw = encode(keyLine + u"=" + std::u16string(value));
  fresh.eol = defaultEol();
  fresh.kind = Line::Key;
  fresh.name = std::u16string(trimBlanks(keyLine));
  fresh.value = unquote(trimBlanks(value));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastNonBlank) + 1, std::move(fresh));
}

std::string IniDocument::serialize() const {
  std::string out;
  if (encoding_ == TextEncoding::Utf16Le) out += kUtf16LeBom;
  if (encoding_ == TextEncoding::Utf8Bom) out += kUtf8Bom;
  for (const Line& line : lines_) {
    out += line.raw;
    out += line.eol;
  }
  return out;
}

Result IniDocument::save(const std::filesystem::path& file) const {
  if (failed()) {
    trace("ini: %s was not readable, not written", file.c_str());
    return Result::failure(problem_ + "; it was not changed");
  }
  return ini::replaceFileAtomically(file, serialize());
}

Result IniDocument::prepareSave(const std::filesystem::path& file,
                                ini::PreparedReplace& replace) const {
  if (failed()) {
    trace("ini: %s was not readable, not written", file.c_str());
    return Result::failure(problem_ + "; it was not changed");
  }
  return ini::prepareReplace(file, serialize(), replace);
}

namespace ini {

std::unique_lock<std::recursive_mutex> lock() {
  static std::recursive_mutex mutex;
  return std::unique_lock<std::recursive_mutex>(mutex);
}

namespace {

// Symbolic links followed before a write gives up on them (as the kernel's
// limit for one path lookup).
constexpr int kMaxLinkHops = 40;

// The file a write replaces: a symbolic link is written through to its
// target, also when that does not exist yet. A link loop stays as it is (the
// write then reports it).
std::filesystem::path writeTarget(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(file, ec)) return file;
  std::filesystem::path p = file;
  for (int hops = 0; hops < kMaxLinkHops && std::filesystem::is_symlink(p, ec); ++hops) {
    const std::filesystem::path next = std::filesystem::read_symlink(p, ec);
    if (ec) return file;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  if (std::filesystem::is_symlink(p, ec)) return file;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : resolved;
}

// The owner a file root creates in `dir` is given: the folder's, when that
// is not root. Nothing for other writers (only root can give files away) and
// for root's own folders.
std::optional<std::pair<uid_t, gid_t>> ownerForNewFile(const std::filesystem::path& dir) {
  if (::geteuid() != 0) return std::nullopt;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || st.st_uid == 0) return std::nullopt;
  return std::pair{st.st_uid, st.st_gid};
}

// The folder of `path`, "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

// The flocks this process holds, one per lock file, with the number of
// guards sharing each. Only touched under lock(): every guard holds it, so
// all guards alive at one time belong to one thread, and a nested guard for
// the same lock file must share the flock (a second open file description
// would wait for the first forever).
struct HeldFlock {
  dev_t device;
  ino_t inode;
  int fd;
  int guards;
};

std::vector<HeldFlock>& heldFlocks() {
  static std::vector<HeldFlock> held;
  return held;
}

// The lock files that guards alive now could not take and that writes must
// not go ahead without, with the reason. Only touched under lock().
std::vector<std::pair<std::filesystem::path, std::string>>& refusedLocks() {
  static std::vector<std::pair<std::filesystem::path, std::string>> refused;
  return refused;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept
    : mutex_(std::move(other.mutex_)),
      fd_(std::exchange(other.fd_, -1)),
      status_(std::exchange(other.status_, {})) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    mutex_ = std::move(other.mutex_);
    fd_ = std::exchange(other.fd_, -1);
    status_ = std::exchange(other.status_, {});
  }
  return *this;
}

FileLock::~FileLock() {
  release();
}

// The flock first, then the process-wide lock: another thread of this
// process must not get in while other processes are still kept out.
void FileLock::release() {
  if (fd_ >= 0) {
    auto& held = heldFlocks();
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (it->fd != fd_) continue;
      if (--it->guards == 0) {
        // Unlocked explicitly: a child forked meanwhile shares the open file
        // description until it execs, and close() alone would not free it.
        ::flock(it->fd, LOCK_UN);
        ::close(it->fd);
        held.erase(it);
      }
      break;
    }
    fd_ = -1;
  }
  if (!status_) {
    auto& refused = refusedLocks();
    for (auto it = refused.begin(); it != refused.end(); ++it) {
      if (it->second == status_.message()) {
        refused.erase(it);
        break;
      }
    }
    status_ = {};
  }
  if (mutex_.owns_lock()) mutex_.unlock();
}

std::filesystem::path lockFilePath(const std::filesystem::path& file) {
  const std::filesystem::path target = writeTarget(file);
  return target.parent_path() / ("." + target.filename().string() + ".lock");
}

namespace {

// A lock file holds nothing; every user who may write the folder must be able
// to open it, and a read-only descriptor (enough for flock) needs read
// permission.
constexpr mode_t kLockFileMode = 0644;
// Opens of the lock file before a locker gives up: each retry follows a lock
// file replaced by another process in between.
constexpr int kLockAttempts = 8;

int openReadOnly(const std::filesystem::path& path, int extraFlags = 0, mode_t mode = 0) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | extraFlags, mode);
}

// A lock file just made: readable by all whatever the umask, and given to the
// folder's owner when root made it in another user's folder.
void settleNewLockFile(int fd, const std::filesystem::path& dir) {
  ::fchmod(fd, kLockFileMode);
  if (const auto owner = ownerForNewFile(dir)) {
    if (::fchown(fd, owner->first, owner->second) != 0)
      trace("ini: cannot give the lock file in %s to its folder's owner: %s", dir.c_str(),
            std::strerror(errno));
  }
}

// Root mends a lock file it opened in another user's folder that the user
// cannot open (left by an older root run): same file, new owner and mode.
void mendOpenedLockFile(int fd, const std::filesystem::path& dir) {
  const auto owner = ownerForNewFile(dir);
  struct stat st {};
  if (!owner || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid == owner->first) return;
  if (::fchown(fd, owner->first, owner->second) == 0) ::fchmod(fd, kLockFileMode);
}

std::string ownerName(uid_t uid) {
  return uid == 0 ? "root" : "user " + std::to_string(uid);
}

// The lock file is there but this process may not open it. Replaces it with
// a fresh one, under a flock of the folder so that only one of several
// processes finding it so replaces it (the others then open the new one).
// Returns the descriptor of the lock file to use, or -1 with `problem` set
// when the folder can be written but the lock file cannot be replaced.
int replaceUnopenableLockFile(const std::filesystem::path& lockPath, std::string& problem) {
  const std::filesystem::path dir = folderOf(lockPath);
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return -1;
  int rc = 0;
  do {
    rc = ::flock(dirFd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  // Another process may have replaced it while this one waited.
  int fd = openReadOnly(lockPath);
  if (fd < 0 && errno == EACCES) {
    struct stat old {};
    const bool known = ::lstat(lockPath.c_str(), &old) == 0;
    const std::filesystem::path fresh =
        dir / (lockPath.filename().string() + ".new-" + std::to_string(::getpid()));
    ::unlink(fresh.c_str());
    fd = openReadOnly(fresh, O_CREAT | O_EXCL, kLockFileMode);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      settleNewLockFile(fd, dir);
      if (::rename(fresh.c_str(), lockPath.c_str()) != 0) {
        error = errno;
        ::unlink(fresh.c_str());
        ::close(fd);
        fd = -1;
      }
    }
    const std::string was = known ? " (it belongs to " + ownerName(old.st_uid) + ", mode " +
                                        octalMode(old.st_mode) + ")"
                                  : "";
    if (fd >= 0) {
      trace("ini: replaced lock file %s%s, which this user could not open", lockPath.c_str(),
            was.c_str());
    } else if (::access(dir.c_str(), W_OK) == 0) {
      // The folder takes new files, so a write would go ahead without the lock.
      problem = "cannot lock " + quoted(lockPath) + was + ": it cannot be opened (" +
                std::strerror(EACCES) + ") nor replaced (" + std::strerror(error) +
                "); remove it (sudo rm " + quoted(lockPath) + ") and try again";
      trace("ini: %s", problem.c_str());
    }
  }
  ::flock(dirFd, LOCK_UN);
  ::close(dirFd);
  return fd;
}

// Opens the lock file, creating it when missing and replacing it when it
// cannot be opened. -1 when there is none to lock (`problem` set when a
// write must not go ahead).
int openLockFile(const std::filesystem::path& lockPath, std::string& problem) {
  const std::filesystem::path dir = folderOf(lockPath);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    int fd = openReadOnly(lockPath);
    if (fd >= 0) {
      mendOpenedLockFile(fd, dir);
      return fd;
    }
    int error = errno;
    if (error == ENOENT) {
      fd = openReadOnly(lockPath, O_CREAT | O_EXCL, kLockFileMode);
      if (fd >= 0) {
        settleNewLockFile(fd, dir);
        return fd;
      }
      error = errno;
      if (error == EEXIST) continue;  // another process made it just now
    } else if (error == EACCES) {
      struct stat st {};
      if (::lstat(lockPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return replaceUnopenableLockFile(lockPath, problem);
    }
    trace("ini: cannot open lock file %s: %s; other processes are not kept out", lockPath.c_str(),
          std::strerror(error));
    return -1;
  }
  return -1;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FileLock lockFile(const std::filesystem::path& file) {
  FileLock guard;
  guard.mutex_ = lock();
  makeReadThroughFolder(file);
  const std::filesystem::path lockPath = lockFilePath(file);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    std::string problem;
    const int fd = openLockFile(lockPath, problem);
    if (fd < 0) {
      if (!problem.empty()) {
        guard.status_ = Result::failure(problem);
        refusedLocks().emplace_back(lockPath, problem);
      }
      return guard;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      trace("ini: cannot examine lock file %s: %s; other processes are not kept out",
            lockPath.c_str(), std::strerror(errno));
      ::close(fd);
      return guard;
    }
    for (HeldFlock& h : heldFlocks()) {
      if (h.device == st.st_dev && h.inode == st.st_ino) {
        ::close(fd);  // closing another description of the file leaves the flock alone
        ++h.guards;
        guard.fd_ = h.fd;
        return guard;
      }
    }
    int rc = 0;
    do {
      rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      trace("ini: cannot lock %s: %s; other processes are not kept out", lockPath.c_str(),
            std::strerror(errno));
      ::close(fd);
      return guard;
    }
    // A lock file replaced while this process waited is not the one the
    // others lock now: lock the new one.
    struct stat now {};
    if (::stat(lockPath.c_str(), &now) == 0 && sameFile(now, st)) {
      heldFlocks().push_back({st.st_dev, st.st_ino, fd, 1});
      guard.fd_ = fd;
      return guard;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  trace("ini: lock file %s kept changing; other processes are not kept out", lockPath.c_str());
  return guard;
}

std::u16string readString(const std::filesystem::path& file, std::u16string_view section,
                          std::u16string_view key, std::size_t bufferChars) {
  auto guard = lock();
  return IniDocument::load(file).get(section, key, bufferChars);
}

Result writeString(const std::filesystem::path& file, std::u16string_view section,
                   std::u16string_view key, std::u16string_view value) {
  const FileLock guard = lockFile(file);
  IniDocument doc = IniDocument::load(file);
  doc.set(section, key, value);
  return doc.save(file);
}

bool fileExists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) || currentReadThroughSource(file).has_value();
}

namespace {

std::mutex readThroughMutex;
ReadThrough readThroughRule;

}  // namespace

std::optional<std::filesystem::path> readThroughSource(const ReadThrough& rule,
                                                       const std::filesystem::path& file) {
  if (rule.folder.empty() ||
      file.parent_path().lexically_normal() != rule.folder.lexically_normal())
    return std::nullopt;
  const std::string name = file.filename().string();
  if (std::find(rule.names.begin(), rule.names.end(), name) == rule.names.end())
    return std::nullopt;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::nullopt;
  for (const std::filesystem::path& folder : rule.from) {
    const std::filesystem::path candidate = folder / name;
    if (candidate.lexically_normal() != file.lexically_normal() &&
        std::filesystem::is_regular_file(candidate, ec))
      return candidate;
  }
  return std::nullopt;
}

void setReadThrough(ReadThrough rule) {
  const std::lock_guard guard(readThroughMutex);
  readThroughRule = std::move(rule);
}

std::optional<std::filesystem::path> currentReadThroughSource(const std::filesystem::path& file) {
  const std::lock_guard guard(readThroughMutex);
  return readThroughSource(readThroughRule, file);
}

void makeReadThroughFolder(const std::filesystem::path& file) {
  std::filesystem::path folder;
  {
    const std::lock_guard guard(readThroughMutex);
    if (!readThroughRule.folder.empty() &&
        file.parent_path().lexically_normal() == readThroughRule.folder.lexically_normal())
      folder = readThroughRule.folder.lexically_normal();
  }
  if (folder.empty()) return;
  // Each missing folder from the top down, private to the user as the XDG
  // base directories ask; one that cannot be made leaves the write to fail
  // with its own reason.
  std::filesystem::path path;
  for (const std::filesystem::path& part : folder) {
    path /= part;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

std::string describeNonFile(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) return describeMode(st.st_mode);
  const int error = errno;
  if (error == ELOOP) return "is a symbolic link loop";
  if (error == ENOENT) {
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) {
      const auto target = std::filesystem::read_symlink(file, ec);
      return "is a symbolic link to " + quoted(target) + ", which does not exist";
    }
    return "does not exist";
  }
  if (error == ENOTDIR) return "does not exist (a part of its path is not a folder)";
  return std::string("cannot be reached: ") + std::strerror(error);
}

void setOpenFunctionForTesting(OpenFunction open) {
  openForReading = open;
}

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

// ".<name>.tmp-": the start of the names of the temporary files of `target`.
std::string temporaryPrefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + std::string(kTemporaryMark);
}

// The start of process `pid` in seconds since the epoch, from /proc; nothing
// when it cannot be told.
std::optional<long long> processStart(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name in parentheses may hold blanks: count fields after it.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  unsigned long long startTicks = 0;
  for (int k = 3; k <= 22 && fields >> field; ++k) {
    if (k == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
  }
  if (startTicks == 0) return std::nullopt;
  std::ifstream system("/proc/stat");
  long long bootTime = -1;
  for (std::string key; system >> key;) {
    if (key == "btime") {
      system >> bootTime;
      break;
    }
    system.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (bootTime < 0 || ticks <= 0) return std::nullopt;
  return bootTime + static_cast<long long>(startTicks / static_cast<unsigned long long>(ticks));
}

// Whether the writer `pid` of a temporary file last changed at `written`
// has ended. A pid that is in use again names a process started after the
// file was written (two seconds of slack for the coarse boot time).
bool writerEnded(pid_t pid, time_t written) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::optional<long long> start = processStart(pid);
  return start && *start > static_cast<long long>(written) + 2;
}

}  // namespace

int removeStaleTemporaryFiles(const std::filesystem::path& file) {
  const std::filesystem::path target = writeTarget(file);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = temporaryPrefix(target);
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // "<pid>-<n>"
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos ||
        rest.find_first_not_of("0123456789-") != std::string::npos)
      continue;
    const long long pid = std::strtoll(rest.substr(0, dash).c_str(), nullptr, 10);
    if (pid <= 0 || pid == ::getpid() || pid > std::numeric_limits<pid_t>::max()) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!writerEnded(static_cast<pid_t>(pid), st.st_mtime)) continue;
    if (::unlink(it->path().c_str()) == 0) {
      trace("ini: removed %s, left by a writer that ended", it->path().c_str());
      ++removed;
    }
  }
  return removed;
}

namespace {

Result writeFailure(const std::filesystem::path& file, const std::string& reason) {
  trace("ini: writing %s failed: %s", file.c_str(), reason.c_str());
  return Result::failure("cannot write " + quoted(file) + ": " + reason, file, reason);
}

// Whether this process may change `target` (described by `st`). Root passes
// every permission check, so for root a file without any write permission
// counts as read-only: the user made it so on purpose.
std::string notWritable(const std::filesystem::path& target, const struct stat& st) {
  if (::geteuid() == 0) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) return {};
    return "it is read-only (mode " + octalMode(st.st_mode) + ")";
  }
  if (::access(target.c_str(), W_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

PreparedReplace::PreparedReplace(PreparedReplace&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      bytes_(other.bytes_) {}

PreparedReplace& PreparedReplace::operator=(PreparedReplace&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::move(other.file_);
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, {});
    bytes_ = other.bytes_;
  }
  return *this;
}

PreparedReplace::~PreparedReplace() {
  discard();
}

void PreparedReplace::discard() {
  if (temp_.empty()) return;
  ::unlink(temp_.c_str());
  trace("ini: %s not replaced, temporary file removed", target_.c_str());
  temp_.clear();
}

Result PreparedReplace::commit() {
  if (temp_.empty()) return writeFailure(file_, "nothing was prepared");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    discard();
    return writeFailure(file_, std::strerror(error));
  }
  temp_.clear();
  const int dirFd = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  trace("ini: wrote %s (%zu bytes)", target_.c_str(), bytes_);
  return {};
}

Result prepareReplace(const std::filesystem::path& file, std::string_view bytes,
                      PreparedReplace& replace) {
  static std::atomic<unsigned> counter{0};
  replace = PreparedReplace();
  makeReadThroughFolder(file);
  const auto failure = [&](const std::string& reason) { return writeFailure(file, reason); };
  // Write through a symbolic link to the file it names, not over the link.
  const std::filesystem::path target = writeTarget(file);
  struct stat old {};
  bool existed = ::stat(target.c_str(), &old) == 0;
  if (!existed && errno != ENOENT) {
    const std::string what = describeNonFile(target);
    return failure("it " + (what.empty() ? std::string(std::strerror(errno)) : what));
  }
  if (existed && !S_ISREG(old.st_mode)) return failure("it " + describeMode(old.st_mode));
  if (existed) {
    if (const std::string why = notWritable(target, old); !why.empty()) return failure(why);
  }
  {
    // Under a guard that could not take the lock between processes the
    // write would go ahead unprotected: refuse it, with the guard's reason.
    const auto guard = lock();
    const std::filesystem::path lockPath = lockFilePath(target);
    for (const auto& [path, problem] : refusedLocks()) {
      std::error_code ec;
      if (path == lockPath || std::filesystem::equivalent(path, lockPath, ec))
        return failure(problem);
    }
  }
  const std::filesystem::path dir = folderOf(target);
  removeStaleTemporaryFiles(target);
  const std::filesystem::path temp = dir / (temporaryPrefix(target) + std::to_string(::getpid()) +
                                            "-" + std::to_string(counter.fetch_add(1)));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    return failure("cannot create a file in " + quoted(dir) + ": " + std::strerror(error));
  }
  int error = 0;
  // The owner first: a change of owner may clear mode bits.
  const auto owner =
      existed ? std::optional(std::pair{old.st_uid, old.st_gid}) : ownerForNewFile(dir);
  if (owner && ::fchown(fd, owner->first, owner->second) != 0) {
    // Only root may give a file away; a normal user's file is theirs already.
  }
  if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (error == 0 && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return failure(std::strerror(error));
  }
  replace.file_ = file;
  replace.target_ = target;
  replace.temp_ = temp;
  replace.bytes_ = bytes.size();
  return {};
}

Result replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  PreparedReplace replace;
  if (Result prepared = prepareReplace(file, bytes, replace); !prepared) return prepared;
  return replace.commit();
}

}  // namespace ini
}  // namespace qk5
