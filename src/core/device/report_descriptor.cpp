/*
 * Walks the descriptor bytes once, item by item, keeping the current global values, a stack of
 * saved ones and the pending usage. Input, Output and Feature items add their bits to the
 * outermost open collection, separately for each kind and report id. When the nesting depth falls
 * back to zero, those sums become byte lengths and id lists, and the collection joins the result.
 */
#include "core/device/report_descriptor.h"

#include <algorithm>
#include <array>
#include <map>

namespace qk5 {
namespace {

// Item prefix: bits 0-1 size code, bits 2-3 type, bits 4-7 tag. The item
// constants below are prefixes with the size bits cleared.
constexpr uint8_t kSizeMask = 0x03;
constexpr uint8_t kItemMask = 0xFC;
constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr size_t kLongItemHeader = 3;  // prefix, data size, long tag

constexpr uint8_t kMainInput = 0x80;
constexpr uint8_t kMainOutput = 0x90;
constexpr uint8_t kMainFeature = 0xB0;
constexpr uint8_t kMainCollection = 0xA0;
constexpr uint8_t kMainEndCollection = 0xC0;

constexpr uint8_t kGlobalUsagePage = 0x04;
constexpr uint8_t kGlobalReportSize = 0x74;
constexpr uint8_t kGlobalReportId = 0x84;
constexpr uint8_t kGlobalReportCount = 0x94;
constexpr uint8_t kGlobalPush = 0xA4;
constexpr uint8_t kGlobalPop = 0xB4;

constexpr uint8_t kLocalUsage = 0x08;

constexpr uint8_t kTypeMask = 0x0C;
constexpr uint8_t kTypeMain = 0x00;

constexpr size_t kMaxPushDepth = 64;              // deeper pushes are ignored
// Far above what a 16-bit byte length can express, so clamping here never changes the reported
// length. It keeps the running sum plus one more item from overflowing 64 bits.
constexpr uint64_t kMaxBits = uint64_t{1} << 40;  // saturation bound for bit sums
constexpr uint32_t kMaxByteLength = 0xFFFF;

struct Globals {
  uint32_t usagePage = 0;
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint8_t reportId = 0;
};

enum Kind { kInput, kOutput, kFeature, kKindCount };

struct OpenCollection {
  HidCollectionCaps caps;
  std::array<std::map<uint8_t, uint64_t>, kKindCount> bits;  // per report id
};

// Reports with different ids are sent separately, so the largest one counts, not the total. 20
// bits give (20 + 7) / 8 + 1 = 4 bytes; an id declared with zero bits still gives 1, the id byte
// alone.
uint16_t byteLength(const std::map<uint8_t, uint64_t>& bits) {
  if (bits.empty()) return 0;
  uint64_t largest = 0;
  for (const auto& [id, count] : bits) largest = std::max(largest, count);
  const uint64_t bytes = (largest + 7) / 8 + 1;
  return static_cast<uint16_t>(std::min<uint64_t>(bytes, kMaxByteLength));
}

std::vector<uint8_t> idsOf(const std::map<uint8_t, uint64_t>& bits) {
  std::vector<uint8_t> ids;
  for (const auto& [id, count] : bits) ids.push_back(id);
  return ids;
}

HidCollectionCaps finish(const OpenCollection& open) {
  HidCollectionCaps caps = open.caps;
  caps.inputReportByteLength = byteLength(open.bits[kInput]);
  caps.outputReportByteLength = byteLength(open.bits[kOutput]);
  caps.featureReportByteLength = byteLength(open.bits[kFeature]);
  caps.inputReportIds = idsOf(open.bits[kInput]);
  caps.featureReportIds = idsOf(open.bits[kFeature]);
  return caps;
}

}  // namespace

std::vector<HidCollectionCaps> parseReportDescriptor(std::span<const uint8_t> d) {
  std::vector<HidCollectionCaps> result;
  Globals globals;
  std::vector<Globals> pushed;
  // Last usage of the pending locals: value and whether it carried its page.
  bool haveUsage = false;
  uint32_t usage = 0;
  bool usageHasPage = false;
  size_t depth = 0;
  OpenCollection open;

  size_t pos = 0;
  while (pos < d.size()) {
    const uint8_t prefix = d[pos];
    // Must be tested before the size bits are decoded: 0xFE would otherwise pass for a short item
    // with two data bytes.
    if (prefix == kLongItemPrefix) {
      if (d.size() - pos < 2) break;
      const size_t length = d[pos + 1];
      if (d.size() - pos < kLongItemHeader + length) break;
      pos += kLongItemHeader + length;
      continue;
    }
    const size_t sizeCode = prefix & kSizeMask;
    const size_t size = sizeCode == 3 ? 4 : sizeCode;
    // The loop condition guarantees pos < d.size(), so this unsigned subtraction cannot wrap.
    if (d.size() - pos - 1 < size) break;  // truncated item
    uint32_t data = 0;
    // Data is little-endian: bytes 0x34 0x12 give 0x1234. An item without data leaves 0.
    for (size_t i = 0; i < size; ++i) data |= uint32_t{d[pos + 1 + i]} << (8 * i);
    pos += 1 + size;

    const uint8_t item = prefix & kItemMask;
    switch (item) {
      case kGlobalUsagePage:
        globals.usagePage = data;
        break;
      case kGlobalReportSize:
        globals.reportSize = data;
        break;
      case kGlobalReportCount:
        globals.reportCount = data;
        break;
      case kGlobalReportId:
        globals.reportId = static_cast<uint8_t>(data);
        break;
      case kGlobalPush:
        if (pushed.size() < kMaxPushDepth) pushed.push_back(globals);
        break;
      case kGlobalPop:
        if (!pushed.empty()) {
          globals = pushed.back();
          pushed.pop_back();
        }
        break;
      case kLocalUsage:
        haveUsage = true;
        usage = data;
        // A four-byte usage carries its page in the upper half: 0xFF010002 means page 0xFF01,
        // usage 2. Shorter ones take the global page in force when the collection opens.
        usageHasPage = size == 4;
        break;
      case kMainCollection:
        // Only an outermost collection starts a new entry; nested ones just raise the depth, so
        // their fields count towards it.
        if (depth == 0) {
          open = OpenCollection{};
          if (haveUsage) {
            open.caps.usagePage =
                static_cast<uint16_t>(usageHasPage ? usage >> 16 : globals.usagePage);
            open.caps.usage = static_cast<uint16_t>(usage);
          } else {
            open.caps.usagePage = static_cast<uint16_t>(globals.usagePage);
          }
        }
        ++depth;
        break;
      case kMainEndCollection:
        // Testing depth first keeps a stray end item from wrapping the unsigned counter.
        if (depth > 0 && --depth == 0) result.push_back(finish(open));
        break;
      case kMainInput:
      case kMainOutput:
      case kMainFeature:
        if (depth > 0) {
          const Kind kind = item == kMainInput ? kInput : item == kMainOutput ? kOutput : kFeature;
          const uint64_t add =
              std::min<uint64_t>(uint64_t{globals.reportSize} * globals.reportCount, kMaxBits);
          // The lookup creates the entry, so an id is listed even when its item adds no bits.
          uint64_t& sum = open.bits[kind][globals.reportId];
          sum = std::min<uint64_t>(sum + add, kMaxBits);
        }
        break;
      default:
        break;
    }
    // Runs after the switch because a collection still needs the usage; clearing it keeps a
    // field's usage from naming a later collection.
    if ((prefix & kTypeMask) == kTypeMain) haveUsage = false;  // locals end with each main item
  }
  if (depth > 0) result.push_back(finish(open));
  return result;
}

}  // namespace qk5
