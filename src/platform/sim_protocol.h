// Wire protocol between the programs and qk5mouse-sim over its Unix stream
// socket. Every message is one frame: a 4-byte little-endian length of what
// follows, one type byte, then the payload. Multi-byte numbers are
// little-endian; a string or byte block is a 2-byte length and its bytes.
//
// A connection starts with kHello naming its role. A program connection sends
// requests (list, open, feature) and gets exactly one reply per request, in
// order; between replies the simulator may send input reports and device
// events at any time. A control connection sends one kControl frame with the
// command's words and gets one kControlReply (exit code and text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qk5::sim {

inline constexpr uint8_t kProtocolVersion = 1;
inline constexpr std::size_t kMaxFrame = 1 << 20;

enum class Role : uint8_t { Program = 1, Control = 2 };

enum class MsgType : uint8_t {
  // program or control -> simulator
  Hello = 0x01,    // u8 role, u8 version
  List = 0x10,     // (empty)
  Open = 0x11,     // u8 interface, u8 mode (OpenMode)
  Feature = 0x12,  // u8 interface, bytes of the report (id first)
  Control = 0x20,  // words separated by '\0'
  // simulator -> program or control
  ListReply = 0x90,     // u8 count, then per interface: u8 id, u16 vendor, u16 product,
                        // string path, block descriptor
  Status = 0x91,        // u8 status (0 = done, otherwise an errno value)
  Input = 0xA0,         // u8 interface, bytes of the report (id first)
  DeviceEvent = 0xA1,   // u8 event (DeviceEventKind), string path
  ControlReply = 0xB0,  // u8 exit code, text
};

enum class OpenMode : uint8_t { Read = 1, Write = 2 };
enum class DeviceEventKind : uint8_t { Arrival = 1, Removal = 2 };

struct Frame {
  MsgType type{};
  std::vector<uint8_t> payload;
};

// Builds a payload field by field.
class Writer {
 public:
  Writer& u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Writer& u16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Writer& raw(const void* data, std::size_t n) {
    auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
    return *this;
  }
  Writer& block(const void* data, std::size_t n) {
    u16(static_cast<uint16_t>(n));
    return raw(data, n);
  }
  Writer& str(std::string_view s) { return block(s.data(), s.size()); }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads a payload field by field; any read past the end sets failed().
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : p_(bytes.data()), end_(p_ + bytes.size()) {}
  uint8_t u8() {
    if (end_ - p_ < 1) return fail();
    return *p_++;
  }
  uint16_t u16() {
    if (end_ - p_ < 2) return fail();
    uint16_t v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
    p_ += 2;
    return v;
  }
  std::vector<uint8_t> block() {
    std::size_t n = u16();
    if (failed_ || static_cast<std::size_t>(end_ - p_) < n) return fail(), std::vector<uint8_t>{};
    std::vector<uint8_t> v(p_, p_ + n);
    p_ += n;
    return v;
  }
  std::string str() {
    auto b = block();
    return std::string(b.begin(), b.end());
  }
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> v(p_, end_);
    p_ = end_;
    return v;
  }
  bool failed() const { return failed_; }

 private:
  uint8_t fail() {
    failed_ = true;
    p_ = end_;
    return 0;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool failed_ = false;
};

// The bytes of one frame, ready to write.
std::vector<uint8_t> encodeFrame(MsgType type, const std::vector<uint8_t>& payload);

// Incremental decoder for a byte stream: feed what arrived, take whole frames.
class FrameDecoder {
 public:
  void feed(const uint8_t* data, std::size_t n) { buffer_.insert(buffer_.end(), data, data + n); }
  // The next whole frame, if one is there. A frame announcing more than
  // kMaxFrame bytes, or none at all, marks the stream broken.
  std::optional<Frame> next();
  bool broken() const { return broken_; }

 private:
  std::vector<uint8_t> buffer_;
  bool broken_ = false;
};

// Blocking helpers on a stream socket. writeAll retries short writes and
// EINTR and never raises SIGPIPE; readFrame returns nothing on EOF or error.
bool writeAll(int fd, const std::vector<uint8_t>& bytes);
bool sendFrame(int fd, MsgType type, const std::vector<uint8_t>& payload);
std::optional<Frame> readFrame(int fd);

// Connects to the simulator's socket; -1 on failure (errno set).
int connectSocket(const std::string& path);

}  // namespace qk5::sim
