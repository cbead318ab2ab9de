/*
 * Serves the simulated mouse over a Unix socket and also holds the control client that steers it.
 * One thread polls the listening socket, a signal descriptor and the clients; bytes go through
 * each client's frame decoder to the handler for its role. One program at a time drives the mouse
 * while later ones wait their turn, and control clients inject input, unplug the mouse or wait for
 * reports. Closing a client only marks it, and the list is cleaned once nobody holds pointers into
 * it.
 */
#include "programs/qk5mouse-sim/server.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <thread>

#include "core/base/trace.h"
#include "platform/sim_protocol.h"
#include "programs/qk5mouse-sim/descriptors.h"
#include "programs/qk5mouse-sim/firmware.h"

namespace qk5::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kButtonEventBase = 0xF0;  // event code = 0xF0 + physical button code
constexpr uint8_t kReleaseState = 0x80;
constexpr int kDefaultWaitMs = 10000;
constexpr int kListenBacklog = 16;

// These values travel in the first byte of a control reply and become the exit status of
// runControl.
enum ControlExit { kCtlOk = 0, kCtlFailed = 1, kCtlUsage = 2 };

// A client starts as Unknown and its first frame must be a Hello that settles the role. After that
// only WaitingProgram changes, to Program, when the place becomes free.
struct Client {
  int fd = -1;
  FrameDecoder decoder;
  enum Role { Unknown, Program, WaitingProgram, Control } role = Unknown;
};

// A wait-reports request not yet answered. It names its client by descriptor, so closeClient must
// remove it before the number can be reused.
struct PendingWait {
  int fd;
  unsigned target;
  Clock::time_point deadline;
};

std::optional<unsigned long> parseNumber(const std::string& s, int base) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  // strtoul reports overflow only through errno, which a success does not reset.
  errno = 0;
  unsigned long v = std::strtoul(s.c_str(), &end, base);
  // The whole string must be used up, so "12x" fails. The minus test is needed because strtoul
  // accepts "-1" and wraps it to a huge number.
  if (errno != 0 || *end != '\0' || s[0] == '-') return std::nullopt;
  return v;
}

std::optional<uint8_t> parseHexByte(const std::string& s) {
  auto v = parseNumber(s, 16);
  if (!v || *v > 0xFF) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

// "06 f1 00" or "06f100" or a mix: every word is one or more hex byte pairs.
std::optional<std::vector<uint8_t>> parseHexWords(const std::vector<std::string>& words) {
  std::vector<uint8_t> bytes;
  for (const std::string& w : words) {
    std::string word = w;
    // Needed for long words: cut into pairs, "0x06f1" would begin with "0x", which is no byte.
    if (word.rfind("0x", 0) == 0 || word.rfind("0X", 0) == 0) word = word.substr(2);
    // A single digit is accepted here, so "6" means 06. Longer words need an even number of
    // digits: "06f100" gives 06, f1, 00, while "6f1" is refused.
    if (word.size() <= 2) {
      auto b = parseHexByte(word);
      if (!b) return std::nullopt;
      bytes.push_back(*b);
      continue;
    }
    if (word.size() % 2 != 0) return std::nullopt;
    for (std::size_t i = 0; i < word.size(); i += 2) {
      auto b = parseHexByte(word.substr(i, 2));
      if (!b) return std::nullopt;
      bytes.push_back(*b);
    }
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// Owns the client sockets and closes them; the listening socket and the log stay with runServer,
// which closes them after run() returns.
class Server {
 public:
  Server(int listenFd, int signalFd, std::FILE* log)
      : listenFd_(listenFd), signalFd_(signalFd), log_(log), start_(Clock::now()) {
    for (auto& g : openRead_) g = kNever;
    for (auto& g : openWrite_) g = kNever;
  }

  // Runs until a signal or the quit command sets quit_, then returns 0; a poll failure other than
  // an interruption returns 1. The poll list is rebuilt each round because clients and their roles
  // change in between.
  int run() {
    while (!quit_) {
      std::vector<pollfd> fds;
      fds.push_back({listenFd_, POLLIN, 0});
      fds.push_back({signalFd_, POLLIN, 0});
      std::vector<Client*> polled;
      for (Client& c : clients_) {
        // A waiting program is not read until its turn; a hang-up still shows.
        fds.push_back({c.fd, static_cast<short>(c.role == Client::WaitingProgram ? 0 : POLLIN), 0});
        polled.push_back(&c);
      }
      int r = ::poll(fds.data(), fds.size(), pollTimeoutMs());
      if (r < 0 && errno != EINTR) return 1;
      if (r > 0) {
        if (fds[1].revents & POLLIN) {
          signalfd_siginfo info;
          if (::read(signalFd_, &info, sizeof info) > 0) quit_ = true;
        }
        if (fds[0].revents & POLLIN) acceptClient();
        // polled[i] belongs to fds[i + 2], after the two fixed entries. A client accepted just
        // above is not in either list and gets its turn next round.
        for (std::size_t i = 0; i < polled.size(); ++i) {
          if (fds[i + 2].revents) serviceClient(*polled[i]);
        }
        // Erasing has to wait until here, since polled holds pointers to the list's elements.
        dropClosed();
      }
      // Also runs when poll timed out or was interrupted, as a deadline may be the very reason it
      // returned.
      expireWaits();
    }
    for (Client& c : clients_) {
      if (c.role == Client::Program) logEvent("disconnect");
      ::close(c.fd);
    }
    return 0;
  }

 private:
  static constexpr unsigned kNever = ~0u;

  double elapsedMs() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  }

  void logEvent(const char* event, const std::vector<uint8_t>* bytes = nullptr, double at = -1) {
    if (!log_) return;
    // A negative time means now; callers that acted before logging pass the moment they noted
    // earlier.
    if (at < 0) at = elapsedMs();
    if (bytes)
      std::fprintf(log_, "%.3f %s %s\n", at, event, hexBytes(bytes->data(), bytes->size()).c_str());
    else
      std::fprintf(log_, "%.3f %s\n", at, event);
    // Flushed per line, so a reader following the file sees each event as it happens.
    std::fflush(log_);
  }

  int pollTimeoutMs() const {
    if (waits_.empty()) return -1;
    auto soonest = waits_.front().deadline;
    for (const PendingWait& w : waits_) soonest = std::min(soonest, w.deadline);
    // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin until the
    // deadline. Without waits the timeout is -1, which blocks until something happens.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(soonest - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
  }

  void acceptClient() {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    Client c;
    c.fd = fd;
    clients_.push_back(std::move(c));
  }

  // Closes the socket and marks the client with fd -1, but leaves it in the list so that callers
  // may still hold a reference. A second call does nothing.
  void closeClient(Client& c) {
    if (c.fd < 0) return;
    if (c.role == Client::Program) {
      logEvent("disconnect");
      program_ = nullptr;
      // The next program must open the interfaces itself; it does not inherit this one's.
      for (auto& g : openRead_) g = kNever;
      for (auto& g : openWrite_) g = kNever;
    }
    waits_.remove_if([&](const PendingWait& w) { return w.fd == c.fd; });
    ::close(c.fd);
    c.fd = -1;
  }

  void dropClosed() {
    clients_.remove_if([](const Client& c) { return c.fd < 0; });
    if (!program_) promoteWaitingProgram();
  }

  void promoteWaitingProgram() {
    // New clients are added at the end, so the one that connected earliest among those waiting is
    // chosen.
    for (Client& c : clients_) {
      if (c.role == Client::WaitingProgram) {
        c.role = Client::Program;
        program_ = &c;
        logEvent("connect");
        processFrames(c);  // requests it sent while waiting
        return;
      }
    }
  }

  void serviceClient(Client& c) {
    uint8_t buf[4096];
    // poll was asked for no events on this socket, and it reports errors and hang-ups regardless,
    // so any wake-up here means the peer is gone.
    if (c.role == Client::WaitingProgram) {
      // Only a hang-up wakes a waiting program.
      closeClient(c);
      return;
    }
    ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // Zero bytes is the end of the stream, handled like a read error.
    if (n <= 0) {
      closeClient(c);
      return;
    }
    c.decoder.feed(buf, static_cast<std::size_t>(n));
    processFrames(c);
  }

  void processFrames(Client& c) {
    // Both conditions are checked again after each frame, because handling one may close the
    // client or put it on the waiting list. Frames behind a waiting program's Hello stay in the
    // decoder until it is promoted.
    while (c.fd >= 0 && c.role != Client::WaitingProgram) {
      auto f = c.decoder.next();
      if (!f) {
        // No frame means either that more bytes are needed, and the client is kept, or that the
        // stream cannot be decoded, and it is closed.
        if (c.decoder.broken()) closeClient(c);
        return;
      }
      handleFrame(c, *f);
    }
  }

  void handleFrame(Client& c, const Frame& f) {
    Reader in(f.payload);
    switch (c.role) {
      case Client::Unknown: {
        const uint8_t role = in.u8();
        if (f.type != MsgType::Hello || in.failed()) return closeClient(c);
        if (role == static_cast<uint8_t>(Role::Control)) {
          c.role = Client::Control;
        } else if (role == static_cast<uint8_t>(Role::Program)) {
          // Only one program drives the mouse. A second one gets no refusal; its requests simply
          // go unanswered until the first disconnects.
          if (program_) {
            c.role = Client::WaitingProgram;
          } else {
            c.role = Client::Program;
            program_ = &c;
            logEvent("connect");
          }
        } else {
          closeClient(c);
        }
        return;
      }
      case Client::Program:
        return handleProgram(c, f);
      case Client::Control:
        return handleControl(c, f);
      case Client::WaitingProgram:
        return;
    }
  }

  bool present(uint8_t id) const {
    // Unplugging hides only the mouse's own interfaces: the other vendor's keyboard, id 0, stays
    // present.
    return id < simInterfaces().size() && (plugged_ || !simInterfaces()[id].partOfMouse);
  }

  void reply(Client& c, uint8_t status) { send(c, MsgType::Status, Writer().u8(status).take()); }

  void send(Client& c, MsgType type, const std::vector<uint8_t>& payload) {
    // A failed send closes the client, and for the program that also clears program_. Code that
    // goes on after sending must check again before it uses either.
    if (!sendFrame(c.fd, type, payload)) closeClient(c);
  }

  void handleProgram(Client& c, const Frame& f) {
    Reader in(f.payload);
    switch (f.type) {
      case MsgType::List: {
        Writer w;
        std::vector<uint8_t> ids;
        // The ids are positions in simInterfaces(), not in the reply, so they stay the same
        // whichever interfaces are absent.
        for (uint8_t i = 0; i < simInterfaces().size(); ++i)
          if (present(i)) ids.push_back(i);
        w.u8(static_cast<uint8_t>(ids.size()));
        for (uint8_t i : ids) {
          const SimInterface& s = simInterfaces()[i];
          w.u8(i).u16(s.vendor).u16(s.product).str(s.path);
          w.block(s.descriptor.data(), s.descriptor.size());
        }
        return send(c, MsgType::ListReply, w.take());
      }
      case MsgType::Open: {
        const uint8_t id = in.u8();
        const uint8_t mode = in.u8();
        if (in.failed() || id >= simInterfaces().size()) return reply(c, EINVAL);
        // An id that exists but is unplugged gives ENODEV, which keeps it apart from the EINVAL of
        // an id that was never there.
        if (!present(id)) return reply(c, ENODEV);
        if (mode == static_cast<uint8_t>(OpenMode::Read))
          openRead_[id] = generation_;
        else if (mode == static_cast<uint8_t>(OpenMode::Write))
          openWrite_[id] = generation_;
        else
          return reply(c, EINVAL);
        return reply(c, 0);
      }
      case MsgType::Feature: {
        const uint8_t id = in.u8();
        std::vector<uint8_t> report = in.rest();
        if (in.failed() || id >= simInterfaces().size() || report.empty()) return reply(c, EINVAL);
        // An open counts only for the generation it was made in. Each unplug starts a new one, so
        // after a replug the program has to open the interface again before it may write.
        if (!present(id) || openWrite_[id] != generation_) return reply(c, ENODEV);
        // Only the vendor feature interface takes reports, and only with its own report id; an
        // open interface of another kind answers EPIPE.
        if (id != kVendorFeature || report[0] != kFeatureReportId) return reply(c, EPIPE);
        // A slow mouse (the "slow" command): the report takes this long.
        if (featureDelay_.count() > 0) std::this_thread::sleep_for(featureDelay_);
        // Taken after the delay and before the reply, so the logged time is that of the report's
        // arrival and not of the log write.
        const double at = elapsedMs();
        // Counts each report accepted here, including those whose command the firmware does not
        // know; such a report is also answered with 0.
        ++features_;
        firmware_.apply(report);
        reply(c, 0);
        logEvent("feature", &report, at);
        // Comes after the firmware has changed, so a client released from its wait can ask for the
        // state and see this report in it.
        answerWaits();
        return;
      }
      default:
        return closeClient(c);
    }
  }

  // The payload is one byte of exit code followed by the text to print; runControl splits it the
  // same way.
  void controlReply(Client& c, int code, const std::string& text) {
    Writer w;
    w.u8(static_cast<uint8_t>(code)).raw(text.data(), text.size());
    send(c, MsgType::ControlReply, w.take());
  }

  // An input report from the mouse on its vendor input interface.
  void emitInput(Client& c, const std::vector<uint8_t>& report) {
    if (!plugged_) return controlReply(c, kCtlFailed, "the mouse is unplugged\n");
    // Sent first and logged after, with the time it left: writing the log
    // must not delay the report.
    const double at = elapsedMs();
    // Without a program, or with one that has not opened the interface since the last unplug, the
    // report is dropped. It is still logged, and the control client still gets success.
    if (program_ && openRead_[kVendorInput] == generation_) {
      Writer w;
      w.u8(kVendorInput).raw(report.data(), report.size());
      send(*program_, MsgType::Input, w.take());
    }
    logEvent("input", &report, at);
    controlReply(c, kCtlOk, "input " + hexBytes(report.data(), report.size()) + "\n");
  }

  // COUNT input reports back to back, as fast as the program's socket takes
  // them (the report may be empty or of any length, to try the program's
  // handling of malformed reports). One log line for the lot.
  void flood(Client& c, unsigned long count, const std::vector<uint8_t>& report) {
    if (!plugged_) return controlReply(c, kCtlFailed, "the mouse is unplugged\n");
    unsigned long sent = 0;
    if (program_ && openRead_[kVendorInput] == generation_) {
      // Encoded once, since the same bytes go out for each copy.
      const std::vector<uint8_t> frame = encodeFrame(
          MsgType::Input, Writer().u8(kVendorInput).raw(report.data(), report.size()).take());
      // Counts the copies written in full; a failed write closes the program and ends the loop.
      for (; sent < count && program_; ++sent) {
        if (!writeAll(program_->fd, frame)) {
          closeClient(*program_);
          break;
        }
      }
    }
    const std::string text =
        "flood " + std::to_string(sent) + " x " + std::to_string(report.size()) + " bytes";
    logEvent(text.c_str());
    // Success needs the full count: with no program listening, sent stays 0 and a flood of 5 is
    // reported as failed.
    controlReply(c, sent == count ? kCtlOk : kCtlFailed, text + "\n");
  }

  void deviceEvents(DeviceEventKind kind) {
    if (!program_) return;
    for (const SimInterface& s : simInterfaces()) {
      // One event per interface of the mouse, five in all; the other vendor's keyboard neither
      // leaves nor arrives.
      if (!s.partOfMouse) continue;
      send(*program_, MsgType::DeviceEvent,
           Writer().u8(static_cast<uint8_t>(kind)).str(s.path).take());
      // The send may have closed the program and cleared the pointer the next turn would use.
      if (!program_) return;
    }
  }

  // Builds an eight-byte report: code 3 with state 0 gives 06 f3 00 and zeros, and its release
  // gives 06 f3 80. Callers limit the code to 0x0F, so the sum ends at 0xFF and fits the byte.
  std::vector<uint8_t> buttonReport(uint8_t code, uint8_t state) const {
    std::vector<uint8_t> r(kVendorReportLength, 0);
    r[0] = kInputReportId;
    r[1] = static_cast<uint8_t>(kButtonEventBase + code);
    r[2] = state;
    return r;
  }

  void handleControl(Client& c, const Frame& f) {
    if (f.type != MsgType::Control) return closeClient(c);
    std::vector<std::string> words;
    std::string cur;
    for (uint8_t b : f.payload) {
      if (b == 0) {
        words.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(static_cast<char>(b));
      }
    }
    // Zero bytes separate the words and the last one has none behind it. This also gives an empty
    // payload one empty word, so words[0] exists.
    words.push_back(cur);
    const std::string& cmd = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());

    if (cmd == "press" && (args.size() == 1 || args.size() == 2)) {
      auto code = parseHexByte(args[0]);
      // A missing state means 0, the pressed state; one that is given but cannot be parsed is a
      // usage error.
      auto state = args.size() == 2 ? parseHexByte(args[1]) : std::optional<uint8_t>(0);
      if (!code || !state || *code > 0x0F)
        return controlReply(c, kCtlUsage, "press CODE [STATE]: CODE 0..f, STATE a hex byte\n");
      return emitInput(c, buttonReport(*code, *state));
    }
    if (cmd == "release" && args.size() == 1) {
      auto code = parseHexByte(args[0]);
      if (!code || *code > 0x0F) return controlReply(c, kCtlUsage, "release CODE: CODE 0..f\n");
      return emitInput(c, buttonReport(*code, kReleaseState));
    }
    if (cmd == "input") {
      auto bytes = parseHexWords(args);
      if (!bytes) return controlReply(c, kCtlUsage, "input HEX...: the report's bytes in hex\n");
      return emitInput(c, *bytes);
    }
    if (cmd == "flood" && !args.empty()) {
      auto count = parseNumber(args[0], 10);
      std::vector<std::string> hex(args.begin() + 1, args.end());
      // An empty report is allowed here, but parseHexWords refuses an empty list, so that case is
      // handled before it.
      auto bytes = hex.empty() ? std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{})
                               : parseHexWords(hex);
      if (!count || !bytes || *count > 10000000ul)
        return controlReply(c, kCtlUsage, "flood COUNT [HEX...]: COUNT copies of the report\n");
      return flood(c, static_cast<unsigned long>(*count), *bytes);
    }
    if (cmd == "slow" && args.size() == 1) {
      auto ms = parseNumber(args[0], 10);
      if (!ms || *ms > 10000) return controlReply(c, kCtlUsage, "slow MS: 0..10000\n");
      // Stays in force for later feature reports until changed; 0 turns it off. The sleep is in
      // the only thread, so other clients wait as well.
      featureDelay_ = std::chrono::milliseconds(*ms);
      return controlReply(c, kCtlOk, "slow " + std::to_string(*ms) + "\n");
    }
    if (cmd == "unplug" && args.empty()) {
      if (plugged_) {
        plugged_ = false;
        // Makes the program's opens stale before it hears of the removal. Plugging in again needs
        // no new generation, because this one already outdates them.
        ++generation_;
        firmware_.powerCycle();
        logEvent("unplug");
        deviceEvents(DeviceEventKind::Removal);
      }
      // Unplugging twice is no error: the second call changes and announces nothing but gets the
      // same answer.
      return controlReply(c, kCtlOk, "unplugged\n");
    }
    if (cmd == "plug" && args.empty()) {
      if (!plugged_) {
        plugged_ = true;
        logEvent("plug");
        deviceEvents(DeviceEventKind::Arrival);
      }
      return controlReply(c, kCtlOk, "plugged\n");
    }
    if (cmd == "state" && args.empty()) {
      std::string text = "plugged=" + std::to_string(plugged_ ? 1 : 0) + "\n";
      text += "program=" + std::to_string(program_ ? 1 : 0) + "\n";
      text += "features=" + std::to_string(features_) + "\n";
      text += firmware_.describe();
      return controlReply(c, kCtlOk, text);
    }
    if (cmd == "wait-reports" && (args.size() == 1 || args.size() == 2)) {
      auto n = parseNumber(args[0], 10);
      auto ms = args.size() == 2 ? parseNumber(args[1], 10)
                                 : std::optional<unsigned long>(kDefaultWaitMs);
      // The count must fit the unsigned target that it is cast to below.
      if (!n || !ms || *n > 0xFFFFFFFFul)
        return controlReply(c, kCtlUsage, "wait-reports N [TIMEOUT_MS]\n");
      // N is the total since the simulator started, not a number still to come. With features_ at
      // 5, a wait for 5 is answered at once and a wait for 6 needs one more report.
      waits_.push_back(
          {c.fd, static_cast<unsigned>(*n), Clock::now() + std::chrono::milliseconds(*ms)});
      answerWaits();
      // No reply here; answerWaits or expireWaits sends it, and the control program blocks until
      // then.
      return;
    }
    if (cmd == "quit" && args.empty()) {
      // The loop condition is tested at the start of the next round, so the reply below still goes
      // out.
      quit_ = true;
      return controlReply(c, kCtlOk, "bye\n");
    }
    controlReply(c, kCtlUsage, "unknown command '" + cmd + "'\n");
  }

  Client* clientByFd(int fd) {
    for (Client& c : clients_)
      if (c.fd == fd) return &c;
    return nullptr;
  }

  void answerWaits() {
    for (auto it = waits_.begin(); it != waits_.end();) {
      if (features_ >= it->target) {
        Client* c = clientByFd(it->fd);
        it = waits_.erase(it);
        if (c) controlReply(*c, kCtlOk, "features=" + std::to_string(features_) + "\n");
      } else {
        ++it;
      }
    }
  }

  void expireWaits() {
    const auto now = Clock::now();
    for (auto it = waits_.begin(); it != waits_.end();) {
      if (it->deadline <= now) {
        Client* c = clientByFd(it->fd);
        it = waits_.erase(it);
        if (c)
          controlReply(*c, kCtlFailed, "timeout: features=" + std::to_string(features_) + "\n");
      } else {
        ++it;
      }
    }
    // The replies above may have closed clients, and a round in which poll timed out has no other
    // clean-up.
    dropClosed();
  }

  int listenFd_;
  int signalFd_;
  std::FILE* log_;
  Clock::time_point start_;
  std::list<Client> clients_;  // stable addresses
  // Points into clients_, or is null while no program is connected; closeClient clears it before
  // the element can be erased.
  Client* program_ = nullptr;
  std::list<PendingWait> waits_;
  Firmware firmware_;
  bool plugged_ = true;
  bool quit_ = false;
  // Raised by each unplug; an interface is open when its entry in openRead_ or openWrite_ equals
  // it, and kNever marks one not opened.
  unsigned generation_ = 0;
  unsigned features_ = 0;
  std::chrono::milliseconds featureDelay_{0};
  unsigned openRead_[kInterfaceCount];
  unsigned openWrite_[kInterfaceCount];
};

// The socket appears at PATH only once it accepts: it is bound under a
// temporary name in the same folder, made private (0600), put to listening,
// and then renamed into place. Whoever waits for PATH to exist can connect
// at once instead of being refused between bind() and listen().
int listenOn(const std::string& path) {
  const std::string temp = path + ".new" + std::to_string(::getpid());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The limit applies to the longer temporary name. Equal length is refused too, which leaves room
  // for the terminating zero that the cleared addr supplies.
  if (temp.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "qk5mouse-sim: socket path too long: %s\n", path.c_str());
    return -1;
  }
  std::memcpy(addr.sun_path, temp.data(), temp.size());
  // A successful connection proves that a live simulator owns the path; without this test the
  // rename below would take the path away from it.
  int probe = connectSocket(path);
  if (probe >= 0) {
    ::close(probe);
    std::fprintf(stderr, "qk5mouse-sim: another simulator already serves %s\n", path.c_str());
    return -1;
  }
  ::unlink(temp.c_str());  // left by a simulator of the same id that died
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The mask covers the moment between bind(), which creates the socket file, and chmod(): the
  // file starts without access for group and others.
  mode_t old = ::umask(0077);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  // rename() replaces a stale socket of a simulator that died in one step.
  if (rc < 0 || ::chmod(temp.c_str(), 0600) < 0 || ::listen(fd, kListenBacklog) < 0 ||
      ::rename(temp.c_str(), path.c_str()) < 0) {
    std::fprintf(stderr, "qk5mouse-sim: cannot listen on %s: %s\n", path.c_str(),
                 std::strerror(errno));
    // Only a successful bind() created the temporary file, so there is nothing to remove
    // otherwise.
    if (rc == 0) ::unlink(temp.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int runServer(const std::string& socketPath, const std::string& logPath) {
  std::FILE* log = nullptr;
  if (!logPath.empty()) {
    // Opened for writing from the start, so a log left from an earlier run is emptied.
    log = std::fopen(logPath.c_str(), "w");
    if (!log) {
      std::fprintf(stderr, "qk5mouse-sim: cannot write the log %s: %s\n", logPath.c_str(),
                   std::strerror(errno));
      return 2;
    }
  }
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  // Blocked signals stay pending for the signalfd; unblocked, SIGINT or SIGTERM would end the
  // process before the loop could log the disconnect and remove the socket.
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  int sfd = ::signalfd(-1, &mask, SFD_CLOEXEC);
  int lfd = listenOn(socketPath);
  if (lfd < 0 || sfd < 0) {
    if (log) std::fclose(log);
    return 2;
  }
  int rc = Server(lfd, sfd, log).run();
  ::close(lfd);
  ::unlink(socketPath.c_str());
  if (log) std::fclose(log);
  return rc;
}

// Sends one command and prints the answer. The exit status is the simulator's own code, or 2 when
// it cannot be reached or gives no valid answer.
int runControl(const std::string& socketPath, const std::vector<std::string>& words) {
  int fd = connectSocket(socketPath);
  if (fd < 0) {
    std::fprintf(stderr, "qk5mouse-sim: cannot reach the simulator at %s: %s\n", socketPath.c_str(),
                 std::strerror(errno));
    return kCtlUsage;
  }
  std::vector<uint8_t> command;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // A zero byte goes between words only, the form handleControl splits: "press" and "3" become
    // press, 0, 3.
    if (i) command.push_back(0);
    command.insert(command.end(), words[i].begin(), words[i].end());
  }
  Writer hello;
  hello.u8(static_cast<uint8_t>(Role::Control)).u8(kProtocolVersion);
  // Hello gets no answer from the server, so the command follows at once and the first frame to
  // come back is its reply.
  if (!sendFrame(fd, MsgType::Hello, hello.take()) || !sendFrame(fd, MsgType::Control, command)) {
    ::close(fd);
    std::fprintf(stderr, "qk5mouse-sim: the simulator closed the connection\n");
    return kCtlUsage;
  }
  auto f = readFrame(fd);
  ::close(fd);
  if (!f || f->type != MsgType::ControlReply || f->payload.empty()) {
    std::fprintf(stderr, "qk5mouse-sim: no answer from the simulator\n");
    return kCtlUsage;
  }
  // Skips the code byte, which the check above guarantees is there; the text after it may be
  // empty.
  std::fwrite(f->payload.data() + 1, 1, f->payload.size() - 1, stdout);
  return f->payload[0];
}

}  // namespace qk5::sim
