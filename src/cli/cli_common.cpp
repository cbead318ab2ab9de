/*
 * Reads the arguments of a qk5ctl subcommand, locates its config file, and explains on stderr why
 * no mouse can be used. parseOptions and configFile print the complete message before they return
 * false or an empty optional, so a caller has only the exit code left to choose. reportNoMouse
 * picks its explanation from the state of the bus and the link, and returns that code itself.
 */
#include "cli/cli_common.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "device/device_link.h"
#include "platform/host_hid_bus.h"
#include "settings/app_settings.h"
#include "settings/ini_file.h"

namespace qk5::cli {
namespace {

constexpr const char* kWindowTitle = "QK5 GAMING MOUSE";

std::string plugInMessage(int language) {
  if (language != 0) return std::string("Please plug-in【") + kWindowTitle + "】USB Mouse";
  return std::string("请插入【") + kWindowTitle + "】USB鼠标";
}

}  // namespace

std::optional<int> parseNumber(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be one decimal number that fits an int: "12" gives 12, while "12x" stops
  // before the end and a too large value sets ec. A minus sign is accepted, so the range is left
  // to the caller.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool parseOptions(const char* command, const Args& args, bool allowProfile, const char* usage,
                  Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // As the last word, --config has no file to take and falls through to the error branch.
    if (arg == "--config" && i + 1 < args.size()) {
      options.config = args[++i];
    } else if (allowProfile && !options.profile && parseNumber(arg)) {
      options.profile = parseNumber(arg);
    } else {
      std::fprintf(stderr, "qk5ctl %s: unexpected argument '%s'\n%s", command, arg.c_str(), usage);
      return false;
    }
  }
  return true;
}

std::optional<std::filesystem::path> configFile(
    const char* command, const std::optional<std::filesystem::path>& given) {
  const std::filesystem::path config = given ? *given : programFolder() / "config.ini";
  if (ini::fileExists(config)) return config;
  std::fprintf(stderr, "qk5ctl %s: config file '%s' does not exist.\n", command, config.c_str());
  std::fputs(given ? "Check the name of the file given with --config.\n"
                   : "Give the settings file with --config FILE, or set QK5MOUSE_DIR "
                     "to the folder that holds config.ini.\n",
             stderr);
  return std::nullopt;
}

int reportNoMouse(const char* command, const HostHidBus& bus, const DeviceLink& link,
                  int language) {
  // The most basic cause comes first: a bus with a problem of its own makes anything the link
  // reports meaningless.
  if (!bus.problem().empty()) {
    std::fprintf(stderr, "qk5ctl %s: %s\n", command, bus.problem().c_str());
    return kNoMouse;
  }
  const auto failures = link.openFailures();
  if (!failures.empty()) {
    for (const OpenFailure& f : failures)
      std::fprintf(stderr, "qk5ctl %s: %s\n", command, accessProblemMessage(f, language).c_str());
    return kNoMouse;
  }
  std::fprintf(stderr, "qk5ctl %s: %s\n", command, plugInMessage(language).c_str());
  if (link.mouseSeen())
    std::fprintf(stderr, "The mouse was found (%s) but not both of its vendor interfaces.\n",
                 bus.description().c_str());
  else
    std::fprintf(
        stderr, "No HID interface %04x:%04x on the %s.%s\n", kMouseVendorId, kMouseProductId,
        bus.description().c_str(),
        std::strcmp(command, "devices") == 0 ? "" : " Run 'qk5ctl devices' to see what is there.");
  return kNoMouse;
}

}  // namespace qk5::cli
