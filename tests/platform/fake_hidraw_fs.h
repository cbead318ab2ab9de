// A FUSE file system whose files behave like hidraw nodes at the
// file-descriptor level: open, the hidraw ioctls, one report per blocking
// read, poll wake-ups and unplugging. Lets the real hidraw code run in tests
// on machines that cannot create kernel HID devices.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct fuse;
struct fuse_pollhandle;

namespace qk5::test {

struct FakeNode {
  std::vector<uint8_t> descriptor;
  uint16_t vendor = 0;
  uint16_t product = 0;
  int openError = 0;  // errno the open answers with; 0 opens
  // Filled by the server:
  std::vector<std::vector<uint8_t>> features;  // every HIDIOCSFEATURE payload, id first
  std::vector<unsigned> featureIoctlSizes;
  std::deque<std::vector<uint8_t>> inputs;
  bool unplugged = false;
  fuse_pollhandle* poll = nullptr;
};

class FakeHidrawFs {
 public:
  FakeHidrawFs() = default;
  ~FakeHidrawFs();

  // Mounts on a fresh folder under `base`. False, with why() telling the
  // reason, when FUSE is unavailable here.
  bool mount(const std::filesystem::path& base);
  const std::string& why() const { return why_; }
  const std::filesystem::path& mountPoint() const { return mountPoint_; }

  void addNode(const std::string& name, FakeNode node);
  void pushInput(const std::string& name, std::vector<uint8_t> report);
  void unplug(const std::string& name);
  std::vector<std::vector<uint8_t>> features(const std::string& name);
  std::vector<unsigned> featureIoctlSizes(const std::string& name);

  // Callbacks of the file system (public for the C trampolines).
  int getattr(const char* path, struct stat* st);
  int open(const char* path, int flags, bool& nonblocking);
  int read(const char* path, char* buf, size_t size, bool nonblocking);
  int ioctl(const char* path, unsigned cmd, void* data);
  int poll(const char* path, fuse_pollhandle* ph, unsigned* revents);

 private:
  FakeNode* find(const char* path);  // with mutex_ held

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, FakeNode> nodes_;
  std::filesystem::path mountPoint_;
  std::string why_;
  struct fuse* fuse_ = nullptr;
  std::thread loop_;
};

}  // namespace qk5::test
