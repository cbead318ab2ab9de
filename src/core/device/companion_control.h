// The running companion (the window, or `qk5ctl run`) as other programs of
// the same user reach it over the session bus: what it shows, what it can be
// asked to do, and where it announces changes. The bus adapter lives in the
// platform layer; the companion implements CompanionControl and the adapter
// CompanionSignals. The checks and the change tracking shared by both
// companions are in core/session/companion.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "core/base/language.h"
#include "core/base/result.h"

namespace qk5 {

// What the companion shows on the bus.
struct CompanionStatus {
  // The profile the mouse runs, 1..5: the user's own, or the profile of the
  // program in front while its rule is in force.
  int32_t profile = 0;
  // The user's current profile (CurConfig), recorded by their applies; the
  // one the mouse runs when no rule is in force.
  int32_t userProfile = 0;
  // The program whose rule put `profile` in force; empty while the user's
  // own profile is in force.
  std::string program{};
  int32_t dpiLevel = 0;  // the DPI level the mouse is on, 0..3, as it reports it
  // What the mouse runs as the window shows it: the DPI of that level, its
  // place among the levels that are on (1-based) and how many are on, and
  // the report rate in Hz. 0 until the first push.
  int32_t dpi = 0;
  int32_t dpiLevelPlace = 0;
  int32_t dpiLevelsOn = 0;
  int32_t reportRateHz = 0;
  Language language = Language::English;
  bool windowShown = false;
  bool showChanges = true;           // changes of what the mouse runs shown on screen
  std::filesystem::path configFile;  // the config.ini it reads and records into

  bool operator==(const CompanionStatus&) const = default;
};

// Why a request failed, for the bus error a caller can act on.
enum class CompanionFault : uint8_t {
  None,
  BadArgument,  // the request names no profile the companion can apply
  File,         // config.ini or a macro file could not be read or written
  NoMouse,      // the mouse did not take the push
  NoWindow,     // `qk5ctl run` has no window to show
};

// The answer to one request: ok, or the fault with the sentence the caller
// prints.
struct CompanionReply : Result {
  CompanionFault fault = CompanionFault::None;

  CompanionReply() = default;
  static CompanionReply failed(CompanionFault fault, std::string message) {
    CompanionReply reply;
    static_cast<Result&>(reply) = Result::failure(std::move(message));
    reply.fault = fault;
    return reply;
  }
};

// What the bus asks of the running companion. Called on the companion's main
// thread, one request at a time.
class CompanionControl {
 public:
  virtual ~CompanionControl() = default;

  virtual CompanionStatus status() const = 0;
  // Makes profile 1..5 current as its profile button does (changes not
  // applied are dropped), then pushes it as Apply does. `done` runs on the
  // main thread once the push has run (the window pushes on its worker
  // thread); it may run before applyProfile returns.
  virtual void applyProfile(int32_t profile, std::function<void(CompanionReply)> done) = 0;
  // Reads the current profile and the macro files again after another
  // program changed them; nothing is sent to the mouse.
  virtual CompanionReply reload() = 0;
  virtual CompanionReply showWindow() = 0;
  // Turns the on-screen notices of changes on or off and saves the choice
  // (File when it cannot be saved; the switch then stays as it was).
  virtual CompanionReply setShowChanges(bool on) = 0;
};

// The language as the bus shows it: "en" or "cn".
inline const char* companionLanguageName(Language language) {
  return language == Language::Chinese ? "cn" : "en";
}

// Which properties changed between two statuses.
enum CompanionChange : uint8_t {
  kProfileChange = 1 << 0,
  kDpiLevelChange = 1 << 1,
  kLanguageChange = 1 << 2,
  kWindowShownChange = 1 << 3,
  kShowChangesChange = 1 << 4,
  kUserProfileChange = 1 << 5,
};

// Where the companion announces changes (the bus adapter emits the signals).
class CompanionSignals {
 public:
  virtual ~CompanionSignals() = default;
  // `changes` is a set of CompanionChange bits, never empty; `now` the status.
  virtual void changed(const CompanionStatus& now, uint8_t changes) = 0;
};

}  // namespace qk5
