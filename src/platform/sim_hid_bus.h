// HID bus that talks to qk5mouse-sim over its Unix socket (QK5MOUSE_SIM).
// One connection per bus; a receiver thread takes replies, input reports and
// plug events off the socket and hands them to the waiting callers.
#pragma once

#include <memory>
#include <string>

#include "platform/host_hid_bus.h"

namespace qk5 {

class SimHidBus : public HostHidBus {
 public:
  explicit SimHidBus(std::string socketPath);
  ~SimHidBus() override;

  std::vector<HidNodeInfo> list() override;
  HidOpenResult open(const std::string& path, HidAccess access) override;
  bool watchChanges(std::function<void(const HidChange&)> callback) override;

  int changeFd() const override;
  void dispatchChanges() override;
  std::string problem() const override;
  std::string description() const override;

  struct Shared;

 private:
  std::string socketPath_;
  std::shared_ptr<Shared> shared_;
  std::function<void(const HidChange&)> callback_;
};

}  // namespace qk5
