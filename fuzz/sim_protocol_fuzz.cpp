// The simulator's wire protocol on an arbitrary byte stream, in both
// directions. The simulator reads its clients through FrameDecoder, fed in
// whatever pieces the socket delivers; a program reads the simulator with
// readFrame on the socket. Both must cut the same frames from the same bytes.
// Every frame's payload is then read with the field layout its type has on
// either side, and whatever reads cleanly must write back to the same bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/sim_protocol.h"

namespace {

using qk5::sim::Frame;
using qk5::sim::MsgType;
using qk5::sim::Reader;
using qk5::sim::Writer;

// More than a socket pair's buffer would block the single-threaded writer.
constexpr std::size_t kMaxStream = 64 * 1024;

// Reads the payload as its type's fields and writes them again; the copy must
// match the bytes read. Nothing to check when the payload does not read.
void roundTrip(const Frame& f) {
  Reader in(f.payload);
  Writer out;
  switch (f.type) {
    case MsgType::Hello:
    case MsgType::Open:
      out.u8(in.u8()).u8(in.u8());
      break;
    case MsgType::Feature:
    case MsgType::Input:
    case MsgType::ControlReply: {
      out.u8(in.u8());
      const std::vector<uint8_t> rest = in.rest();
      out.raw(rest.data(), rest.size());
      break;
    }
    case MsgType::Status:
      out.u8(in.u8());
      break;
    case MsgType::DeviceEvent:
      out.u8(in.u8()).str(in.str());
      break;
    case MsgType::ListReply: {
      const uint8_t count = in.u8();
      out.u8(count);
      for (uint8_t i = 0; i < count && !in.failed(); ++i) {
        out.u8(in.u8()).u16(in.u16()).u16(in.u16()).str(in.str());
        const std::vector<uint8_t> descriptor = in.block();
        out.block(descriptor.data(), descriptor.size());
      }
      break;
    }
    default: {
      const std::vector<uint8_t> rest = in.rest();
      out.raw(rest.data(), rest.size());
    }
  }
  if (in.failed()) return;
  // A clean read may leave bytes unread (a longer Hello); what was read
  // must come back as it was.
  const std::vector<uint8_t> written = out.take();
  if (written.size() > f.payload.size()) std::abort();
  for (std::size_t i = 0; i < written.size(); ++i)
    if (written[i] != f.payload[i]) std::abort();
  // And the frame encodes back to a frame of the same type and payload.
  qk5::sim::FrameDecoder again;
  const std::vector<uint8_t> bytes = qk5::sim::encodeFrame(f.type, f.payload);
  again.feed(bytes.data(), bytes.size());
  auto copy = again.next();
  if (!copy || copy->type != f.type || copy->payload != f.payload) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxStream) return 0;
  // The first byte is the size of the pieces the decoder is fed in.
  const std::size_t piece = 1 + data[0] % 64;
  const uint8_t* stream = data + 1;
  const std::size_t length = size - 1;

  // Simulator side: the decoder, fed piece by piece, taking frames as they
  // become whole.
  std::vector<Frame> decoded;
  qk5::sim::FrameDecoder decoder;
  for (std::size_t at = 0; at < length; at += piece) {
    decoder.feed(stream + at, std::min(piece, length - at));
    while (auto f = decoder.next()) decoded.push_back(std::move(*f));
  }

  // Program side: readFrame on a socket that carries the same bytes, then
  // end of stream.
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  const bool sent = qk5::sim::writeAll(fds[0], std::vector<uint8_t>(stream, stream + length));
  ::shutdown(fds[0], SHUT_WR);
  std::vector<Frame> read;
  while (auto f = qk5::sim::readFrame(fds[1])) read.push_back(std::move(*f));
  ::close(fds[0]);
  ::close(fds[1]);
  if (!sent) std::abort();

  if (read.size() != decoded.size()) std::abort();
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (read[i].type != decoded[i].type || read[i].payload != decoded[i].payload) std::abort();
    roundTrip(read[i]);
  }
  return 0;
}
