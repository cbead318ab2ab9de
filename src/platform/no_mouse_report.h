// Why there is no usable mouse, in the words both the window and qk5ctl show:
// the bus itself is unusable, a vendor interface could not be opened (with
// the fix), or the mouse is not plugged in.
#pragma once

#include <string>
#include <vector>

#include "core/base/language.h"

namespace qk5 {

class DeviceLink;
class HostHidBus;
struct OpenFailure;

enum class NoMouseKind { BusProblem, AccessProblem, NotPlugged };

struct NoMouseReport {
  NoMouseKind kind = NoMouseKind::NotPlugged;
  // The message: the bus problem, one access problem per failed interface, or
  // the plug-in message.
  std::vector<std::string> messages;
  // For NotPlugged: what the enumeration saw, for a terminal user.
  std::string detail;
};

// "Please plug-in【QK5 GAMING MOUSE】USB Mouse" (English) or
// "请插入【QK5 GAMING MOUSE】USB鼠标" (Chinese). UTF-8.
std::string plugInMessage(Language language);

// The udev rule file the package installs (70-qk5mouse.rules in
// /usr/lib/udev/rules.d, /lib/udev/rules.d or /etc/udev/rules.d) when it is
// there, else empty.
std::string installedUdevRule();

// What to tell about one interface that could not be opened. Without an
// installed rule: the reason and the rule line to put into a rule file. With
// one (`installedRule`): for a permission problem, that the named rule is
// installed and how to make udev apply it.
std::string accessAdvice(const OpenFailure& failure, Language language,
                         const std::string& installedRule);

// What the last enumeration of `link` over `bus` found wrong.
NoMouseReport describeNoMouse(const HostHidBus& bus, const DeviceLink& link, Language language);

}  // namespace qk5
