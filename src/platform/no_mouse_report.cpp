#include "platform/no_mouse_report.h"

#include <cstdio>

#include "device/device_link.h"
#include "platform/host_hid_bus.h"

namespace qk5 {

namespace {
constexpr const char* kWindowTitle = "QK5 GAMING MOUSE";
}  // namespace

std::string plugInMessage(int language) {
  if (language != 0) return std::string("Please plug-in【") + kWindowTitle + "】USB Mouse";
  return std::string("请插入【") + kWindowTitle + "】USB鼠标";
}

NoMouseReport describeNoMouse(const HostHidBus& bus, const DeviceLink& link, int language) {
  NoMouseReport report;
  if (!bus.problem().empty()) {
    report.kind = NoMouseKind::BusProblem;
    report.messages.push_back(bus.problem());
    return report;
  }
  const auto failures = link.openFailures();
  if (!failures.empty()) {
    report.kind = NoMouseKind::AccessProblem;
    for (const OpenFailure& f : failures)
      report.messages.push_back(accessProblemMessage(f, language));
    return report;
  }
  report.kind = NoMouseKind::NotPlugged;
  report.messages.push_back(plugInMessage(language));
  if (link.mouseSeen()) {
    report.detail =
        "The mouse was found (" + bus.description() + ") but not both of its vendor interfaces.";
  } else {
    char ids[48];
    std::snprintf(ids, sizeof ids, "No HID interface %04x:%04x on the ", kMouseVendorId,
                  kMouseProductId);
    report.detail = ids + bus.description() + ".";
  }
  return report;
}

}  // namespace qk5
