// Ports through which the device link reaches the outside world: the HID bus
// (hidraw, the simulated mouse, or a fake in tests), relative pointer moves,
// the desktop's pointer speed and wheel lines, program starts, time, and the
// worker threads' scheduling priority. The core declares them; qk5platform
// implements them; tests substitute fakes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace qk5 {

// ---------------------------------------------------------------------------
// HID bus

// One HID node as the system presents it (a hidraw node, or one interface of
// the simulated mouse). A node may carry several top-level collections; the
// core splits it into one "interface" per (node, collection) by parsing
// `reportDescriptor` (see report_descriptor.h), as Windows does.
struct HidNodeInfo {
  std::string path;  // what open() takes, and what change events carry
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::vector<uint8_t> reportDescriptor;  // the whole descriptor of the node
};

enum class HidAccess { kRead, kWrite };

enum class HidReadStatus {
  kOk,         // one report was read; `length` bytes are in the buffer
  kError,      // a transient failure (EINTR, EAGAIN, ...): the caller retries later
  kGone,       // the device was removed (EIO, POLLHUP): no report will come again
  kCancelled,  // cancelRead() was called: the caller is shutting down
};

struct HidReadResult {
  HidReadStatus status = HidReadStatus::kError;
  size_t length = 0;  // bytes stored, report id first (0 unless kOk)
  int error = 0;      // errno-style code for kError / kGone, 0 otherwise
};

// An open node. Thread-safe: one thread may block in readInput() while
// another sends feature reports or calls cancelRead().
class HidHandle {
 public:
  virtual ~HidHandle() = default;

  // Sends one feature report. data[0] is the report id, `length` counts it
  // (the HIDIOCSFEATURE convention). Returns 0 on success or an errno value.
  virtual int sendFeature(const uint8_t* data, size_t length) = 0;

  // Blocks until one input report arrives and copies at most `capacity` bytes
  // of it into `buffer` (report id first; a longer report is cut).
  virtual HidReadResult readInput(uint8_t* buffer, size_t capacity) = 0;

  // Makes a readInput() blocked now, and every later one, return kCancelled
  // at once. Used to stop the listener thread.
  virtual void cancelRead() = 0;
};

struct HidOpenResult {
  std::shared_ptr<HidHandle> handle;  // null on failure
  int error = 0;                      // errno value when handle is null (EACCES, ENOENT, ...)
};

enum class HidChangeKind { kArrival, kRemoval };

struct HidChange {
  HidChangeKind kind = HidChangeKind::kArrival;
  std::string path;  // the node path, as HidNodeInfo::path
};

class HidBus {
 public:
  virtual ~HidBus() = default;

  // The nodes present now, in a stable order (the same order on every call
  // while nothing is plugged or unplugged; hidraw: by node number).
  virtual std::vector<HidNodeInfo> list() = 0;

  // Opens a node for reading input reports or for sending feature reports.
  virtual HidOpenResult open(const std::string& path, HidAccess access) = 0;

  // Starts delivering arrivals and removals of HID nodes to `callback`. The
  // bus calls it on the host's main thread (the Qt event loop, or the loop
  // of `qk5ctl run`), never from a thread of its own. Returns false when the
  // system offers no notifications. The core calls this at most once.
  virtual bool watchChanges(std::function<void(const HidChange&)> callback) = 0;
};

// ---------------------------------------------------------------------------
// Host effects of the macro player and the settings push

// Moves the system pointer relative to where it is now.
class PointerMover {
 public:
  virtual ~PointerMover() = default;
  virtual void moveBy(int dx, int dy) = 0;
};

// The desktop-wide settings the program owns. A get that fails returns
// nullopt and the caller leaves the setting unchanged.
class SystemSettings {
 public:
  virtual ~SystemSettings() = default;
  // Pointer speed on the Windows scale 1 (slowest) ... 20 (fastest), 10 neutral.
  virtual std::optional<int> pointerSpeed() = 0;
  // Sets, persists for the user and announces the change. Returns success.
  virtual bool setPointerSpeed(int speed) = 0;
  virtual std::optional<int> wheelScrollLines() = 0;
  virtual bool setWheelScrollLines(int lines) = 0;
};

// The programs a button can start. Their Windows names are "calc.exe" and
// "cmd.exe" (hostProgramName); each platform maps them to its own candidates.
enum class HostProgram { kCalculator, kCommandPrompt };

inline const char* hostProgramName(HostProgram program) {
  return program == HostProgram::kCalculator ? "calc.exe" : "cmd.exe";
}

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Starts the program detached, without a shell, and never waits for it.
  // Returns whether a candidate could be started (callers ignore it).
  virtual bool launch(HostProgram program) = 0;
};

// ---------------------------------------------------------------------------
// Time

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;

  // Monotonic time.
  virtual TimePoint now() = 0;

  // Sleeps until `deadline` (returns at once when it has passed). Returns
  // early, with false, as soon as `stop` is requested; true otherwise.
  virtual bool sleepUntil(TimePoint deadline, std::stop_token stop) = 0;

  // Time of day in UTC (the macro recorder's time stamps).
  virtual std::chrono::system_clock::time_point utcNow() {
    return std::chrono::system_clock::now();
  }
};

// The real clock: std::chrono::steady_clock, sleeping on a condition variable
// so a stop request wakes it. Needs nothing from the platform.
class SteadyClock : public Clock {
 public:
  TimePoint now() override;
  bool sleepUntil(TimePoint deadline, std::stop_token stop) override;
};

Clock& steadyClock();  // one process-wide instance

// ---------------------------------------------------------------------------
// Thread priority

class ThreadPriority {
 public:
  virtual ~ThreadPriority() = default;
  // Asks for real-time scheduling (SCHED_FIFO) for the calling thread; falls
  // back quietly to the normal policy. Returns whether it was granted.
  virtual bool raiseCurrentThread() = 0;
};

// A priority port that never asks for anything (tests, unprivileged hosts).
class NormalThreadPriority : public ThreadPriority {
 public:
  bool raiseCurrentThread() override { return false; }
};

}  // namespace qk5
