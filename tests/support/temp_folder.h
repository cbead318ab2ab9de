// A fresh folder under the system's temporary directory, removed with its
// content when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qk5::test {

// Owns the folder's life: the destructor deletes it with its content, so a copy would delete it
// twice.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the six X in place, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "qk5-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // With an error_code a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // The temporary stream closes within its statement, so the bytes are written before the path
  // returns.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  // A file that cannot be opened reads as empty.
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace qk5::test
