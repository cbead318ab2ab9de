// The listener's handling of one input report, from any state: the first
// bytes choose the shared state and the button functions, the rest is the
// report as read.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/config/mouse_settings.h"
#include "core/device/device_link.h"
#include "core/device/input_listener.h"
#include "core/macro/macro_store.h"

namespace {

class NoBus : public qk5::HidBus {
 public:
  std::vector<qk5::HidNodeInfo> list() override { return {}; }
  qk5::HidOpenResult open(const std::string&, qk5::HidAccess) override { return {nullptr, 2}; }
  bool watchChanges(std::function<void(const qk5::HidChange&)>) override { return false; }
};

constexpr size_t kHeader = 1 + qk5::kButtonCount + 2;  // flags, functions, two repeat modes

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NoBus bus;
  static qk5::DeviceLink link(bus);
  static qk5::MacroStore macros;
  if (size < kHeader) return 0;
  qk5::PlayRequests requests;
  qk5::MouseSettings settings;
  requests.playing = (data[0] & 1) != 0;
  requests.stopRequest = (data[0] & 2) != 0;
  for (int b = 0; b < qk5::kButtonCount; ++b) settings.buttonFunction[b] = data[1 + b];
  macros.edit([data](qk5::MacroContents& m) {
    m.user.at(0).repeatMode = data[1 + qk5::kButtonCount];
    m.user.at(1).repeatMode = data[2 + qk5::kButtonCount];
  });
  const bool wasPlaying = requests.playing;
  const bool wasStopped = requests.stopRequest;
  const uint8_t code = requests.requestedCode;

  const std::vector<uint8_t> report(data + kHeader, data + size);
  qk5::InputListener listener(link, requests, settings, macros);
  listener.handleReport(report.data(), report.size());

  // The listener never clears a flag, and never replaces the request of a
  // macro that is playing.
  if (wasPlaying && !requests.playing) std::abort();
  if (wasStopped && !requests.stopRequest) std::abort();
  if (wasPlaying && requests.requestedCode != code) std::abort();
  return 0;
}
