/*
 * Checks the advice given when a device cannot be opened. accessAdvice differs from
 * accessProblemMessage only for a refused permission with a rule installed, where reloading the
 * rules is the step left to take.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/device/device_link.h"
#include "platform/no_mouse_report.h"

namespace qk5 {
namespace {

constexpr const char* kRule = "/usr/lib/udev/rules.d/70-qk5mouse.rules";
constexpr const char* kReload = "sudo udevadm control --reload && sudo udevadm trigger";

TEST(AccessAdviceTest, InstalledRuleIsNamedWithTheReloadCommand) {
  const OpenFailure denied{DeviceRole::kRead, "/dev/hidraw3", EACCES};
  // The path and the command have to appear unchanged in either language, since the user copies
  // them.
  for (Language language : {Language::Chinese, Language::English}) {
    SCOPED_TRACE(static_cast<int>(language));
    const std::string text = accessAdvice(denied, language, kRule);
    EXPECT_NE(text.find("/dev/hidraw3"), std::string::npos) << text;
    EXPECT_NE(text.find(kRule), std::string::npos) << text;
    EXPECT_NE(text.find(kReload), std::string::npos) << text;
    // No advice to write a rule that is already there.
    EXPECT_EQ(text.find(kUdevRule), std::string::npos) << text;
  }
}

TEST(AccessAdviceTest, WithoutInstalledRuleOrForOtherReasonsTheGeneralAdviceStands) {
  const OpenFailure denied{DeviceRole::kRead, "/dev/hidraw3", EACCES};
  EXPECT_EQ(accessAdvice(denied, Language::English, ""),
            accessProblemMessage(denied, Language::English));
  // EBUSY is not a matter of permission, so even with a rule installed the advice must not mention
  // reloading.
  const OpenFailure busy{DeviceRole::kWrite, "/dev/hidraw4", EBUSY};
  EXPECT_EQ(accessAdvice(busy, Language::English, kRule),
            accessProblemMessage(busy, Language::English));
}

}  // namespace
}  // namespace qk5
