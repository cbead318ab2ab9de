// The desktop's pointer speed and wheel scroll lines, on the Windows scales
// the profiles use (speed 1 ... 20 with 10 neutral; lines as a count).
//   GNOME: GSettings org.gnome.desktop.peripherals.mouse speed (no wheel lines)
//   KDE:   kcminputrc [Mouse] XLbInptPointerAcceleration, kdeglobals [KDE] WheelScrollLines
//   other X11: the "libinput Accel Speed" property of every pointer that has
//          it, else the core pointer acceleration (no wheel lines)
// A get that cannot be answered returns nothing, and the caller then leaves
// the setting alone.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device/hid_bus.h"

typedef struct _XDisplay Display;

namespace qk5 {

// Windows speed s to the -1 ... 1 scale of the Linux desktops:
// (s - 10) / 9 up to 10, (s - 10) / 10 above; clamped to 1 ... 20.
double speedToUnit(int speed);
// The inverse, rounded to the nearest speed.
int unitToSpeed(double unit);

// Runs a program with a fixed argument list (no shell) and returns its
// standard output when it exits with 0.
std::optional<std::string> runProgram(const std::vector<std::string>& argv);

class GnomeSystemSettings : public SystemSettings {
 public:
  static constexpr const char* kSchema = "org.gnome.desktop.peripherals.mouse";
  // Whether the gsettings tool and the schema are installed.
  static bool available();
  std::optional<int> pointerSpeed() override;
  bool setPointerSpeed(int speed) override;
  std::optional<int> wheelScrollLines() override { return std::nullopt; }
  bool setWheelScrollLines(int) override { return false; }
};

class KdeSystemSettings : public SystemSettings {
 public:
  // configDir: $XDG_CONFIG_HOME, else ~/.config. `live`, when given, applies
  // the pointer speed to the running X session as well: KDE reads
  // kcminputrc only when a session starts.
  explicit KdeSystemSettings(std::filesystem::path configDir = defaultConfigDir(),
                             std::unique_ptr<SystemSettings> live = nullptr);
  static std::filesystem::path defaultConfigDir();
  std::optional<int> pointerSpeed() override;
  bool setPointerSpeed(int speed) override;
  std::optional<int> wheelScrollLines() override;
  bool setWheelScrollLines(int lines) override;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<SystemSettings> live_;
};

class X11SystemSettings : public SystemSettings {
 public:
  static std::unique_ptr<X11SystemSettings> open(const char* displayName = nullptr);
  ~X11SystemSettings() override;
  std::optional<int> pointerSpeed() override;
  bool setPointerSpeed(int speed) override;
  std::optional<int> wheelScrollLines() override { return std::nullopt; }
  bool setWheelScrollLines(int) override { return false; }

 private:
  explicit X11SystemSettings(Display* d) : display_(d) {}
  std::vector<int> acceleratedPointers();  // devices with "libinput Accel Speed"
  Display* display_;
};

// Every get fails, so nothing is ever changed (no desktop to talk to).
class NoSystemSettings : public SystemSettings {
 public:
  std::optional<int> pointerSpeed() override { return std::nullopt; }
  bool setPointerSpeed(int) override { return false; }
  std::optional<int> wheelScrollLines() override { return std::nullopt; }
  bool setWheelScrollLines(int) override { return false; }
};

// Chooses by XDG_CURRENT_DESKTOP: GNOME (when its schema is installed), KDE,
// else X11 when DISPLAY works, else nothing.
std::unique_ptr<SystemSettings> makeSystemSettings();

}  // namespace qk5
