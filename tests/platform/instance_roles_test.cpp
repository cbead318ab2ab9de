// The single-instance identity held by `qk5ctl run`: a later start that asks
// for a window learns that the companion drives the mouse, and the companion
// keeps running and still ends through the shutdown sequence.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/process.h"
#include "platform/single_instance.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(InstanceRoles, QkctlRunAnswersAsTheCompanionAndEndsWithTheHostExitReport) {
  test::TempFolder temp;
  const fs::path dir = temp.path();
  const std::string socket = (dir / "s.sock").string();
  const fs::path log = dir / "sim.log";
  test::Process sim(
      {std::string(QK5_BIN_DIR) + "/qk5mouse-sim", "--socket", socket, "--log", log.string()}, {},
      dir / "sim");
  ASSERT_TRUE(test::waitForPath(sim, socket)) << sim.err();
  fs::copy_file(fs::path(QK5_SOURCE_DIR) / "data" / "config.ini", dir / "config.ini");

  const std::map<std::string, std::string> env = {
      {"QK5MOUSE_SIM", socket},
      {"QK5MOUSE_DIR", dir.string()},
      {"DISPLAY", ""},  // leave every desktop's pointer speed alone
      {"XDG_CURRENT_DESKTOP", ""}};
  test::Process run({std::string(QK5_BIN_DIR) + "/qk5ctl", "run"}, env, dir / "run");
  // Running once the first push has gone out.
  for (int i = 0; i < 500 && readFile(dir / "run.err").find("applied") == std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_NE(readFile(dir / "run.err").find("applied"), std::string::npos) << run.err();

  ::setenv("QK5MOUSE_SIM", socket.c_str(), 1);
  const std::string name = SingleInstance::defaultName();
  ::unsetenv("QK5MOUSE_SIM");
  EXPECT_FALSE(SingleInstance::acquire(name));
  EXPECT_EQ(SingleInstance::notifyRunning(name), SingleInstance::Answer::Companion);
  EXPECT_FALSE(run.wait(200ms)) << "a show request must not end the companion";

  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(10s), 0) << run.err();
  test::runProgram({std::string(QK5_BIN_DIR) + "/qk5mouse-sim", "ctl", socket, "quit"}, {},
                   dir / "quit");
  sim.wait(5s);
  // The host-exit report is the last feature report the mouse received.
  const std::string text = readFile(log);
  const auto last = text.rfind(" feature ");
  ASSERT_NE(last, std::string::npos) << text;
  EXPECT_EQ(text.substr(last, text.find('\n', last) - last), " feature 07 20 00 00 00 00 00 00");
}

}  // namespace
}  // namespace qk5
