/*
 * Checks that a picture's size is read from its JPEG frame header, and only when the file is
 * complete from start to end marker. A helper builds a minimal picture in memory, and the damaged
 * cases are cut or pieced together from its bytes, so the offsets used there depend on its exact
 * layout.
 */
#include "core/skin/jpeg_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qk5 {
namespace {

// A structurally complete JPEG: SOI, APP0, SOF0 of the given size, SOS, a
// few data bytes, EOI.
std::string jpeg(int width, int height, unsigned char frameMarker = 0xC0) {
  std::string s = "\xFF\xD8";
  // Pieces with zero bytes are given an explicit length, since a plain literal would end at the
  // first zero.
  s += std::string("\xFF\xE0\x00\x06JFIF", 8);
  s += std::string("\xFF") + static_cast<char>(frameMarker) + std::string("\x00\x0B\x08", 3);
  s += static_cast<char>(height >> 8);
  s += static_cast<char>(height & 0xFF);
  s += static_cast<char>(width >> 8);
  s += static_cast<char>(width & 0xFF);
  s += std::string("\x01\x01\x11\x00", 4);
  s += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  // FF followed by 00 is picture data, not a marker, so a reader must pass over it.
  s += std::string("\x12\x34\xFF\x00\x56", 5);
  s += "\xFF\xD9";
  return s;
}

TEST(JpegSize, ReadsTheFrameOfCompletePictures) {
  EXPECT_EQ(jpegSizeOf(jpeg(800, 600)), (JpegSize{800, 600}));
  EXPECT_EQ(jpegSizeOf(jpeg(1, 65535, 0xC2)), (JpegSize{1, 65535})) << "progressive";
  const std::filesystem::path shipped = std::filesystem::path(QK5_SOURCE_DIR) / "data" / "skins";
  EXPECT_EQ(readJpegSize(shipped / "main_mask.jpg"), (JpegSize{800, 600}));
  EXPECT_EQ(readJpegSize(shipped / "no_such.jpg"), std::nullopt);
}

TEST(JpegSize, RefusesDamagedOrForeignFiles) {
  const std::string good = jpeg(64, 32);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The frame starts at byte 10 and is 13 bytes long. So substr(10, 13) is one frame alone, and a
  // cut at 16 falls inside its height.
  const Case cases[] = {
      {"empty", ""},
      {"PNG signature", "\x89PNG\r\n\x1A\n and more bytes"},
      {"cut before the end-of-image marker", good.substr(0, good.size() - 2)},
      {"cut inside the frame header", good.substr(0, 16)},
      {"zero width", jpeg(0, 32)},
      {"zero height", jpeg(64, 0)},
      {"segment length past the end", std::string("\xFF\xD8\xFF\xE0\x7F\xFF", 6) + "\xFF\xD9"},
      {"segment length below two", std::string("\xFF\xD8\xFF\xE0\x00\x01\xFF\xD9", 8)},
      {"scan before any frame", std::string("\xFF\xD8\xFF\xDA\x00\x02\x00\xFF\xD9", 9)},
      {"garbage between segments", std::string("\xFF\xD8\x00\xFF\xD9", 5)},
      {"two frames", "\xFF\xD8" + jpeg(8, 8).substr(10, 13) + jpeg(8, 8).substr(10)},
  };
  for (const Case& c : cases) EXPECT_EQ(jpegSizeOf(c.bytes), std::nullopt) << c.what;
}

}  // namespace
}  // namespace qk5
