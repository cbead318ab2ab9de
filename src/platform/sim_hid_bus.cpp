/*
 * Carries two kinds of traffic over one socket: requests that wait for an answer, and reports and
 * plug events that arrive unasked. The receiver thread hands reports to the open handles, queues
 * plug events for dispatchChanges() and puts other frames into a single reply slot, where
 * request() picks them up. Bus and handles share one Shared object, so a handle may outlive its
 * bus and then gets errors. open() knows only paths that an earlier list() returned.
 */
#include "platform/sim_hid_bus.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/base/trace.h"
#include "platform/sim_protocol.h"
#include "platform/thread_priority.h"

namespace qk5 {

namespace {
// How long a request waits for the simulator. It only answers one program at
// a time, so a long wait means another program holds it.
constexpr auto kReplyTimeout = std::chrono::seconds(10);
// Reports queued per open node before the oldest are dropped (hidraw keeps 64).
constexpr std::size_t kQueueLimit = 64;

class SimHandle;
}  // namespace

// Handles own this object through shared_ptr while it refers to them by weak_ptr, so neither keeps
// the other alive in a circle. fd is set before the receiver starts and reset only after it has
// been joined.
struct SimHidBus::Shared {
  int fd = -1;
  int eventFd = -1;
  std::thread receiver;

  std::mutex mutex;
  std::condition_variable replied;
  std::optional<sim::Frame> reply;
  // Stays true until the greeting has been sent, so a bus that failed to connect refuses requests
  // at once.
  bool closed = true;
  std::string problem;
  std::vector<std::weak_ptr<SimHandle>> handles;
  std::vector<std::pair<std::string, uint8_t>> ids;  // path -> interface id, from the last list
  std::deque<HidChange> changes;

  // Taken before mutex and held for the whole exchange: there is one reply slot, and an answer is
  // matched by its type alone.
  std::mutex requestMutex;  // one request on the wire at a time

  std::optional<sim::Frame> request(sim::MsgType type, const std::vector<uint8_t>& payload,
                                    sim::MsgType answer);
  void receive();
  void markGone(const std::string* path);  // null: every handle
  void queueChange(HidChangeKind kind, const std::string& path);
  std::optional<uint8_t> idOf(const std::string& path);
};

namespace {

// One open interface. Feature reports go out through the shared request(), while input reports
// wait in a queue of its own that the receiver fills.
class SimHandle : public HidHandle {
 public:
  SimHandle(std::shared_ptr<SimHidBus::Shared> shared, uint8_t id, std::string path,
            HidAccess access)
      : shared_(std::move(shared)), id_(id), path_(std::move(path)), access_(access) {}

  int sendFeature(const uint8_t* data, size_t length) override {
    if (length < 1) return EINVAL;
    {
      // The lock covers only this check. request() may wait for seconds, and the receiver, which
      // has to bring the answer, needs the same mutex in deliver() and markGone().
      std::lock_guard lock(mutex_);
      if (gone_) return ENODEV;
    }
    sim::Writer w;
    w.u8(id_).raw(data, length);
    auto f = shared_->request(sim::MsgType::Feature, w.take(), sim::MsgType::Status);
    if (!f) return ENODEV;
    sim::Reader in(f->payload);
    const uint8_t status = in.u8();
    return in.failed() ? EIO : status;
  }

  HidReadResult readInput(uint8_t* buffer, size_t capacity) override {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return cancelled_ || gone_ || !queue_.empty(); });
    // The order decides what a reader sees: a cancel wins over waiting reports, but reports queued
    // before the node went away are still handed out, and kGone follows once the queue is empty.
    if (cancelled_) return {HidReadStatus::kCancelled, 0, 0};
    if (queue_.empty()) return {HidReadStatus::kGone, 0, EIO};
    std::vector<uint8_t> report = std::move(queue_.front());
    queue_.pop_front();
    // The whole report has left the queue, so bytes beyond capacity are dropped rather than kept
    // for the next read.
    const size_t n = std::min(capacity, report.size());
    std::memcpy(buffer, report.data(), n);
    return {HidReadStatus::kOk, n, 0};
  }

  void cancelRead() override {
    std::lock_guard lock(mutex_);
    // Nothing resets this flag, so each later read on the handle returns kCancelled at once.
    cancelled_ = true;
    arrived_.notify_all();
  }

  void deliver(std::vector<uint8_t> report) {
    std::lock_guard lock(mutex_);
    if (gone_ || access_ != HidAccess::kRead) return;
    // A slow reader loses the oldest data: with 64 reports waiting, the next one pushes out the
    // first.
    if (queue_.size() == kQueueLimit) queue_.pop_front();
    queue_.push_back(std::move(report));
    arrived_.notify_all();
  }

  void markGone() {
    std::lock_guard lock(mutex_);
    gone_ = true;
    arrived_.notify_all();
  }

  uint8_t id() const { return id_; }
  const std::string& path() const { return path_; }

 private:
  std::shared_ptr<SimHidBus::Shared> shared_;
  const uint8_t id_;
  const std::string path_;
  const HidAccess access_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::vector<uint8_t>> queue_;
  bool cancelled_ = false;
  bool gone_ = false;
};

}  // namespace

std::optional<sim::Frame> SimHidBus::Shared::request(sim::MsgType type,
                                                     const std::vector<uint8_t>& payload,
                                                     sim::MsgType answer) {
  std::lock_guard serial(requestMutex);
  std::unique_lock lock(mutex);
  if (closed) return std::nullopt;
  // Drops an answer left over from an earlier exchange. This has to happen before the send, since
  // clearing afterwards could throw away a fast reply.
  reply.reset();
  // The receiver needs this mutex to pass frames on, so it is not held while the send may block;
  // requestMutex still keeps other senders off the socket.
  lock.unlock();
  if (!sim::sendFrame(fd, type, payload)) return std::nullopt;
  lock.lock();
  if (!replied.wait_for(lock, kReplyTimeout, [&] { return reply.has_value() || closed; })) {
    // A late answer could be mistaken for that of a later request, so a timeout gives up the whole
    // connection. The shutdown ends the receiver's read, and the receiver then marks the handles
    // gone. It fills in problem only when that is empty, so the reason set here survives.
    problem = "the simulated mouse did not answer (another program may be using it)";
    closed = true;
    ::shutdown(fd, SHUT_RDWR);
    return std::nullopt;
  }
  // The wait also ends when the connection closes, which leaves no reply. An answer of another
  // type fails this request but keeps the connection.
  if (!reply || reply->type != answer) return std::nullopt;
  return std::exchange(reply, std::nullopt);
}

std::optional<uint8_t> SimHidBus::Shared::idOf(const std::string& path) {
  std::lock_guard lock(mutex);
  for (const auto& [p, id] : ids)
    if (p == path) return id;
  return std::nullopt;
}

void SimHidBus::Shared::markGone(const std::string* path) {
  // Strong references are collected under the lock and used after it, so this mutex and a handle's
  // own are not held together.
  std::vector<std::shared_ptr<SimHandle>> live;
  {
    std::lock_guard lock(mutex);
    for (auto& w : handles)
      if (auto h = w.lock()) live.push_back(std::move(h));
  }
  for (auto& h : live)
    if (!path || h->path() == *path) h->markGone();
}

void SimHidBus::Shared::queueChange(HidChangeKind kind, const std::string& path) {
  {
    std::lock_guard lock(mutex);
    changes.push_back({kind, path});
  }
  // Signalled after the change is queued. The other way round, the reader could clear the signal,
  // find nothing and go back to sleep with the change still to come.
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(eventFd, &one, sizeof one);
}

void SimHidBus::Shared::receive() {
  // Runs until readFrame() returns nothing, which the shutdown in the destructor or after a
  // timeout brings about.
  while (auto f = sim::readFrame(fd)) {
    sim::Reader in(f->payload);
    switch (f->type) {
      case sim::MsgType::Input: {
        const uint8_t id = in.u8();
        std::vector<uint8_t> report = in.rest();
        if (in.failed() || report.empty()) break;
        std::vector<std::shared_ptr<SimHandle>> live;
        {
          std::lock_guard lock(mutex);
          for (auto& w : handles)
            if (auto h = w.lock(); h && h->id() == id) live.push_back(std::move(h));
        }
        // Several handles may be open on the same interface, and each gets its own copy of the
        // report.
        for (auto& h : live) h->deliver(report);
        break;
      }
      case sim::MsgType::DeviceEvent: {
        const uint8_t kind = in.u8();
        const std::string path = in.str();
        if (in.failed()) break;
        if (kind == static_cast<uint8_t>(sim::DeviceEventKind::Removal)) {
          // The handles are marked first, so by the time the removal callback runs, reads on that
          // node are already ending.
          markGone(&path);
          queueChange(HidChangeKind::kRemoval, path);
        } else if (kind == static_cast<uint8_t>(sim::DeviceEventKind::Arrival)) {
          queueChange(HidChangeKind::kArrival, path);
        }
        break;
      }
      // Any other frame counts as an answer; request() checks whether it is the type it waits for.
      default: {
        std::lock_guard lock(mutex);
        reply = std::move(*f);
        replied.notify_all();
      }
    }
  }
  // The simulator went away: to the program, every node of it was removed.
  std::vector<std::string> paths;
  {
    std::lock_guard lock(mutex);
    closed = true;
    if (problem.empty()) problem = "the simulated mouse closed the connection";
    for (const auto& [p, id] : ids) paths.push_back(p);
    replied.notify_all();
  }
  markGone(nullptr);
  for (const std::string& p : paths) queueChange(HidChangeKind::kRemoval, p);
}

SimHidBus::SimHidBus(std::string socketPath)
    : socketPath_(std::move(socketPath)), shared_(std::make_shared<Shared>()) {
  shared_->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  shared_->fd = sim::connectSocket(socketPath_);
  if (shared_->fd < 0) {
    shared_->problem = "cannot reach the simulated mouse at " + socketPath_ + ": " +
                       std::strerror(errno) + " (start it with: qk5mouse-sim --socket " +
                       socketPath_ + ")";
    trace("sim: %s", shared_->problem.c_str());
    return;
  }
  sim::Writer hello;
  hello.u8(static_cast<uint8_t>(sim::Role::Program)).u8(sim::kProtocolVersion);
  if (!sim::sendFrame(shared_->fd, sim::MsgType::Hello, hello.take())) {
    shared_->problem = "the simulated mouse at " + socketPath_ + " closed the connection";
    return;
  }
  shared_->closed = false;
  // The thread gets a plain pointer, which is enough because the destructor joins it before the
  // bus lets go of Shared.
  shared_->receiver = std::thread([s = shared_.get()] {
    // This thread stands where the kernel's hidraw driver would: every
    // input report passes through it on its way to the listener, so it gets
    // the listener's priority where the system allows.
    LinuxThreadPriority().raiseCurrentThread();
    s->receive();
  });
  trace("sim: connected to %s", socketPath_.c_str());
}

SimHidBus::~SimHidBus() {
  // The shutdown wakes the receiver from its blocking read so that the join can return. Closing
  // waits for the join, or the descriptor number could be reused while the thread still reads from
  // it. By then receive() has set closed, so requests from surviving handles stop before they
  // touch fd.
  if (shared_->fd >= 0) ::shutdown(shared_->fd, SHUT_RDWR);
  if (shared_->receiver.joinable()) shared_->receiver.join();
  if (shared_->fd >= 0) ::close(shared_->fd);
  if (shared_->eventFd >= 0) ::close(shared_->eventFd);
  shared_->fd = -1;
}

std::vector<HidNodeInfo> SimHidBus::list() {
  std::vector<HidNodeInfo> nodes;
  auto f = shared_->request(sim::MsgType::List, {}, sim::MsgType::ListReply);
  if (!f) return nodes;
  sim::Reader in(f->payload);
  const uint8_t count = in.u8();
  std::vector<std::pair<std::string, uint8_t>> ids;
  for (uint8_t i = 0; i < count && !in.failed(); ++i) {
    HidNodeInfo node;
    const uint8_t id = in.u8();
    node.vendorId = in.u16();
    node.productId = in.u16();
    node.path = in.str();
    node.reportDescriptor = in.block();
    // A node cut short is dropped, while those read completely before it are kept.
    if (in.failed()) break;
    ids.emplace_back(node.path, id);
    nodes.push_back(std::move(node));
  }
  std::lock_guard lock(shared_->mutex);
  for (auto& entry : ids) {
    // Paths are only added and keep the id they were first listed with, so when the connection
    // ends, each path listed so far is reported as removed.
    bool known = false;
    for (auto& old : shared_->ids) known = known || old.first == entry.first;
    if (!known) shared_->ids.push_back(entry);
  }
  return nodes;
}

HidOpenResult SimHidBus::open(const std::string& path, HidAccess access) {
  auto id = shared_->idOf(path);
  if (!id) return {nullptr, ENOENT};
  sim::Writer w;
  w.u8(*id).u8(static_cast<uint8_t>(access == HidAccess::kRead ? sim::OpenMode::Read
                                                               : sim::OpenMode::Write));
  // Register first, so no report sent right after the open is lost.
  auto handle = std::make_shared<SimHandle>(shared_, *id, path, access);
  {
    std::lock_guard lock(shared_->mutex);
    // Closed handles leave expired entries behind; sweeping them here keeps the vector from
    // growing with each open.
    std::erase_if(shared_->handles, [](const std::weak_ptr<SimHandle>& h) { return h.expired(); });
    shared_->handles.push_back(handle);
  }
  auto f = shared_->request(sim::MsgType::Open, w.take(), sim::MsgType::Status);
  // On failure the local pointer is the only owner, so returning destroys the handle and its
  // registered entry expires by itself.
  if (!f) return {nullptr, ENODEV};
  sim::Reader in(f->payload);
  const uint8_t status = in.u8();
  if (in.failed()) return {nullptr, ENODEV};
  if (status != 0) return {nullptr, status};
  return {handle, 0};
}

bool SimHidBus::watchChanges(std::function<void(const HidChange&)> callback) {
  callback_ = std::move(callback);
  return shared_->eventFd >= 0;
}

int SimHidBus::changeFd() const {
  return callback_ ? shared_->eventFd : -1;
}

void SimHidBus::dispatchChanges() {
  uint64_t count;
  // One read clears the signal for all changes queued so far. It comes before the swap, so a
  // change added in between signals again and costs at most one empty round.
  [[maybe_unused]] ssize_t n = ::read(shared_->eventFd, &count, sizeof count);
  std::deque<HidChange> changes;
  {
    std::lock_guard lock(shared_->mutex);
    changes.swap(shared_->changes);
  }
  // The callbacks run on the caller's thread with the mutex released, so they may call list() or
  // open(), which lock it themselves.
  for (const HidChange& c : changes)
    if (callback_) callback_(c);
}

std::string SimHidBus::problem() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->problem;
}

std::string SimHidBus::description() const {
  return "simulated mouse at " + socketPath_;
}

}  // namespace qk5
