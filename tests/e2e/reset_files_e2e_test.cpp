// qk5ctl reset --apply against the simulated mouse when one of the files it
// writes cannot be written: nothing is reset and nothing reaches the mouse;
// without the language's default macros the profiles are reset and pushed
// and the user's macros kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "sim_fixture.h"

namespace qk5 {
namespace {

// Before, a macro file that could not be written stopped the reset only
// after config.ini had taken the reset profiles.
TEST_F(SimulatedMouse, ResetApplyWritesAndSendsNothingWhenAFileCannotBeWritten) {
  const fs::path defaults = dir_ / "skins" / "INI_EN" / "defMacro.dat";
  const struct {
    const char* name;
    std::function<void()> damage;
    int exitCode;
    bool pushed;
    const char* says;
  } cases[] = {
      {"read-only user macro file",
       [&] { fs::permissions(dir_ / "Macro_EN.dat", fs::perms(0444)); }, 2, false, "Macro_EN.dat'"},
      {"read-only config.ini", [&] { fs::permissions(dir_ / "config.ini", fs::perms(0444)); }, 2,
       false, "config.ini'"},
      {"no default macros", [&] { fs::remove(defaults); }, 0, true,
       "defMacro.dat' does not exist; your macros in '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir_ / "config.ini", std::ios::binary | std::ios::trunc) << kConfig;
    writeUserMacro({step(4, kStepPress, 20), step(4, kStepRelease, 20)});
    fs::create_directories(defaults.parent_path());
    fs::copy_file(fs::path(QK5_SOURCE_DIR) / "data" / "skins" / "INI_EN" / "defMacro.dat", defaults,
                  fs::copy_options::overwrite_existing);
    c.damage();
    const std::string config = readFile(dir_ / "config.ini");
    const std::string macros = readFile(dir_ / "Macro_EN.dat");
    const std::size_t sentBefore = features().size();

    const auto r = qk5ctl({"reset", "--apply"});
    EXPECT_EQ(r.code, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir_ / "Macro_EN.dat"), macros);
    const std::size_t sent = features().size() - sentBefore;
    if (c.pushed) {
      EXPECT_EQ(sent, kProfile1Reports.size());
      EXPECT_NE(readFile(dir_ / "config.ini"), config);
    } else {
      EXPECT_EQ(sent, 0u) << "nothing reaches the mouse";
      EXPECT_EQ(readFile(dir_ / "config.ini"), config);
    }
    fs::permissions(dir_ / "config.ini", fs::perms(0644));
    fs::permissions(dir_ / "Macro_EN.dat", fs::perms(0644));
  }
}

}  // namespace
}  // namespace qk5
