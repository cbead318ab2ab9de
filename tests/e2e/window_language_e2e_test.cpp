// The language switch of the window when VER_SEL cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "window_fixture.h"

namespace qk5 {
namespace {

constexpr uid_t kNobody = 65534;

// config.ini read-only for the user running the window (root ignores file
// permissions, so root runs the window as user nobody): the switch to
// Chinese says that the language could not be saved, naming config.ini and
// the reason, and the file keeps English.
TEST_F(WindowE2e, ALanguageSwitchThatCannotBeSavedSaysWhy) {
  const fs::path config = dir_ / "config.ini";
  std::vector<std::string> argv = {kWindow};
  if (::geteuid() == 0) {
    if (!test::onPath("setpriv")) GTEST_SKIP() << "running the window as nobody needs setpriv";
    ASSERT_EQ(::lchown(dir_.c_str(), kNobody, kNobody), 0) << std::strerror(errno);
    for (const auto& entry : fs::directory_iterator(dir_))
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  fs::permissions(config, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string before = configText();

  window_ = std::make_unique<test::Process>(argv, windowEnv(), dir_ / "window");
  ASSERT_TRUE(window_->started());
  const Geometry w = mainWindow();
  ASSERT_GT(w.width, 0) << window_->err();
  clickMain(w, el::main::kChineseButton);

  const std::string message = "qk5mouse: The language could not be saved: cannot write '" +
                              config.string() + "': " + std::strerror(EACCES) + ".";
  bool said = false;
  for (int i = 0; i < 100 && !said; ++i) {
    said = window_->err().find(message) != std::string::npos;
    if (!said) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(said) << window_->err();
  // The message box is up, titled with the program's name.
  EXPECT_TRUE(findWindow("qk5mouse")) << window_->err();
  EXPECT_EQ(configText(), before);
}

}  // namespace
}  // namespace qk5
