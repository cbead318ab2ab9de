// The running companion on the user's session bus, and the client qk5ctl uses
// to reach it. sd-bus; the session bus comes from DBUS_SESSION_BUS_ADDRESS
// (or $XDG_RUNTIME_DIR/bus). Only processes of the same user reach the
// session bus; no method runs a program or takes a path.
//
//   name       io.github.qk5mouse
//   object     /io/github/qk5mouse
//   interface  io.github.qk5mouse.Companion1
//     properties  Profile i (the profile the mouse runs: a program's while its
//                 rule is in force), UserProfile i (CurConfig, the user's own),
//                 DpiLevel i, Language s ("en" | "cn"), WindowShown b,
//                 ShowChanges b (writable: the on-screen notices of changes; a
//                 value that cannot be saved is refused with .Error.File)
//                 (all announced through PropertiesChanged), ConfigFile s
//                 (constant; a name that is not UTF-8 escaped, see escapedName)
//     methods     ApplyProfile(i profile), Reload(), ShowWindow(),
//                 ActiveProgramChanged(s program): the desktop's report of the
//                 program in front (a KWin script, a GNOME Shell extension);
//                 it changes nothing but the profile in force
//     signals     ProfileChanged(i profile), DpiLevelChanged(i level)
//     errors      org.freedesktop.DBus.Error.InvalidArgs (no such profile),
//                 io.github.qk5mouse.Error.File, .NoMouse, .NoWindow,
//                 .NotFollowing (no source fed over the bus is in use)
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/device/companion_control.h"
#include "platform/bus_connection.h"

typedef struct sd_bus_message sd_bus_message;

namespace qk5 {

namespace companion_bus {
inline constexpr const char* kName = "io.github.qk5mouse";
inline constexpr const char* kObject = "/io/github/qk5mouse";
inline constexpr const char* kInterface = "io.github.qk5mouse.Companion1";
inline constexpr const char* kBadArgumentError = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kFileError = "io.github.qk5mouse.Error.File";
inline constexpr const char* kNoMouseError = "io.github.qk5mouse.Error.NoMouse";
inline constexpr const char* kNoWindowError = "io.github.qk5mouse.Error.NoWindow";
inline constexpr const char* kNotFollowingError = "io.github.qk5mouse.Error.NotFollowing";

// The bus error of a fault and back; an error name of another kind is None.
const char* errorName(CompanionFault fault);
CompanionFault faultOfError(const char* name);
}  // namespace companion_bus

// Serves `control` under the well-known name. For the host's event loop:
// watch fd() for events() (a QSocketNotifier for reading, plus one for
// writing while events() asks for it), call process() when it is ready.
class CompanionService : public CompanionSignals, public BusConnection {
 public:
  // Null when there is no session bus or another process owns the name;
  // `why` (when given) says which. The companion then runs without it.
  static std::unique_ptr<CompanionService> open(CompanionControl& control,
                                                std::string* why = nullptr);
  // The name alone, owned for a companion that is not built yet (any
  // thread; the service is then used on one thread at a time). Calls wait in
  // the connection until serve() and the first process().
  static std::unique_ptr<CompanionService> claim(std::string* why = nullptr);
  // Answers calls with `control` from the next process() on; false (traced)
  // when the object cannot be added.
  bool serve(CompanionControl& control);
  ~CompanionService() override;

  // Handles what arrived; never blocks.
  void process();
  // Called with true when output waits for the socket to take it, with false
  // once it has gone (the window's write notifier).
  void setWriteWatch(std::function<void(bool)> watch) { writeWatch_ = std::move(watch); }

  // Where ActiveProgramChanged's reports go, once checked (a short string
  // without control characters); without a handler the call is refused
  // with NotFollowing.
  void setActiveProgramHandler(std::function<void(std::string_view program)> handler) {
    activeProgram_ = std::move(handler);
  }

  // CompanionSignals: PropertiesChanged, then ProfileChanged / DpiLevelChanged.
  void changed(const CompanionStatus& now, uint8_t changes) override;

 private:
  CompanionService() = default;
  friend struct CompanionHandlers;  // the sd-bus callbacks
  static void replyTo(sd_bus_message* call, const CompanionReply& answer);
  void reply(sd_bus_message* call, const CompanionReply& answer);
  void afterSend();

  CompanionControl* control_ = nullptr;  // set by serve()
  std::function<void(bool)> writeWatch_;
  std::function<void(std::string_view)> activeProgram_;
  bool writeWanted_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for replies that come late
};

// A call to the running companion, as qk5ctl makes it.
struct CompanionCall {
  bool reached = false;  // false: it ended meanwhile or did not answer in time
  CompanionReply reply;
};

class CompanionClient {
 public:
  // The companion that owns the name on the session bus; null when there is
  // no session bus or nobody owns it (traced).
  static std::unique_ptr<CompanionClient> find();
  ~CompanionClient();
  CompanionClient(const CompanionClient&) = delete;
  CompanionClient& operator=(const CompanionClient&) = delete;

  // The process that owns the name; 0 when the bus did not say.
  int pid() const { return pid_; }
  // Its ConfigFile property (decoded: see escapedName). `answered` is false
  // when the companion did not answer within 10 s (stopped, or hung); `file`
  // is empty then, or when the property could not be read.
  struct ConfigAnswer {
    bool answered = false;
    std::optional<std::filesystem::path> file;
  };
  ConfigAnswer configFile();
  // Whether a process still owns the name (after a call that was not
  // answered: it ended, or it hangs).
  bool stillRunning();
  // These wait as long as the companion's push takes: it answered the
  // ConfigFile read, so it is alive.
  CompanionCall applyProfile(int32_t profile);
  CompanionCall reload();
  // Its ShowChanges property; nothing when it cannot be read.
  std::optional<bool> showChanges();
  CompanionCall setShowChanges(bool on);
  CompanionCall showWindow();

 private:
  CompanionClient() = default;
  CompanionCall call(const char* method, const char* signature, int32_t argument);

  sd_bus* bus_ = nullptr;
  int pid_ = 0;
};

}  // namespace qk5
