/*
 * Feeds raw HID report descriptors to parseReportDescriptor and checks the capabilities it
 * returns, one entry for each top-level collection. The expected lengths follow the Windows
 * convention: the largest report of a kind in bytes, plus one for the report id, or 0 if the
 * collection has no such report. Some descriptors come from the shared fakes, others are spelled
 * out as bytes to reach report ids, the push and pop of global items, and damaged input.
 */
#include <gtest/gtest.h>

#include "core/device/report_descriptor.h"
#include "fakes.h"

namespace qk5::test {
namespace {

std::vector<HidCollectionCaps> parse(const Bytes& d) {
  return parseReportDescriptor(d);
}

TEST(ReportDescriptor, VendorAndBootInterfacesGiveWindowsLengths) {
  struct Case {
    const char* name;
    Bytes descriptor;
    uint16_t page, usage, input, feature;
  };
  const Case cases[] = {
      {"vendor input", kVendorInputDescriptor, 0xFF00, 1, 8, 0},
      {"vendor feature", kVendorFeatureDescriptor, 0xFF01, 1, 0, 8},
      // 3 button bits + 5 padding bits + X + Y = 3 bytes, plus the id byte
      // Windows counts even without report ids.
      {"boot mouse", kBootMouseDescriptor, 0x0001, 2, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto caps = parse(c.descriptor);
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0].usagePage, c.page);
    EXPECT_EQ(caps[0].usage, c.usage);
    EXPECT_EQ(caps[0].inputReportByteLength, c.input);
    EXPECT_EQ(caps[0].featureReportByteLength, c.feature);
  }
}

TEST(ReportDescriptor, SeveralCollectionsWithReportIdsTakeTheLargestReportOfEach) {
  // Report 1 has 8 fields of 8 bits, so 8 + 1 = 9 bytes, which wins over report 2 with 2 + 1 = 3.
  // In the second collection one 16-bit field gives 2 + 1 = 3 for input. Its feature item still
  // belongs to report 3 and keeps the count of 1, so 1 + 1 = 2.
  const Bytes d = {// Keyboard-like collection: report 1 input 8 bytes, report 2 input 2 bytes.
                   0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,              //
                   0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x00,  //
                   0x85, 0x02, 0x95, 0x02, 0x81, 0x00, 0xC0,        //
                   // Consumer control: report 3, 16-bit usage, feature 1 byte.
                   0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,              //
                   0x85, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00,  //
                   0x75, 0x08, 0xB1, 0x02, 0xC0};
  auto caps = parse(d);
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_EQ(caps[0].usagePage, 0x01);
  EXPECT_EQ(caps[0].usage, 0x06);
  EXPECT_EQ(caps[0].inputReportByteLength, 9);
  EXPECT_EQ(caps[0].inputReportIds, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(caps[1].usagePage, 0x0C);
  EXPECT_EQ(caps[1].inputReportByteLength, 3);
  EXPECT_EQ(caps[1].featureReportByteLength, 2);
  EXPECT_EQ(caps[1].featureReportIds, (std::vector<uint8_t>{3}));
}

TEST(ReportDescriptor, FourByteUsageCarriesItsPageAndPushPopRestoresGlobals) {
  // Item data is little-endian, so 01 00 01 FF is 0xFF010001: the upper half is the page and
  // overrides page 1 set before, the lower half is the usage.
  const Bytes d = {0x05, 0x01,                    // page 1
                   0x0B, 0x01, 0x00, 0x01, 0xFF,  // usage 0xFF01:0001
                   0xA1, 0x01,                    //
                   0x75, 0x08, 0x95, 0x04,        // 4 bytes
                   0xA4,                          // push
                   0x95, 0x20,                    // 32 bytes
                   0xB4,                          // pop: back to 4
                   0xB1, 0x02, 0xC0};
  auto caps = parse(d);
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].usagePage, 0xFF01);
  EXPECT_EQ(caps[0].usage, 0x0001);
  // The count of 4 from before the push applies again, so 4 + 1 = 5; without the pop it would be
  // 32 + 1 = 33.
  EXPECT_EQ(caps[0].featureReportByteLength, 5);
}

// Truncated items end the parse without a result, while stray end or pop items are ignored and
// parsing goes on. A collection that is never closed is still reported, here with 2 + 1 = 3 bytes.
// Huge sizes stop at 0xFFFF instead of wrapping round to a small length.
TEST(ReportDescriptor, MalformedInputNeverReadsPastTheEnd) {
  struct Case {
    const char* name;
    Bytes descriptor;
    size_t collections;
    uint16_t input;  // of the first collection
  };
  const Case cases[] = {
      {"empty", {}, 0, 0},
      {"one byte with a 4-byte item", {0x0B}, 0, 0},
      {"truncated data", {0x06, 0x00}, 0, 0},
      {"long item truncated", {0xFE, 0x10, 0x00, 0x01}, 0, 0},
      {"long item skipped",
       {0xFE, 0x02, 0x00, 0xAA, 0xBB, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
        0xC0},
       1,
       2},
      {"end collection without collection", {0xC0, 0xC0, 0x09, 0x01, 0xA1, 0x01, 0xC0}, 1, 0},
      {"collection never closed",
       {0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02},
       1,
       3},
      {"input outside a collection ignored", {0x75, 0x08, 0x95, 0x02, 0x81, 0x02}, 0, 0},
      {"pop without push", {0xB4, 0x09, 0x01, 0xA1, 0x01, 0xC0}, 1, 0},
      {"huge size and count saturate",
       {0x09, 0x01, 0xA1, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81,
        0x02, 0x81, 0x02, 0xC0},
       1,
       0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A heap copy of exactly the descriptor's size lets ASan see any overread.
    auto caps = parse(Bytes(c.descriptor));
    ASSERT_EQ(caps.size(), c.collections);
    // The rows without a collection have no first entry to look at, so their input column is not
    // used.
    if (!caps.empty()) {
      EXPECT_EQ(caps[0].inputReportByteLength, c.input);
    }
  }
}

// The inner collection gets no entry of its own, and the usage reported is that of the outer one.
TEST(ReportDescriptor, NestedCollectionsBelongToTheirTopLevelCollection) {
  auto caps = parse(kBootMouseDescriptor);  // application containing a physical collection
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].usage, 2);
}

}  // namespace
}  // namespace qk5::test
