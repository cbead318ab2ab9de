// Report descriptors of the simulated interfaces: the same items a real
// device of each kind sends, so the program's descriptor parser sees what it
// would see on hardware.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/product.h"

namespace qk5::sim {

struct SimInterface {
  std::string path;
  uint16_t vendor;
  uint16_t product;
  std::vector<uint8_t> descriptor;
  bool partOfMouse;
};

inline constexpr uint16_t kOtherVendor = 0x1234;
inline constexpr uint16_t kOtherProduct = 0x5678;

// Positions in the list below.
enum InterfaceIndex : uint8_t {
  kOtherKeyboard = 0,
  kBootMouse = 1,
  kKeyboard = 2,
  kConsumer = 3,
  kVendorInput = 4,
  kVendorFeature = 5,
  kInterfaceCount = 6,
};

inline constexpr uint8_t kInputReportId = 6;
inline constexpr uint8_t kFeatureReportId = 7;
inline constexpr std::size_t kVendorReportLength = 8;  // with the report id

// The interfaces in the order the simulator presents them.
const std::vector<SimInterface>& simInterfaces();

}  // namespace qk5::sim
