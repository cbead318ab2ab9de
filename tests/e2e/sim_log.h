// Reads the simulator's log: one line per event, "MS EVENT [BYTES]".
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qk5::test {

struct LogLine {
  double ms = 0;
  std::string event;
  std::string bytes;
};

inline std::vector<LogLine> readSimLog(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<LogLine> lines;
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream words(text);
    LogLine l;
    words >> l.ms >> l.event;
    std::getline(words >> std::ws, l.bytes);
    lines.push_back(l);
  }
  return lines;
}

}  // namespace qk5::test
