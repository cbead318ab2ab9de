// Paths that are not readable regular files where a settings file should be:
// named pipes, folders, link loops, devices, files that cannot be opened or
// read, oversized files and temporary files of killed writers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "core/config/app_settings.h"
#include "core/config/ini_file.h"
#include "core/config/mouse_settings.h"
#include "core/config/profile.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

constexpr char kConfig[] = "[Init]\r\nCurConfig=2\r\n[Config2]\r\nK0=7\r\nFIRE_TIME=42\r\n";

int temporaryFileCount(const fs::path& dir, const std::string& name) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("." + name + ".tmp-")) ++count;
  return count;
}

class HostileFileTest : public ::testing::Test {
 protected:
  void TearDown() override { ini::setOpenFunctionForTesting(nullptr); }
  test::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
};

TEST_F(HostileFileTest, NonFilesAreNamedForWhatTheyAreAndNeverReplaced) {
  const fs::path folder = dir_ / "folder.ini";
  fs::create_directory(folder);
  const fs::path fifo = dir_ / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path loop = dir_ / "loop.ini";
  fs::create_symlink("loop.ini", loop);
  const fs::path device = dir_ / "zero.ini";
  fs::create_symlink("/dev/zero", device);
  const fs::path dangling = dir_ / "dangling.ini";
  fs::create_symlink("nowhere.ini", dangling);

  const struct {
    fs::path path;
    FileState state;
    const char* says;
  } cases[] = {
      {folder, FileState::NotRegular, "is a folder"},
      {fifo, FileState::NotRegular, "is a named pipe"},
      {loop, FileState::NotRegular, "is a symbolic link loop"},
      {device, FileState::NotRegular, "is a device"},
      {dangling, FileState::Missing, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    // A named pipe without a writer used to block the open (and the INI lock)
    // for ever; a writer that turns up after two seconds ends such a wait, so
    // the test reports the hang instead of hanging.
    std::jthread unblock([&](std::stop_token stop) {
      const auto until = steady_clock::now() + std::chrono::seconds(2);
      while (!stop.stop_requested() && steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (stop.stop_requested()) return;
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    const auto start = steady_clock::now();
    const IniDocument doc = IniDocument::load(c.path);
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(1)) << "the load blocked";
    unblock.request_stop();
    EXPECT_EQ(doc.state(), c.state);
    EXPECT_NE(doc.problem().find(c.says), std::string::npos) << doc.problem();
    if (c.state == FileState::Missing) continue;
    EXPECT_NE(ini::describeNonFile(c.path).find(c.says), std::string::npos);

    MouseSettings settings;
    settings.fireTime = 99;
    const Result read = readProfile(c.path, 2, false, Language::Chinese, settings);
    EXPECT_FALSE(read);
    EXPECT_NE(read.message().find(c.path.string()), std::string::npos) << read.message();
    EXPECT_EQ(settings.fireTime, 99) << "a failed read leaves the settings alone";
    EXPECT_FALSE(writeProfile(c.path, 2, settings));
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(fs::read_symlink(device), "/dev/zero");
  EXPECT_EQ(ini::describeNonFile(dir_ / "absent.ini"), "does not exist");
}

// Open failures root cannot produce with permissions come from a replaced open.
TEST_F(HostileFileTest, FileThatCannotBeOpenedOrReadIsAnErrorNotAnEmptyProfile) {
  const fs::path config = folder_.write("config.ini", kConfig);
  const struct {
    ini::OpenFunction open;
    const char* reason;
  } cases[] = {
      {[](const char*, int) -> int {
         errno = EACCES;
         return -1;
       },
       "Permission denied"},
      {[](const char*, int) -> int {
         errno = EIO;
         return -1;
       },
       "Input/output error"},
      // A descriptor that fails on read (a directory reads with EISDIR).
      {[](const char*, int flags) -> int { return ::open("/", flags); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ini::setOpenFunctionForTesting(c.open);
    const IniDocument doc = IniDocument::load(config);
    EXPECT_TRUE(doc.failed());
    EXPECT_NE(doc.problem().find(c.reason), std::string::npos) << doc.problem();

    MouseSettings settings;
    settings.buttonFunction[0] = 3;
    EXPECT_FALSE(readProfile(config, 2, false, Language::Chinese, settings));
    EXPECT_EQ(settings.buttonFunction[0], 3);

    AppSettings app;
    const Result loaded = loadSettingsFromConfig(app, settings, config);
    EXPECT_FALSE(loaded);
    EXPECT_NE(loaded.message().find("config.ini"), std::string::npos);

    const Result written = writeProfile(config, 1, settings);
    EXPECT_FALSE(written);
    EXPECT_NE(written.message().find("config.ini"), std::string::npos);
    ini::setOpenFunctionForTesting(nullptr);
    EXPECT_EQ(test::TempFolder::read(config), kConfig);
  }
}

TEST_F(HostileFileTest, OversizedFileIsRefusedWithoutBeingRead) {
  const fs::path config = folder_.write("config.ini", kConfig);
  fs::resize_file(config, kMaxIniFileBytes + 1);
  const IniDocument doc = IniDocument::load(config);
  EXPECT_EQ(doc.state(), FileState::TooLarge);
  EXPECT_NE(doc.problem().find("too large"), std::string::npos) << doc.problem();
  MouseSettings settings;
  EXPECT_FALSE(writeProfile(config, 1, settings));
  EXPECT_EQ(fs::file_size(config), kMaxIniFileBytes + 1);

  // Exactly the limit is still a settings file.
  fs::resize_file(config, kMaxIniFileBytes);
  EXPECT_EQ(IniDocument::load(config).state(), FileState::Read);
}

TEST_F(HostileFileTest, WriteFailureNamesTheFileAndTheReason) {
  const Result written = ini::writeString(dir_ / "no" / "config.ini", u"Init", u"K", u"1");
  EXPECT_FALSE(written);
  EXPECT_NE(written.message().find((dir_ / "no" / "config.ini").string()), std::string::npos);
  EXPECT_NE(written.message().find(std::strerror(ENOENT)), std::string::npos) << written.message();
}

// The pid of a process that has ended.
pid_t endedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(HostileFileTest, TemporaryFilesOfEndedWritersAreRemovedByTheNextWrite) {
  const fs::path config = folder_.write("config.ini", kConfig);
  const auto temp = [&](long pid, const char* n) {
    return folder_.write(".config.ini.tmp-" + std::to_string(pid) + "-" + n, "[Config1]\r\nK0=");
  };
  const fs::path dead = temp(endedPid(), "0");
  const fs::path mine = temp(::getpid(), "7");  // a write of this process: kept
  // pid 1 runs, and started before this file: its writer may still be at work.
  const fs::path running = temp(1, "0");
  // pid 1 started long after this file was last written: the pid was reused.
  const fs::path reused = temp(1, "1");
  fs::last_write_time(reused, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 30));
  const fs::path otherFile =
      folder_.write(".Macro_EN.dat.tmp-" + std::to_string(endedPid()) + "-0", "");
  const fs::path unrelated = folder_.write(".config.ini.tmp-notapid", "");

  MouseSettings settings;
  ASSERT_TRUE(writeProfile(config, 1, settings));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(reused));
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(otherFile)) << "only the temporary files of the written file";
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_EQ(temporaryFileCount(dir_, "config.ini"), 3);
}

}  // namespace
}  // namespace qk5
