/*
 * Chooses where news of the window in front comes from, using three session variables and short
 * questions on the session bus. makeActiveWindowWatch asks KWin or GNOME Shell when
 * XDG_CURRENT_DESKTOP names them, tries the wlroots source when the list does not name GNOME, and
 * ends with X11 through openX11. A watch fed over the bus needs a second step: connectBusReports
 * installs the handler and then calls hostReady, which for KWin writes a script file and loads it.
 * The connection used for the questions closes at the end of its scope unless KWinActiveWindow
 * takes it over. A failure ends in a trace line, a message on stderr or a notice, and the next
 * source is tried where there is one.
 */
#include "platform/active_window_source.h"

#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "core/base/trace.h"
#include "core/config/data_folder.h"
#include "core/device/reported_active_window.h"
#include "platform/companion_bus.h"
#include "platform/wlr_active_window.h"
#include "platform/x11_active_window.h"

namespace qk5 {

namespace {

// Questions to the desktop over the session bus are answered at once or the
// desktop is taken as absent: the companion's start must not hang on it.
constexpr uint64_t kDesktopTimeoutUs = 2'000'000;
// KWin knows the script by this name. Loading, asking and unloading must all pass the same one, or
// a script left over from an earlier run would not be found.
constexpr const char* kKWinScriptName = "qk5mouse-follow-active-window";

// An unset variable and an empty one both come back as an empty string, so callers need only test
// empty().
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
bool desktopIs(const std::string& list, std::string_view name) {
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    // Without a further colon, find gives npos and substr takes all that is left, so the last item
    // is compared too.
    std::string_view item = rest.substr(0, colon);
    // The sizes must match first, because std::equal reads as many characters of name as item has.
    // Setting bit 0x20 folds the case of ASCII letters: 'K' (0x4B) and 'k' (0x6B) both become
    // 0x6B.
    if (item.size() == name.size() &&
        std::equal(item.begin(), item.end(), name.begin(),
                   [](char a, char b) { return (a | 0x20) == (b | 0x20); }))
      return true;
    if (colon == std::string_view::npos) break;
    // Drops the item and its colon: "ubuntu:GNOME" leaves "GNOME", which then matches. A colon at
    // the very end leaves nothing and ends the loop.
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// A session bus connection that lives as long as a scope. bus is null when the session bus could
// not be opened, so users test it before asking anything.
struct Bus {
  sd_bus* bus = nullptr;
  Bus() {
    if (sd_bus_open_user(&bus) < 0) bus = nullptr;
    if (bus) sd_bus_set_method_call_timeout(bus, kDesktopTimeoutUs);
  }
  // After release() this gets a null pointer, for which sd-bus does nothing.
  ~Bus() { sd_bus_flush_close_unref(bus); }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  // Hands the connection to the caller, who must close it. The timeout set in the constructor goes
  // with it, so KWinActiveWindow's calls are bounded as well.
  sd_bus* release() {
    sd_bus* b = bus;
    bus = nullptr;
    return b;
  }
};

// Frees what sd-bus stored in the error on every way out of the scope. Use a new one for each
// call: sd-bus expects an error that is not set yet.
struct Error {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~Error() { sd_bus_error_free(&error); }
  // sd-bus returns errors as negative errno values, so rc is negated for strerror. That text
  // serves only when no message came with the error.
  std::string text(int rc) const { return error.message ? error.message : std::strerror(-rc); }
};

// The bus daemon answers this itself, so the named program does not have to respond. A failed
// call, a timeout and an unreadable reply all count as "no owner".
bool nameHasOwner(sd_bus* bus, const char* name) {
  sd_bus_message* reply = nullptr;
  Error error;
  int owned = 0;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", &error.error, &reply, "s",
                         name) >= 0)
    if (sd_bus_message_read(reply, "b", &owned) < 0) owned = 0;
  sd_bus_message_unref(reply);
  return owned != 0;
}

// --- KWin -------------------------------------------------------------------

// The KWin script loaded into the compositor at hostReady() and unloaded
// when the watch goes (the companion's end). Reports arrive through the
// companion's bus object.
class KWinActiveWindow : public ReportedActiveWindow {
 public:
  // Takes ownership of the connection, which the destructor closes.
  explicit KWinActiveWindow(sd_bus* bus) : ReportedActiveWindow("through KWin"), bus_(bus) {}
  // The order matters: unloading still needs the bus, so the connection goes last. The file is
  // removed even if KWin never accepted it.
  ~KWinActiveWindow() override {
    if (loaded_) unload();
    if (!file_.empty()) ::unlink(file_.c_str());
    sd_bus_flush_close_unref(bus_);
  }

  // Does nothing when the script is already loaded or there is no connection. A failure leaves
  // loaded_ false, so the destructor does not try to unload.
  void hostReady() override {
    if (loaded_ || !bus_) return;
    // A script left by a companion that ended without unloading it would
    // report twice.
    if (isLoaded()) unload();
    if (!writeScript()) return;
    sd_bus_message* reply = nullptr;
    Error error;
    int32_t id = -1;
    int rc = sd_bus_call_method(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                "loadScript", &error.error, &reply, "ss", file_.c_str(),
                                kKWinScriptName);
    if (rc >= 0) rc = sd_bus_message_read(reply, "i", &id);
    sd_bus_message_unref(reply);
    // Two different failures: a negative rc is a failed call or an unreadable reply, while a
    // negative id is an answer from KWin that it did not take the file.
    if (rc < 0 || id < 0) {
      std::fprintf(stderr,
                   "%s: KWin did not load the script that reports the window in "
                   "front (%s); windows are not followed.\n",
                   program_invocation_short_name,
                   rc < 0 ? error.text(rc).c_str() : "it refused the file");
      return;
    }
    // Set before the start call: the script is registered in KWin from here on, so the destructor
    // must unload it even if starting fails.
    loaded_ = true;
    Error started;
    if (const int r =
            sd_bus_call_method(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                               "start", &started.error, nullptr, "");
        r < 0)
      trace("active window: KWin's start: %s", started.text(r).c_str());
    trace("active window: KWin script %d loaded from %s", id, file_.c_str());
  }

 private:
  // No answer counts as not loaded, and hostReady() then goes on to load the script.
  bool isLoaded() {
    sd_bus_message* reply = nullptr;
    Error error;
    int loaded = 0;
    if (sd_bus_call_method(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                           "isScriptLoaded", &error.error, &reply, "s", kKWinScriptName) >= 0)
      if (sd_bus_message_read(reply, "b", &loaded) < 0) loaded = 0;
    sd_bus_message_unref(reply);
    return loaded != 0;
  }
  void unload() {
    Error error;
    if (const int rc =
            sd_bus_call_method(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                               "unloadScript", &error.error, nullptr, "s", kKWinScriptName);
        rc < 0)
      trace("active window: KWin script not unloaded: %s", error.text(rc).c_str());
    else
      trace("active window: KWin script unloaded");
    // Cleared even when KWin refused, so that hostReady() goes on to load its own script after
    // trying to remove an old one.
    loaded_ = false;
  }
  // KWin reads the script from a file: the companion's own copy, in the
  // user's runtime folder (only the user reads it), so it never depends on
  // where the package put its data.
  bool writeScript() {
    std::string folder = environment("XDG_RUNTIME_DIR");
    if (folder.empty()) folder = std::filesystem::temp_directory_path().string();
    std::string path = folder + "/qk5mouse-kwin-XXXXXX.js";
    // mkstemps writes the unique name over the six X in path itself and creates the file for its
    // owner only. The 3 is the length of ".js", the ending it must leave alone.
    const int fd = ::mkstemps(path.data(), 3);
    if (fd < 0) {
      std::fprintf(stderr,
                   "%s: cannot write the KWin script into %s (%s); windows are "
                   "not followed.\n",
                   program_invocation_short_name, folder.c_str(), std::strerror(errno));
      return false;
    }
    const std::string_view text = kwinScriptText();
    // A short write fails like an error does: a script cut off in the middle must not reach KWin.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // Stored before the result is checked, so the destructor also removes a file that was only
    // partly written.
    file_ = path;
    if (!written) {
      std::fprintf(stderr,
                   "%s: cannot write the KWin script %s; windows are not "
                   "followed.\n",
                   program_invocation_short_name, path.c_str());
      return false;
    }
    return true;
  }

  sd_bus* bus_;
  // Empty until writeScript() has created a file; then the path to unlink at the end.
  std::string file_;
  // True from the moment KWin accepts the script until unload() runs.
  bool loaded_ = false;
};

// --- GNOME Shell ------------------------------------------------------------

enum class ExtensionState { Enabled, Disabled, Outdated, Missing, Unknown };

// Unknown stays when the shell gave no answer about the extension. A majorVersion of 0 means its
// version was not read.
struct GnomeShell {
  ExtensionState state = ExtensionState::Unknown;
  int majorVersion = 0;
};

// The extension's state as the shell reports it (org.gnome.Shell.Extensions
// GetExtensionInfo: "state" 1 enabled, 2 disabled, 3 error, 4 out of date,
// 6 initialized; an empty answer: not installed).
GnomeShell askGnomeShell(sd_bus* bus) {
  // The two questions are independent: without a version, the extension's state is still asked
  // for.
  GnomeShell shell;
  char* version = nullptr;
  Error versionError;
  if (sd_bus_get_property_string(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                                 "ShellVersion", &versionError.error, &version) >= 0 &&
      version) {
    // atoi stops at the first character that is not a digit, so "46.2" gives 46; text that does
    // not begin with a number gives 0.
    shell.majorVersion = std::atoi(version);
    std::free(version);
  }
  sd_bus_message* reply = nullptr;
  Error error;
  if (const int rc = sd_bus_call_method(bus, "org.gnome.Shell", "/org/gnome/Shell",
                                        "org.gnome.Shell.Extensions", "GetExtensionInfo",
                                        &error.error, &reply, "s", kGnomeExtensionUuid);
      rc < 0) {
    trace("active window: GNOME Shell's extension list: %s", error.text(rc).c_str());
    // The state is still Unknown here, which makes makeActiveWindowWatch ask a second time.
    return shell;
  }
  // The shell has answered, so an answer without a "state" entry now means Missing and no longer
  // Unknown.
  shell.state = ExtensionState::Missing;
  if (sd_bus_message_enter_container(reply, 'a', "{sv}") > 0) {
    // Each entry is a key and a variant. Both must be consumed before the entry can be left, so
    // the values of other keys are skipped, not ignored.
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(reply, "s", &key) < 0) break;
      if (key && std::strcmp(key, "state") == 0 &&
          sd_bus_message_enter_container(reply, 'v', "d") > 0) {
        double state = 0;
        // Only 1 and 4 have a state of their own; any other number, such as 2 or 6, becomes
        // Disabled.
        if (sd_bus_message_read(reply, "d", &state) >= 0)
          shell.state = state == 1   ? ExtensionState::Enabled
                        : state == 4 ? ExtensionState::Outdated
                                     : ExtensionState::Disabled;
        sd_bus_message_exit_container(reply);
      } else if (sd_bus_message_skip(reply, "v") < 0) {
        break;
      }
      sd_bus_message_exit_container(reply);
    }
  }
  sd_bus_message_unref(reply);
  return shell;
}

// Advice for the user, empty when the extension is enabled. Version 44 leads to folder "43" and 46
// to "45"; an unread version (0) also gets "43".
std::string gnomeNotice(const GnomeShell& shell) {
  const std::string uuid = kGnomeExtensionUuid;
  // The extension ships with the program's data (desktop/gnome-shell/43 and
  // 45, the two formats): the first data folder that holds the one needed.
  const std::filesystem::path version =
      std::filesystem::path("desktop") / "gnome-shell" / (shell.majorVersion >= 45 ? "45" : "43");
  const ProgramFolderState folders = resolveProgramFolder();
  std::vector<std::filesystem::path> candidates = {folders.folder};
  candidates.insert(candidates.end(), folders.shippedFolders.begin(), folders.shippedFolders.end());
  // If no folder holds the extension, the message still names a path, under the last candidate.
  // The list has at least the program folder, so back() is valid.
  std::filesystem::path found = candidates.back() / version;
  for (const std::filesystem::path& folder : candidates) {
    std::error_code error;
    // With an error_code this does not throw: a folder that cannot be examined counts as not there
    // and the search goes on.
    if (std::filesystem::is_directory(folder / version, error)) {
      found = folder / version;
      break;
    }
  }
  const std::string copy =
      "copy " + found.string() + " to ~/.local/share/gnome-shell/extensions/" + uuid;
  switch (shell.state) {
    case ExtensionState::Disabled:
      return "the GNOME Shell extension that reports native windows is not enabled: run "
             "`gnome-extensions enable " +
             uuid + "` (a logout may be needed)";
    case ExtensionState::Outdated:
      return "the GNOME Shell extension installed does not serve GNOME Shell " +
             std::to_string(shell.majorVersion) + ": " + copy +
             ", log out and in, then run "
             "`gnome-extensions enable " +
             uuid + "`";
    case ExtensionState::Missing:
      return "the GNOME Shell extension that reports native windows is not installed: " + copy +
             ", log out and in, then run `gnome-extensions enable " + uuid + "`";
    case ExtensionState::Unknown:
      return "GNOME Shell did not say whether its extension " + uuid + " is enabled";
    case ExtensionState::Enabled:
      break;
  }
  return {};
}

// `notice`: how to get the better source that is there but not usable yet.
std::unique_ptr<ActiveWindowWatch> openX11(const SessionFacts& session, const std::string& notice) {
  if (session.display.empty()) return nullptr;
  auto watch = X11ActiveWindowWatch::open(session.display.c_str());
  // Without a Wayland display the watch keeps the source text it came with. With one, the text
  // must say that native Wayland windows are left out, or why the better source is not in use.
  if (watch && !session.waylandDisplay.empty())
    watch->setSource(
        notice.empty() ? "through XWayland (X11 windows only; native Wayland windows are not seen)"
                       : "through XWayland, X11 windows only: " + notice);
  return watch;
}

}  // namespace

SessionFacts SessionFacts::fromEnvironment() {
  return SessionFacts{.currentDesktop = environment("XDG_CURRENT_DESKTOP"),
                      .waylandDisplay = environment("WAYLAND_DISPLAY"),
                      .display = environment("DISPLAY")};
}

std::string ActiveWindowChoice::describe() const {
  // The watch comes first even when there is a notice: openX11 has already put the notice into
  // source(), so it still shows.
  if (watch) return "windows followed " + watch->source();
  if (!notice.empty()) return "windows not followed: " + notice;
  return "windows not followed: no X11 display and no Wayland desktop that tells the window in "
         "front";
}

bool connectBusReports(CompanionService* service, ActiveWindowWatch& watch, const char* program) {
  // Other sources need neither the service nor the handler, so a missing service is no failure for
  // them.
  if (!watch.fedByBus()) return true;
  if (!service) {
    std::fprintf(stderr,
                 "%s: the desktop reports the window in front over the session bus, which the "
                 "companion could not join; windows are not followed.\n",
                 program);
    return false;
  }
  // The handler holds a reference, not ownership: the watch must live for as long as the service
  // can call it.
  service->setActiveProgramHandler([&watch](std::string_view name) { watch.report(name); });
  // Comes after the handler is set, since activeProgramChanged refuses reports while there is
  // none.
  watch.hostReady();
  return true;
}

ActiveWindowChoice makeActiveWindowWatch(const SessionFacts& session, ActiveWindowUse use) {
  ActiveWindowChoice choice;
  if (!session.waylandDisplay.empty()) {
    if (desktopIs(session.currentDesktop, "KDE")) {
      Bus bus;
      if (bus.bus && nameHasOwner(bus.bus, "org.kde.KWin")) {
        trace("active window: KDE Plasma on Wayland: through a KWin script");
        // Only Follow hands the connection over and gets the watch that loads a script. Describe
        // gets a watch with the same source text, KWin is left alone, and the connection closes on
        // return.
        choice.watch = use == ActiveWindowUse::Follow
                           ? std::make_unique<KWinActiveWindow>(bus.release())
                           : std::make_unique<ReportedActiveWindow>("through KWin");
        return choice;
      }
      trace("active window: KDE Plasma, but KWin is not on the session bus");
    }
    // A KDE session without KWin on the bus comes here too and, unless its list also names GNOME,
    // tries the wlroots source.
    if (desktopIs(session.currentDesktop, "GNOME")) {
      Bus bus;
      if (bus.bus && nameHasOwner(bus.bus, "org.gnome.Shell")) {
        GnomeShell shell = askGnomeShell(bus.bus);
        if (shell.state == ExtensionState::Unknown) {
          // A shell still starting (the companion starts with the session)
          // may not answer yet: once more, a second later.
          std::this_thread::sleep_for(std::chrono::seconds(1));
          // The second question goes over a new connection. If that cannot be opened, the state
          // stays Unknown and the notice says so.
          Bus again;
          if (again.bus) shell = askGnomeShell(again.bus);
        }
        if (shell.state == ExtensionState::Enabled) {
          trace("active window: GNOME Shell on Wayland: through its extension");
          choice.watch =
              std::make_unique<ReportedActiveWindow>("through the GNOME Shell extension");
          return choice;
        }
        // XWayland windows are still followed over X11, below.
        choice.notice = gnomeNotice(shell);
      }
    } else {
      std::string why;
      if (auto wlr = WlrActiveWindowWatch::open(session.waylandDisplay.c_str(), &why)) {
        choice.watch = std::move(wlr);
        return choice;
      }
    }
  }
  // Reached by plain X11 sessions and by Wayland ones where nothing above worked. The notice stays
  // in the choice too, for describe() when X11 gives no watch either.
  choice.watch = openX11(session, choice.notice);
  return choice;
}

}  // namespace qk5
