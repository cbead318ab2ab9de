/*
 * Turns what the last enumeration found into a report to show the user. The checks run from the
 * broadest cause to the narrowest: a bus problem ends the search, failed opens then give one
 * message each, and with neither the mouse counts as not plugged in. For failed opens the
 * installed udev rule is looked up once and its path is handed to the advice for each of them.
 */
#include "platform/no_mouse_report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/base/product.h"
#include "core/device/device_link.h"
#include "platform/host_hid_bus.h"

namespace qk5 {

namespace {
// Where a package puts its rule (udev.pc's udevdir: /usr/lib/udev, or
// /lib/udev on systems whose /lib is not /usr/lib), and where an administrator
// would.
constexpr const char* kRuleFolders[] = {"/usr/lib/udev/rules.d/", "/lib/udev/rules.d/",
                                        "/etc/udev/rules.d/"};
constexpr const char* kReloadCommand = "sudo udevadm control --reload && sudo udevadm trigger";
}  // namespace

// The folders are tried in array order, so a rule under /usr/lib is reported before a copy under
// /etc. F_OK tests only that the file exists, not that udev has loaded it.
std::string installedUdevRule() {
  for (const char* folder : kRuleFolders) {
    const std::string file = folder + std::string(kUdevRuleFile);
    if (access(file.c_str(), F_OK) == 0) return file;
  }
  return {};
}

std::string accessAdvice(const OpenFailure& failure, Language language,
                         const std::string& installedRule) {
  std::string text = accessProblemMessage(failure, language);
  // Only these two errors are ones a udev rule can cure. For another error, or with no rule
  // installed, the full problem text goes out unchanged.
  const bool permission = failure.error == EACCES || failure.error == EPERM;
  if (installedRule.empty() || !permission) return text;
  // Keep the first line (node and reason); the rule is already there.
  if (const auto end = text.find('\n'); end != std::string::npos) text.erase(end + 1);
  if (language == Language::English) {
    text += "The udev rule " + installedRule +
            " that gives the logged-in user access is installed but not in effect for this "
            "node yet. Run \"" +
            kReloadCommand +
            "\" and plug the mouse in again; if that is not enough, log out and in again.";
  } else {
    text += "授予登录用户访问权限的 udev 规则 " + installedRule +
            " 已安装，但尚未对此设备节点生效。请运行 \"" + kReloadCommand +
            "\"，然后重新插入鼠标；如果仍然不行，请注销后重新登录。";
  }
  return text;
}

std::string plugInMessage(Language language) {
  if (language == Language::English)
    return std::string("Please plug-in【") + kProductTitle + "】USB Mouse";
  return std::string("请插入【") + kProductTitle + "】USB鼠标";
}

NoMouseReport describeNoMouse(const HostHidBus& bus, const DeviceLink& link, Language language) {
  NoMouseReport report;
  if (!bus.problem().empty()) {
    report.kind = NoMouseKind::BusProblem;
    report.messages.push_back(bus.problem());
    return report;
  }
  const auto failures = link.openFailures();
  if (!failures.empty()) {
    report.kind = NoMouseKind::AccessProblem;
    const std::string rule = installedUdevRule();
    for (const OpenFailure& f : failures)
      report.messages.push_back(accessAdvice(f, language, rule));
    return report;
  }
  report.kind = NoMouseKind::NotPlugged;
  report.messages.push_back(plugInMessage(language));
  // The kind is NotPlugged in both branches; only the detail tells a partly enumerated mouse from
  // none at all.
  if (link.mouseSeen()) {
    report.detail =
        "The mouse was found (" + bus.description() + ") but not both of its vendor interfaces.";
  } else {
    // With four-digit ids the text takes 34 characters plus the terminator, so 48 is enough. The
    // bus description has no fixed length and is appended as a string instead.
    char ids[48];
    std::snprintf(ids, sizeof ids, "No HID interface %04x:%04x on the ", kMouseVendorId,
                  kMouseProductId);
    report.detail = ids + bus.description() + ".";
  }
  return report;
}

}  // namespace qk5
