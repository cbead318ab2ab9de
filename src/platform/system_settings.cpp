/*
 * Reads and changes the desktop's pointer speed, and for KDE also its wheel lines.
 * makeSystemSettings picks one backend from the environment: GNOME through the gsettings program,
 * KDE through its configuration files, plain X11 through device properties or core acceleration,
 * or one for no known desktop. Callers use whole speeds from 1 to 20, while the desktops mostly
 * store a number from -1 to 1; speedToUnit and unitToSpeed convert between them. The KDE backend
 * can also hold a second backend, which applies a new speed to the running session.
 */
#include "platform/system_settings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/base/text.h"
#include "core/base/trace.h"
#include "core/config/ini_file.h"
#include "platform/program_launcher.h"
#include "platform/system_bus.h"

extern char** environ;

namespace qk5 {

namespace {

constexpr int kMinSpeed = 1;
constexpr int kNeutralSpeed = 10;
constexpr int kMaxSpeed = 20;
// The two halves have different step counts because 10 is not the middle of 1 to 20, yet it must
// land exactly on 0.
constexpr double kStepsBelow = 9.0;   // 1 ... 10 onto -1 ... 0
constexpr double kStepsAbove = 10.0;  // 10 ... 20 onto 0 ... 1
constexpr int kDefaultKdeWheelLines = 3;
constexpr const char* kLibinputAccel = "libinput Accel Speed";

// from_chars takes neither leading blanks nor a plus sign, and the output of gsettings ends with a
// newline, so these are removed first. What remains must be a number to its last character:
// "0.5\n" gives 0.5, while "0.5x" and empty text give nothing.
std::optional<double> parseDouble(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Locale-independent: a desktop locale may use a decimal comma.
std::string formatDouble(double v) {
  char buf[32];
  // Writes the shortest text that reads back as the same double, always with a decimal point.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, ec == std::errc() ? end : buf);
}

}  // namespace

// Speed 1 gives -1, 5 gives -5/9, 10 gives 0, 15 gives 0.5 and 20 gives 1. Values outside the
// range are clamped first.
double speedToUnit(int speed) {
  speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
  const double d = speed - kNeutralSpeed;
  return speed <= kNeutralSpeed ? d / kStepsBelow : d / kStepsAbove;
}

int unitToSpeed(double unit) {
  // Tested first because clamp would pass a NaN through and lround has no defined result for it.
  if (std::isnan(unit)) return kNeutralSpeed;
  unit = std::clamp(unit, -1.0, 1.0);
  // Inverse of speedToUnit, so a speed written by this program reads back unchanged. Other values
  // are rounded: 0.5 gives 15, and -0.5 gives 5.5, which becomes 6.
  const double s = kNeutralSpeed + unit * (unit <= 0 ? kStepsBelow : kStepsAbove);
  return static_cast<int>(std::lround(s));
}

// Runs a program found through PATH, waits for it and returns its standard output. Nothing is
// returned when it cannot start, exits with a nonzero code or dies from a signal. Success with no
// output is an empty string, not nothing, and setPointerSpeed for GNOME relies on that difference.
std::optional<std::string> runProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  int out[2];
  // Close-on-exec keeps both original ends out of the child, and out of others started by other
  // threads meanwhile. The copy that adddup2 makes on standard output does not inherit the flag
  // and stays open.
  if (::pipe2(out, O_CLOEXEC) < 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the spawn. The API wants non-const
  // pointers but does not write through them.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The helper starts with default signal handling, whatever this process blocks.
  posix_spawnattr_t attr;
  initCleanSpawnAttributes(attr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string output;
  char buf[512];
  // Reading comes before waitpid: a child with more output than the pipe holds would otherwise
  // block while this process waits for it. End of file arrives only because the parent's own write
  // end was closed above.
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// ---------------------------------------------------------------- GNOME

bool GnomeSystemSettings::available() {
  // Fails when gsettings or the schema is not installed, not only when the key is absent, so one
  // call checks all three.
  auto keys = runProgram({"gsettings", "list-keys", kSchema});
  return keys && keys->find("speed") != std::string::npos;
}

std::optional<int> GnomeSystemSettings::pointerSpeed() {
  auto out = runProgram({"gsettings", "get", kSchema, "speed"});
  if (!out) return std::nullopt;
  auto v = parseDouble(*out);
  if (!v) return std::nullopt;
  return unitToSpeed(*v);
}

bool GnomeSystemSettings::setPointerSpeed(int speed) {
  const std::string value = formatDouble(speedToUnit(speed));
  trace("settings: gsettings set %s speed %s", kSchema, value.c_str());
  return runProgram({"gsettings", "set", kSchema, "speed", value}).has_value();
}

// ---------------------------------------------------------------- KDE

namespace {
constexpr const char16_t* kKcmInput = u"kcminputrc";
constexpr const char16_t* kMouseSection = u"Mouse";
constexpr const char16_t* kAccelKey = u"XLbInptPointerAcceleration";
constexpr const char16_t* kKdeGlobals = u"kdeglobals";
constexpr const char16_t* kKdeSection = u"KDE";
constexpr const char16_t* kWheelKey = u"WheelScrollLines";
constexpr std::size_t kValueChars = 64;

bool writeKdeValue(const std::filesystem::path& file, std::u16string_view section,
                   std::u16string_view key, std::u16string_view value) {
  // Held until the function returns, so the check for the file, its creation and the write all
  // happen under one lock.
  auto lock = ini::lock();
  // KDE files use LF line ends: start a missing file with its section in
  // that style so the engine keeps it.
  if (!ini::fileExists(file)) {
    std::error_code ec;
    // The error is ignored here, since without the directory the write below fails and reports it.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!ini::replaceFileAtomically(file, "[" + utf16ToUtf8(section) + "]\n")) return false;
  }
  return static_cast<bool>(ini::writeString(file, section, key, value));
}
}  // namespace

KdeSystemSettings::KdeSystemSettings(std::filesystem::path configDir,
                                     std::unique_ptr<SystemSettings> live)
    : dir_(std::move(configDir)), live_(std::move(live)) {}

std::filesystem::path KdeSystemSettings::defaultConfigDir() {
  // An empty variable counts as unset, as the XDG base directory rules ask.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return x;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".config";
}

std::optional<int> KdeSystemSettings::pointerSpeed() {
  const std::u16string text =
      ini::readString(dir_ / kKcmInput, kMouseSection, kAccelKey, kValueChars);
  // A missing key therefore differs from one that cannot be parsed, which gives no speed at all.
  if (text.empty()) return kNeutralSpeed;  // KDE's default acceleration is 0
  auto v = parseDouble(utf16ToUtf8(text));
  if (!v) return std::nullopt;
  return unitToSpeed(*v);
}

bool KdeSystemSettings::setPointerSpeed(int speed) {
  const std::string value = formatDouble(speedToUnit(speed));
  trace("settings: kcminputrc XLbInptPointerAcceleration=%s", value.c_str());
  const bool written =
      writeKdeValue(dir_ / kKcmInput, kMouseSection, kAccelKey, utf8ToUtf16(value));
  // The result tells only whether the file was written. The live backend is tried even if that
  // failed, and its own outcome is dropped.
  if (live_) live_->setPointerSpeed(speed);
  return written;
}

std::optional<int> KdeSystemSettings::wheelScrollLines() {
  const std::u16string text =
      ini::readString(dir_ / kKdeGlobals, kKdeSection, kWheelKey, kValueChars);
  if (text.empty()) return kDefaultKdeWheelLines;
  return parseDecimal(text);
}

bool KdeSystemSettings::setWheelScrollLines(int lines) {
  trace("settings: kdeglobals WheelScrollLines=%d", lines);
  // Returning here avoids announcing a change that was not stored. The outcome of the announcement
  // itself is ignored, since the value is already in the file.
  if (!writeKdeValue(dir_ / kKdeGlobals, kKdeSection, kWheelKey, decimalText(lines))) return false;
  // Running KDE applications read the new value when told.
  announceKdeMouseSettings();
  return true;
}

// ---------------------------------------------------------------- X11

std::unique_ptr<X11SystemSettings> X11SystemSettings::open(const char* displayName) {
  // A null name makes Xlib use the DISPLAY variable. The object owns the connection and closes it
  // in its destructor.
  Display* d = XOpenDisplay(displayName);
  if (!d) return nullptr;
  return std::unique_ptr<X11SystemSettings>(new X11SystemSettings(d));
}

X11SystemSettings::~X11SystemSettings() {
  XCloseDisplay(display_);
}

std::vector<int> X11SystemSettings::acceleratedPointers() {
  std::vector<int> ids;
  // True asks only for an existing atom, so the lookup does not create the name on the server.
  const Atom prop = XInternAtom(display_, kLibinputAccel, True);
  if (prop == None) return ids;  // no device has ever declared it
  int opcode, event, error;
  if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) return ids;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    // Slave pointers are the actual input devices; master pointers, keyboards and floating devices
    // are passed over.
    if (devices[i].use != XISlavePointer) continue;
    int nprops = 0;
    Atom* props = XIListProperties(display_, devices[i].deviceid, &nprops);
    if (std::find(props, props + nprops, prop) != props + nprops)
      ids.push_back(devices[i].deviceid);
    XFree(props);
  }
  XIFreeDeviceInfo(devices);
  return ids;
}

std::optional<int> X11SystemSettings::pointerSpeed() {
  const std::vector<int> ids = acceleratedPointers();
  // setPointerSpeed gives all these devices the same value, so the first one stands for the rest.
  if (!ids.empty()) {
    const Atom prop = XInternAtom(display_, kLibinputAccel, True);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::optional<int> result;
    // Asks for a single 32-bit item and accepts nothing else, so the copy below has a whole float
    // to read.
    if (XIGetProperty(display_, ids.front(), prop, 0, 1, False, AnyPropertyType, &type, &format,
                      &items, &after, &data) == Success &&
        format == 32 && items == 1) {
      float f;
      std::memcpy(&f, data, sizeof f);
      result = unitToSpeed(f);
    }
    if (data) XFree(data);
    // An unreadable property gives no speed; core acceleration is not consulted, because
    // setPointerSpeed would not use it for these devices either.
    return result;
  }
  int numerator, denominator, threshold;
  XGetPointerControl(display_, &numerator, &denominator, &threshold);
  if (denominator <= 0) return std::nullopt;
  // Core acceleration is a fraction, and 10 stands for 1/1: a setting of 3/2 reads as 15.
  return static_cast<int>(std::lround(kNeutralSpeed * double(numerator) / denominator));
}

bool X11SystemSettings::setPointerSpeed(int speed) {
  const std::vector<int> ids = acceleratedPointers();
  if (!ids.empty()) {
    const Atom prop = XInternAtom(display_, kLibinputAccel, True);
    const Atom floatType = XInternAtom(display_, "FLOAT", False);
    const float f = static_cast<float>(speedToUnit(speed));
    long value = 0;  // 32-bit property items travel in longs
    // Copies the bits of the float; an assignment would convert the number and turn 0.5 into 0.
    std::memcpy(&value, &f, sizeof f);
    for (int id : ids)
      XIChangeProperty(display_, id, prop, floatType, 32, PropModeReplace,
                       reinterpret_cast<unsigned char*>(&value), 1);
    // Xlib buffers requests, so without this the change could wait until some later call.
    XSync(display_, False);
    trace("settings: %s=%g on %zu pointers", kLibinputAccel, f, ids.size());
    return true;
  }
  // Core acceleration: speed / 10, applied beyond a small threshold.
  speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
  // Speed 15 is sent as 15/10, which pointerSpeed reads back as 15. The last argument is the
  // threshold in pixels.
  XChangePointerControl(display_, True, True, speed, kNeutralSpeed, 4);
  XSync(display_, False);
  trace("settings: core pointer acceleration %d/%d", speed, kNeutralSpeed);
  return true;
}

// ---------------------------------------------------------------- choice

std::unique_ptr<SystemSettings> makeSystemSettings() {
  const char* desktopVar = std::getenv("XDG_CURRENT_DESKTOP");
  std::string desktop = desktopVar ? desktopVar : "";
  // The variable can list several names, such as "ubuntu:GNOME", and differ in case, so the text
  // is raised to upper case and searched.
  for (char& c : desktop) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A GNOME session without a usable gsettings goes on to the later choices and can still end up
  // with X11.
  if (desktop.find("GNOME") != std::string::npos && GnomeSystemSettings::available()) {
    trace("settings: GNOME");
    return std::make_unique<GnomeSystemSettings>();
  }
  if (desktop.find("KDE") != std::string::npos) {
    trace("settings: KDE");
    const char* display = std::getenv("DISPLAY");
    // Without a display, or when it cannot be opened, the live part is null and only the files are
    // changed.
    return std::make_unique<KdeSystemSettings>(
        KdeSystemSettings::defaultConfigDir(),
        display && *display ? X11SystemSettings::open() : nullptr);
  }
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    if (auto x = X11SystemSettings::open()) {
      trace("settings: X11");
      return x;
    }
  }
  trace("settings: no desktop to apply pointer speed and wheel lines to");
  return std::make_unique<NoSystemSettings>();
}

}  // namespace qk5
