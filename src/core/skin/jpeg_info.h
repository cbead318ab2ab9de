// A small JPEG header reader: enough to tell whether a file is a complete
// baseline or progressive JPEG and how large its picture is, without decoding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qk5 {

struct JpegSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const JpegSize&) const = default;
};

// The frame size of a JPEG held in `bytes`: start-of-image marker, well-formed
// segments up to a start-of-frame with a non-zero size, a start-of-scan after
// it and an end-of-image marker at the end. nullopt for anything else.
std::optional<JpegSize> jpegSizeOf(std::string_view bytes);
std::optional<JpegSize> readJpegSize(const std::filesystem::path& file);

}  // namespace qk5
