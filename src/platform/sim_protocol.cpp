/*
 * Turns messages into length-prefixed frames and back over a stream socket, in two ways. A
 * blocking caller uses sendFrame and readFrame on a descriptor from connectSocket; a caller that
 * receives bytes in pieces feeds FrameDecoder and calls next until it returns nothing. Both
 * readers reject a length of zero or above kMaxFrame before they use it.
 */
#include "platform/sim_protocol.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace qk5::sim {

namespace {
constexpr std::size_t kLengthBytes = 4;

uint32_t readLength(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

std::vector<uint8_t> encodeFrame(MsgType type, const std::vector<uint8_t>& payload) {
  // The length counts the type byte as well: a 3-byte payload gives 4, sent as 04 00 00 00.
  const uint32_t length = static_cast<uint32_t>(payload.size() + 1);
  std::vector<uint8_t> out;
  out.reserve(kLengthBytes + length);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
  out.push_back(static_cast<uint8_t>(type));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::optional<Frame> FrameDecoder::next() {
  if (broken_ || buffer_.size() < kLengthBytes) return std::nullopt;
  const uint32_t length = readLength(buffer_.data());
  if (length == 0 || length > kMaxFrame) {
    // The stream has no marker by which to find the next frame, so after a bad length the decoder
    // stays broken and returns nothing from then on.
    broken_ = true;
    return std::nullopt;
  }
  // An incomplete frame stays in the buffer untouched, so a later feed can finish it.
  if (buffer_.size() < kLengthBytes + length) return std::nullopt;
  Frame f;
  f.type = static_cast<MsgType>(buffer_[kLengthBytes]);
  f.payload.assign(buffer_.begin() + kLengthBytes + 1, buffer_.begin() + kLengthBytes + length);
  buffer_.erase(buffer_.begin(), buffer_.begin() + kLengthBytes + length);
  return f;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool sendFrame(int fd, MsgType type, const std::vector<uint8_t>& payload) {
  return writeAll(fd, encodeFrame(type, payload));
}

namespace {
bool readExactly(int fd, uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}
}  // namespace

std::optional<Frame> readFrame(int fd) {
  uint8_t head[kLengthBytes + 1];
  if (!readExactly(fd, head, sizeof head)) return std::nullopt;
  const uint32_t length = readLength(head);
  if (length == 0 || length > kMaxFrame) return std::nullopt;
  Frame f;
  f.type = static_cast<MsgType>(head[kLengthBytes]);
  // Cannot wrap below zero, since length was checked to be at least 1.
  f.payload.resize(length - 1);
  if (!f.payload.empty() && !readExactly(fd, f.payload.data(), f.payload.size()))
    return std::nullopt;
  return f;
}

int connectSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An equal size is refused too, which leaves room for the closing NUL that the zeroed addr
  // provides.
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    // close may change errno, and callers look there for why the connect failed.
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace qk5::sim
