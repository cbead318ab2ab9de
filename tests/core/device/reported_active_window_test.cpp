// The active window as the desktop reports it over the bus: which reports
// are taken, and that the handler hears each change once.
#include "core/device/reported_active_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qk5 {
namespace {

TEST(ReportedProgram, ShortPrintableNamesAreTakenOthersRefused) {
  struct Case {
    std::string program;
    std::string problem;  // empty: taken
  } const cases[] = {
      {"", ""},  // no window in front
      {"org.kde.dolphin", ""},
      {"steam_app_1091500", ""},
      {"Блокнот 記事本", ""},  // UTF-8 beyond ASCII is a name like any
      {std::string(kMaxReportedProgram, 'a'), ""},
      {std::string(kMaxReportedProgram + 1, 'a'), "is longer than 255 bytes"},
      {"foot\n", "holds a control character"},
      {"a\tb", "holds a control character"},
      {std::string("a\0b", 3), "holds a control character"},
      {"del\x7f", "holds a control character"},
      {"\x1b[31mred", "holds a control character"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reportedProgramProblem(c.program), c.problem) << c.program.size() << " bytes";
}

TEST(ReportedActiveWindow, TheHandlerHearsEachChangeOnce) {
  ReportedActiveWindow watch("through KWin");
  std::vector<std::optional<WindowClass>> heard;
  watch.setHandler([&](const std::optional<WindowClass>& w) { heard.push_back(w); });
  EXPECT_EQ(watch.fd(), -1);
  EXPECT_TRUE(watch.fedByBus());
  EXPECT_EQ(watch.source(), "through KWin");
  EXPECT_FALSE(watch.active());

  watch.report("");  // the first report counts even when it says "nothing"
  watch.report("org.kde.dolphin");
  watch.report("org.kde.dolphin");  // the same window again: no change
  watch.report("foot\n");           // refused: dropped, nothing changes
  watch.report(std::string(300, 'x'));
  watch.report("Xmessage");
  watch.report("");
  const WindowClass dolphin{"org.kde.dolphin", "org.kde.dolphin"};
  const WindowClass xmessage{"Xmessage", "Xmessage"};
  const std::vector<std::optional<WindowClass>> expected = {std::nullopt, dolphin, xmessage,
                                                            std::nullopt};
  EXPECT_EQ(heard, expected);
  EXPECT_FALSE(watch.active());
  // The programs seen, once each, sorted; refused names are not among them.
  EXPECT_EQ(watch.openPrograms(), (std::vector<WindowClass>{xmessage, dolphin}));
}

TEST(ReportedActiveWindow, ARuleMatchesTheReportedIdAsClassOrInstance) {
  ReportedActiveWindow watch("through the GNOME Shell extension");
  watch.report("org.freedesktop.weston.wayland-clickdot");
  const AppProfileRules rules =
      AppProfileRules::parse("[AppProfiles]\nORG.freedesktop.weston.wayland-CLICKDOT=4\n");
  ASSERT_TRUE(watch.active());
  EXPECT_EQ(rules.match(*watch.active()), 4) << "ASCII case ignored, as for WM_CLASS";
}

}  // namespace
}  // namespace qk5
