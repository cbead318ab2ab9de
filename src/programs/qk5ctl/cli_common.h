// What several qk5ctl commands share: number and option parsing, finding the
// config file, and telling the user why there is no usable mouse.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/language.h"
#include "core/config/profile.h"
#include "programs/qk5ctl/commands.h"

namespace qk5 {
struct AppState;
class DeviceLink;
class HostHidBus;
}  // namespace qk5

namespace qk5::cli {

// A whole decimal number, nothing else.
std::optional<int> parseNumber(std::string_view text);

// [N] [--config FILE]
struct Options {
  std::optional<int> profile;
  std::optional<std::filesystem::path> config;
};
// Parses [N] [--config FILE]; false after printing the problem and `usage`.
bool parseOptions(const char* command, const Args& args, bool allowProfile, const char* usage,
                  Options& options);

// The config file a command reads: --config FILE, or config.ini of the
// program folder. Nothing, after saying what is there instead (nothing, a
// folder, a named pipe, a link loop, ...) and what to do, when it is not a
// regular file.
std::optional<std::filesystem::path> configFile(const char* command,
                                                const std::optional<std::filesystem::path>& given);

// Loads the application settings and profile `profile` (default CurConfig)
// of `config` into `state` from one read of the file. Nothing, after naming
// the file and the reason, when it cannot be read. A CurConfig naming a
// profile the file lacks loads profile 1, after saying so on stderr.
std::optional<SettingsLoad> loadConfig(const char* command, const std::filesystem::path& config,
                                       std::optional<int> profile, AppState& state);

// Finds the mouse and pushes the settings of `state` to it, as the window's
// apply does, but records CurConfig and Config6 in config.ini only once every
// report went through. kOk after saying which profile was sent; kNoMouse
// after the no-mouse report, or when a report did not reach the mouse
// (config.ini's record left alone); kFileProblem when the mouse took the
// profile but config.ini could not record it.
int pushToMouse(const char* command, AppState& state);

// Tells the user why there is no usable mouse (bus problem, access problem
// with its fix, or the plug-in message); returns kNoMouse.
int reportNoMouse(const char* command, const HostHidBus& bus, const DeviceLink& link,
                  Language language);

// Standard output, checked. Every write to it goes through printOut or
// putOut, which keep the reason of the first one that failed (a full disk,
// /dev/full, a closed descriptor): a listing that did not arrive must not
// end with exit 0.
void printOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void putOut(std::string_view text);
// Flushes and closes standard output. When anything written to it was lost:
// says why on stderr and turns `code` kOk into kFileProblem (another failure
// keeps its own code). Otherwise `code`.
int finishOutput(int code);

}  // namespace qk5::cli
