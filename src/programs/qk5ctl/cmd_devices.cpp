// qk5ctl devices: the HID interfaces examined, which belong to the mouse,
// their roles and report lengths, and any access problem with its fix.
#include <cstdio>

#include "core/config/data_folder.h"
#include "core/device/device_link.h"
#include "platform/host_hid_bus.h"
#include "platform/thread_priority.h"
#include "programs/qk5ctl/cli_common.h"
#include "programs/qk5ctl/commands.h"

namespace qk5::cli {
namespace {

// The folder whose config.ini and macro files the programs use, and the skins.
void printProgramFolder() {
  // Printed before the bus is opened, so the folders are shown even when no HID interface can be
  // reached.
  const ProgramFolderState state = resolveProgramFolder();
  printOut("Program folder: %s", state.folder.c_str());
  if (state.kind == DataFolderKind::Override) printOut(" (from QK5MOUSE_DIR)");
  if (state.kind == DataFolderKind::User) printOut(" (your settings and macros)");
  printOut("\n");
  // Shipped folders are listed just for the user kind, where they are separate from the settings
  // folder.
  if (state.kind == DataFolderKind::User && !state.shippedFolders.empty()) {
    printOut("Shipped files from:");
    for (const std::filesystem::path& folder : state.shippedFolders)
      printOut(" %s", folder.c_str());
    printOut("\n");
  }
  printOut("Skins: %s\n", state.skinsFolder.c_str());
  if (!state.problem.empty())
    std::fprintf(stderr,
                 "qk5ctl devices: could not set up your settings folder (%s); changes to the "
                 "settings cannot be saved.\n",
                 state.problem.c_str());
}

// Tells the roles apart by usage page and usage together, after the vendor and product ids have
// matched. Another device gets an empty text, so its line in the listing simply ends after the
// lengths; an interface of the mouse that fits neither role is still marked as unused.
const char* roleOf(const HidInterface& in) {
  if (in.vendorId != kMouseVendorId || in.productId != kMouseProductId) return "";
  if (in.caps.usagePage == kReadUsagePage && in.caps.usage == kVendorUsage)
    return "  mouse: read interface (input reports)";
  if (in.caps.usagePage == kWriteUsagePage && in.caps.usage == kVendorUsage)
    return "  mouse: write interface (feature reports)";
  return "  mouse: not used";
}

}  // namespace

int devicesCommand(const Args& args) {
  // The command takes no options, not even --config, so the first extra word ends it before
  // anything is printed on stdout.
  if (!args.empty()) {
    std::fprintf(stderr, "qk5ctl devices: unexpected argument '%s'\nusage: qk5ctl devices\n",
                 args[0].c_str());
    return kUsage;
  }
  printProgramFolder();
  auto bus = makeHostHidBus();
  printOut("HID interfaces on the %s:\n", bus->description().c_str());
  // A bus that reports a problem ends the command here, because an empty list would otherwise read
  // as "no devices".
  if (!bus->problem().empty()) {
    std::fprintf(stderr, "qk5ctl devices: %s\n", bus->problem().c_str());
    return kNoMouse;
  }
  // The full list, other vendors' devices included, so that a mouse missing from it can be told
  // from one that is there but not usable.
  const std::vector<HidInterface> interfaces = listInterfaces(*bus);
  if (interfaces.empty()) printOut("  (none)\n");
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    const HidInterface& in = interfaces[i];
    printOut(
        "  #%zu %s collection %zu  %04x:%04x  usage page %04x usage %04x  input %u  "
        "feature %u%s\n",
        i, in.path.c_str(), in.collectionIndex, in.vendorId, in.productId, in.caps.usagePage,
        in.caps.usage, in.caps.inputReportByteLength, in.caps.featureReportByteLength, roleOf(in));
  }
  // What the listener and the macro player get when the program starts them.
  printOut("Listener and macro player threads: %s\n",
           describePriority(probeThreadPriority()).c_str());
  // The link works on the same bus object, which therefore has to outlive it. It enumerates after
  // the listing, so the interfaces are already on screen if this fails.
  DeviceLink link(*bus);
  // No config file is loaded here, so there is no language setting to follow and the report is in
  // English.
  if (!link.enumerate()) return reportNoMouse("devices", *bus, link, Language::English);
  printOut("Mouse %04x:%04x ready: input reports of %zu bytes, feature reports of %zu bytes.\n",
           kMouseVendorId, kMouseProductId, link.inputReportLength(), link.featureReportLength());
  return kOk;
}

}  // namespace qk5::cli
