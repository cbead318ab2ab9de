// A window's shape read from its mask picture file. A JPEG is decoded a row
// at a time, straight into the shape, so no picture of the window's size is
// ever allocated: the first touch of each page of a fresh 1.9 MB picture
// cost more than the decoding itself, and the shape comes before the window
// can show. A file libjpeg does not take (another format under a .jpg name)
// is read whole through Qt, as any skin picture.
#pragma once

#include <QRegion>
#include <QSize>
#include <filesystem>

namespace qk5 {

struct MaskFile {
  enum class Status { Read, Missing, Unreadable };
  Status status = Status::Unreadable;
  QRegion region;  // the pixels maskPixelKept keeps
  QSize size;      // the picture's
};

MaskFile readMaskFile(const std::filesystem::path& file);

}  // namespace qk5
