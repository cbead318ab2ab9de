// The report descriptor parser on arbitrary bytes: it must never read past
// the end, and what it returns must be self-consistent.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/device/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A heap copy of exactly `size` bytes so the sanitizers see any overread.
  const std::vector<uint8_t> descriptor(data, data + size);
  const auto collections = qk5::parseReportDescriptor(descriptor);
  // Every collection is opened by an item of at least one byte.
  if (collections.size() > size) std::abort();
  for (const auto& c : collections) {
    if (c.inputReportIds.empty() != (c.inputReportByteLength == 0)) std::abort();
    if (c.featureReportIds.empty() != (c.featureReportByteLength == 0)) std::abort();
  }
  return 0;
}
