// A language switch whose VER_SEL cannot be written: config.ini read-only
// for the user running the program.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "core/base/text.h"
#include "core/session/commands.h"
#include "fixture.h"
#include "support/unprivileged.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

// The switch goes ahead for this session (layouts and macros of the new
// language), and the result says that VER_SEL was not written, naming
// config.ini and the reason; the file keeps the old language.
TEST(LanguageSave, ReadOnlyConfigReportsTheFileAndTheReason) {
  test::ProgramFolder folder;
  AppState state;
  folder.load(state, 1, 1);  // English, as the shipped config.ini says
  const fs::path config = state.app.configPath;
  ASSERT_EQ(readInitSettings(config).language, 1);
  const std::string before = test::TempFolder::read(config);
  fs::permissions(config, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const test::UnprivilegedRun run = test::runUnprivileged(folder.path(), [&] {
    const LanguageSwitchResult result = switchLanguage(state, Language::Chinese);
    std::string macros;
    for (const std::u16string& name : test::userMacroNames(state.macros))
      macros += utf16ToUtf8(name) + " ";
    return std::string(result.languageSaved ? "saved" : "not saved") + "\n" +
           result.languageSaved.message() + "\n" + (result.layouts.loaded() ? "layouts" : "no layouts") +
           "\nlanguage " + std::to_string(settingOfLanguage(state.app.language)) + "\n" + macros;
  });
  if (!run.ran) GTEST_SKIP() << run.problem;
  EXPECT_EQ(run.answer, "not saved\ncannot write '" + config.string() + "': " +
                            std::strerror(EACCES) + "\nlayouts\nlanguage 0\ncn-a cn-b cn-c ");
  EXPECT_EQ(test::TempFolder::read(config), before);
  EXPECT_EQ(readInitSettings(config).language, 1);
}

}  // namespace
}  // namespace qk5
