// skin-elements FILE.h: writes the core's names of the skin's elements
// (core/skin/skin_elements.h in the build tree) from the skin description.
// No Qt, so the core-only build runs it too. The file is replaced only when
// its text changes, so an unchanged description recompiles nothing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "elements_header.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: skin-elements FILE.h\n", stderr);
    return 1;
  }
  const fs::path file = argv[1];
  std::string text, problem;
  if (!skingen::elementsHeader(text, problem)) {
    std::fprintf(stderr, "skin-elements: %s\n", problem.c_str());
    return 2;
  }
  {
    std::ifstream in(file, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == text) return 0;
  }
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "skin-elements: cannot write %s\n", file.c_str());
    return 2;
  }
  return 0;
}
