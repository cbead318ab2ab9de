#include "gui/mask_file.h"

#include <QImage>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

// jpeglib.h wants FILE and size_t declared first.
#include <jpeglib.h>

#include "core/view/mask_shape.h"
#include "gui/painter.h"

namespace qk5 {

namespace {

// Larger pictures are refused, as Qt's reader refuses pictures over its
// 256 MB allocation limit.
constexpr uint64_t kMaxPixels = 256ull * 1024 * 1024 / 4;

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf failed;
};

[[noreturn]] void leaveDecoding(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->failed, 1);
}
// Warnings (a corrupt byte libjpeg decodes past) are not printed.
void dropMessage(j_common_ptr) {}

// Decodes `file` row by row into `shape`; false when libjpeg cannot (not a
// JPEG, cut short, a colour space it does not turn into RGB). Nothing with a
// destructor lives in this frame: libjpeg's errors leave it by longjmp.
bool decodeRows(std::FILE* file, MaskShape& shape, std::vector<uint8_t>& row) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = leaveDecoding;
  errors.manager.output_message = dropMessage;
  if (setjmp(errors.failed)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  // Qt's reader decodes with these defaults too (slow integer DCT, fancy
  // upsampling): the same pixels, so the same shape.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3 ||
      uint64_t{info.output_width} * info.output_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  row.resize(std::size_t{info.output_width} * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = row.data();
    if (jpeg_read_scanlines(&info, &line, 1) != 1) break;
    shape.addRow(row.data(), static_cast<int32_t>(info.output_width));
  }
  jpeg_destroy_decompress(&info);
  return shape.height() > 0;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

MaskFile readMaskFile(const std::filesystem::path& file) {
  MaskFile read;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    read.status = MaskFile::Status::Missing;
    return read;
  }
  {
    const std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    MaskShape shape;
    std::vector<uint8_t> row;
    if (in && decodeRows(in.get(), shape, row)) {
      read.status = MaskFile::Status::Read;
      read.region = regionOf(shape.rects());
      read.size = QSize(shape.width(), shape.height());
      return read;
    }
  }
  QImage picture;
  if (!picture.load(fromPath(file)) || picture.isNull()) return read;
  read.status = MaskFile::Status::Read;
  read.region = maskRegion(picture);
  read.size = picture.size();
  return read;
}

}  // namespace qk5
