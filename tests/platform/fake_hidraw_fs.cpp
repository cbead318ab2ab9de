// Serves hidraw-like files through FUSE from a table of nodes that two sides share under mutex_.
// Tests add nodes, queue reports and unplug from their own thread, while FUSE's worker threads
// answer file operations from the same table. The C callbacks find the object through the FUSE
// context and forward to its methods. A queued report or an unplug wakes a blocked read through
// changed_ and a poller through the handle kept in the node. The macro selects the FUSE interface
// and has to stand before the FUSE header.
#define FUSE_USE_VERSION 35
#include "fake_hidraw_fs.h"

#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace qk5::test {

namespace {

// Works only inside a FUSE callback, where the context carries the pointer given to fuse_new().
FakeHidrawFs* self() {
  return static_cast<FakeHidrawFs*>(fuse_get_context()->private_data);
}

int opGetattr(const char* path, struct stat* st, fuse_file_info*) {
  return self()->getattr(path, st);
}

int opOpen(const char* path, fuse_file_info* fi) {
  bool nonblocking = false;
  int r = self()->open(path, fi->flags, nonblocking);
  if (r == 0) {
    // Without these a read returns end-of-file at once.
    fi->direct_io = 1;
    fi->nonseekable = 1;
  }
  return r;
}

int opRead(const char* path, char* buf, size_t size, off_t, fuse_file_info* fi) {
  return self()->read(path, buf, size, (fi->flags & O_NONBLOCK) != 0);
}

int opIoctl(const char* path, unsigned int cmd, void*, fuse_file_info*, unsigned int, void* data) {
  return self()->ioctl(path, cmd, data);
}

int opPoll(const char* path, fuse_file_info*, fuse_pollhandle* ph, unsigned* reventsp) {
  return self()->poll(path, ph, reventsp);
}

void* opInit(fuse_conn_info*, fuse_config* cfg) {
  cfg->direct_io = 1;
  // What init returns becomes private_data for the later callbacks, so the object's pointer must
  // be passed on or self() would lose it.
  return fuse_get_context()->private_data;
}

}  // namespace

FakeHidrawFs::~FakeHidrawFs() {
  if (fuse_) {
    fuse_exit(fuse_);
    {
      // Wake blocked reads so their threads can finish.
      std::lock_guard lock(mutex_);
      for (auto& [name, node] : nodes_) node.unplugged = true;
      changed_.notify_all();
    }
    // Unmount first: the kernel then ends the session, the loop's workers
    // see it on their /dev/fuse reads and leave, and only then is the
    // session's descriptor closed (fuse_unmount) with no thread still on it.
    if (::umount2(mountPoint_.c_str(), MNT_DETACH) != 0) {
      // umount2 needs a privilege that an ordinary user lacks; the FUSE helper can unmount for its
      // owner, and -z detaches lazily like MNT_DETACH.
      const std::string cmd = "fusermount3 -u -z '" + mountPoint_.string() + "'";
      [[maybe_unused]] int rc = std::system(cmd.c_str());
    }
    if (loop_.joinable()) loop_.join();
    fuse_unmount(fuse_);
    // The loop has ended, so no callback can store another handle; the remaining ones are freed
    // while fuse_ still exists.
    std::lock_guard lock(mutex_);
    for (auto& [name, node] : nodes_)
      if (node.poll) fuse_pollhandle_destroy(node.poll);
    fuse_destroy(fuse_);
  }
  std::error_code ec;
  // Removes just an empty folder, and the error code keeps a failure from throwing in the
  // destructor.
  if (!mountPoint_.empty()) std::filesystem::remove(mountPoint_, ec);
}

bool FakeHidrawFs::mount(const std::filesystem::path& base) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why_ = "/dev/fuse is missing or not accessible";
    return false;
  }
  mountPoint_ = base / "dev";
  std::filesystem::create_directories(mountPoint_);
  static fuse_operations ops = [] {
    fuse_operations o{};
    o.getattr = opGetattr;
    // Lists the dot entries alone, so nodes are reached by their path and do not appear in a
    // listing.
    o.readdir = [](const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                   fuse_readdir_flags) -> int {
      if (std::strcmp(path, "/") != 0) return -ENOENT;
      fill(buf, ".", nullptr, 0, fuse_fill_dir_flags{});
      fill(buf, "..", nullptr, 0, fuse_fill_dir_flags{});
      return 0;
    };
    o.open = opOpen;
    o.read = opRead;
    o.ioctl = opIoctl;
    o.poll = opPoll;
    o.init = opInit;
    return o;
  }();
  const char* argv[] = {"fake-hidraw", nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, const_cast<char**>(argv));
  fuse_ = fuse_new(&args, &ops, sizeof ops, this);
  fuse_opt_free_args(&args);
  if (!fuse_) {
    why_ = "fuse_new failed";
    return false;
  }
  if (fuse_mount(fuse_, mountPoint_.c_str()) != 0) {
    fuse_destroy(fuse_);
    // Null tells the destructor that there is no mount to undo and no loop to join.
    fuse_ = nullptr;
    why_ = "mounting a FUSE file system failed (no permission in this environment?)";
    return false;
  }
  // A blocking read occupies its worker until a report comes, so several workers are needed to
  // answer an ioctl or a poll meanwhile.
  loop_ = std::thread([this] {
    fuse_loop_config config{};
    config.clone_fd = 0;
    config.max_idle_threads = 10;
    fuse_loop_mt(fuse_, &config);
  });
  return true;
}

// Keys carry the leading slash of FUSE paths: "hidraw0" is stored as "/hidraw0". An existing node
// of that name is replaced.
void FakeHidrawFs::addNode(const std::string& name, FakeNode node) {
  std::lock_guard lock(mutex_);
  nodes_["/" + name] = std::move(node);
}

void FakeHidrawFs::pushInput(const std::string& name, std::vector<uint8_t> report) {
  std::lock_guard lock(mutex_);
  FakeNode& n = nodes_.at("/" + name);
  n.inputs.push_back(std::move(report));
  changed_.notify_all();
  // A poll handle is used for one wake-up, then freed and cleared; the next poll brings a new one.
  if (n.poll) {
    fuse_notify_poll(n.poll);
    fuse_pollhandle_destroy(n.poll);
    n.poll = nullptr;
  }
}

// Reports still queued stay in the node but are no longer delivered, as read() tests unplugged
// first. An unknown name throws from at().
void FakeHidrawFs::unplug(const std::string& name) {
  std::lock_guard lock(mutex_);
  FakeNode& n = nodes_.at("/" + name);
  n.unplugged = true;
  changed_.notify_all();
  if (n.poll) {
    fuse_notify_poll(n.poll);
    fuse_pollhandle_destroy(n.poll);
    n.poll = nullptr;
  }
}

std::vector<std::vector<uint8_t>> FakeHidrawFs::features(const std::string& name) {
  std::lock_guard lock(mutex_);
  return nodes_.at("/" + name).features;
}

std::vector<unsigned> FakeHidrawFs::featureIoctlSizes(const std::string& name) {
  std::lock_guard lock(mutex_);
  return nodes_.at("/" + name).featureIoctlSizes;
}

FakeNode* FakeHidrawFs::find(const char* path) {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : &it->second;
}

int FakeHidrawFs::getattr(const char* path, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  std::lock_guard lock(mutex_);
  if (!find(path)) return -ENOENT;
  st->st_mode = S_IFREG | 0666;
  st->st_nlink = 1;
  return 0;
}

int FakeHidrawFs::open(const char* path, int, bool&) {
  std::lock_guard lock(mutex_);
  FakeNode* n = find(path);
  if (!n) return -ENOENT;
  if (n->openError) return -n->openError;
  if (n->unplugged) return -ENODEV;
  return 0;
}

int FakeHidrawFs::read(const char* path, char* buf, size_t size, bool nonblocking) {
  std::unique_lock lock(mutex_);
  FakeNode* n = find(path);
  if (!n) return -ENOENT;
  for (;;) {
    if (n->unplugged) return -EIO;
    if (!n->inputs.empty()) break;
    if (nonblocking) return -EAGAIN;
    if (fuse_interrupted()) return -EINTR;
    // The wait releases the mutex so that pushInput() and unplug() can get in. `n` stays valid
    // meanwhile, because nodes are not erased and a std::map keeps its elements in place. The 20
    // ms limit brings the loop back to the interruption check, which changed_ does not announce.
    changed_.wait_for(lock, std::chrono::milliseconds(20));
  }
  // The whole report leaves the queue even when the buffer is shorter: 8 bytes read with size 3
  // give 3, and the other 5 are dropped.
  std::vector<uint8_t> report = std::move(n->inputs.front());
  n->inputs.pop_front();
  const size_t len = std::min(size, report.size());
  std::memcpy(buf, report.data(), len);
  return static_cast<int>(len);
}

int FakeHidrawFs::ioctl(const char* path, unsigned cmd, void* data) {
  std::lock_guard lock(mutex_);
  FakeNode* n = find(path);
  if (!n) return -ENOENT;
  if (n->unplugged) return -ENODEV;
  const unsigned size = _IOC_SIZE(cmd);
  if (cmd == HIDIOCGRDESCSIZE) {
    const int s = static_cast<int>(n->descriptor.size());
    std::memcpy(data, &s, sizeof s);
    return 0;
  }
  if (cmd == HIDIOCGRDESC) {
    hidraw_report_descriptor d{};
    d.size = static_cast<uint32_t>(n->descriptor.size());
    std::memcpy(d.value, n->descriptor.data(), n->descriptor.size());
    std::memcpy(data, &d, sizeof d);
    return 0;
  }
  if (cmd == HIDIOCGRAWINFO) {
    hidraw_devinfo info{};
    info.bustype = 3;  // USB
    info.vendor = static_cast<int16_t>(n->vendor);
    info.product = static_cast<int16_t>(n->product);
    std::memcpy(data, &info, sizeof info);
    return 0;
  }
  // The length is part of the request number, so type and number are compared alone and the length
  // is taken from `size`; an 8-byte report arrives with size 8.
  if (_IOC_TYPE(cmd) == 'H' && _IOC_NR(cmd) == _IOC_NR(HIDIOCSFEATURE(0))) {
    if (size < 2) return -EINVAL;  // as the kernel: an id and one byte at least
    auto* p = static_cast<const uint8_t*>(data);
    n->features.emplace_back(p, p + size);
    n->featureIoctlSizes.push_back(size);
    return static_cast<int>(size);
  }
  return -ENOTTY;
}

int FakeHidrawFs::poll(const char* path, fuse_pollhandle* ph, unsigned* revents) {
  std::lock_guard lock(mutex_);
  FakeNode* n = find(path);
  if (!n) return -ENOENT;
  // The node owns the latest handle and frees the one it replaces; a null handle means that no
  // wake-up is asked for.
  if (ph) {
    if (n->poll) fuse_pollhandle_destroy(n->poll);
    n->poll = ph;
  }
  *revents = 0;
  // Unplugging outranks queued reports here, in the same order as in read().
  if (n->unplugged)
    *revents = POLLERR | POLLHUP;
  else if (!n->inputs.empty())
    *revents = POLLIN | POLLRDNORM;
  return 0;
}

}  // namespace qk5::test
