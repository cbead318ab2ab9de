// HID report descriptor parser: the top-level collections of a descriptor
// with the capabilities Windows reports for each (usage page, usage and the
// input, output and feature report lengths of HIDP_CAPS). hidraw gives one
// descriptor per node; the device link treats each collection as one
// interface, as Windows does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qk5 {

struct HidCollectionCaps {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  // Largest report of each kind in bytes plus one for the report id (counted
  // also when the descriptor uses no ids); 0 when the collection has none.
  // Saturates at 0xFFFF like the 16-bit HIDP_CAPS fields.
  uint16_t inputReportByteLength = 0;
  uint16_t outputReportByteLength = 0;
  uint16_t featureReportByteLength = 0;
  // Report ids declared for each kind, ascending (0 when ids are not used).
  std::vector<uint8_t> inputReportIds;
  std::vector<uint8_t> featureReportIds;

  bool operator==(const HidCollectionCaps&) const = default;
};

// Parses a descriptor of any content without reading past its end: a
// truncated item ends the parse, unbalanced End Collection items are ignored,
// a collection left open at the end still counts, long items are skipped.
std::vector<HidCollectionCaps> parseReportDescriptor(std::span<const uint8_t> descriptor);

}  // namespace qk5
