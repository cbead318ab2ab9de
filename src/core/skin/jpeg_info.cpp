/*
 * Steps through the segments of a JPEG by their length fields, keeps the size from its single
 * frame header and accepts it once a scan and an end marker follow. readJpegSize() loads the whole
 * file first, because the end marker is searched for from the back.
 */
#include "core/skin/jpeg_info.h"

#include <fstream>
#include <iterator>
#include <string>

namespace qk5 {

namespace {

constexpr unsigned char kMarkerPrefix = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kTemporary = 0x01;
constexpr unsigned char kFirstRestart = 0xD0;
constexpr unsigned char kLastRestart = 0xD7;

// Start-of-frame markers C0..CF, except C4 (Huffman tables), C8 (reserved)
// and CC (arithmetic conditioning).
bool isStartOfFrame(unsigned char m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Offsets inside a start-of-frame segment, counted from its length field.
constexpr std::size_t kFrameHeightOffset = 3;
constexpr std::size_t kFrameWidthOffset = 5;
// Length field 2 bytes, precision 1, height 2, width 2, component count 1.
constexpr std::size_t kFrameMinLength = 8;

// Without the cast, bytes from 0x80 up would turn negative where char is signed.
unsigned byteAt(std::string_view b, std::size_t i) {
  return static_cast<unsigned char>(b[i]);
}
// Bytes 04 38 give 0x0438, or 1080. The caller makes sure that i + 1 is in range.
unsigned be16(std::string_view b, std::size_t i) {
  return byteAt(b, i) << 8 | byteAt(b, i + 1);
}

}  // namespace

std::optional<JpegSize> jpegSizeOf(std::string_view bytes) {
  if (bytes.size() < 4 || byteAt(bytes, 0) != kMarkerPrefix || byteAt(bytes, 1) != kStartOfImage)
    return std::nullopt;
  std::optional<JpegSize> size;
  std::size_t pos = 2;
  while (pos < bytes.size()) {
    if (byteAt(bytes, pos) != kMarkerPrefix) return std::nullopt;
    while (pos < bytes.size() && byteAt(bytes, pos) == kMarkerPrefix) ++pos;  // fill bytes
    if (pos >= bytes.size()) return std::nullopt;
    const unsigned char marker = static_cast<unsigned char>(bytes[pos++]);
    // These markers carry no length field; the next marker follows directly.
    if (marker == kTemporary || (marker >= kFirstRestart && marker <= kLastRestart)) continue;
    if (marker == kStartOfImage || marker == kEndOfImage) return std::nullopt;
    if (pos + 2 > bytes.size()) return std::nullopt;
    const std::size_t length = be16(bytes, pos);
    // The length counts its own two bytes, so less than 2 is malformed.
    if (length < 2 || pos + length > bytes.size()) return std::nullopt;
    if (isStartOfFrame(marker)) {
      // A set size means a second frame header, which is refused.
      if (size || length < kFrameMinLength) return std::nullopt;
      const JpegSize s{static_cast<int32_t>(be16(bytes, pos + kFrameWidthOffset)),
                       static_cast<int32_t>(be16(bytes, pos + kFrameHeightOffset))};
      if (s.width == 0 || s.height == 0) return std::nullopt;
      size = s;
    }
    pos += length;
    if (marker == kStartOfScan) {
      // The entropy-coded data runs to the end-of-image marker; a file cut
      // short has none.
      if (!size) return std::nullopt;
      // Searching from the back tolerates bytes after the end marker. It must lie at or past pos,
      // so one inside an earlier segment, such as an embedded thumbnail's, does not count.
      const std::size_t end = bytes.rfind("\xFF\xD9");
      if (end == std::string_view::npos || end < pos) return std::nullopt;
      return size;
    }
  }
  return std::nullopt;
}

std::optional<JpegSize> readJpegSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return jpegSizeOf(bytes);
}

}  // namespace qk5
