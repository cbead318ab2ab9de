// A UI port that keeps the messages the core shows, installed for the life
// of the object.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/ui_port.h"

namespace qk5::test {

class RecordingUiPort final : public UiPort {
 public:
  RecordingUiPort() { setUiPort(this); }
  ~RecordingUiPort() override { setUiPort(nullptr); }
  RecordingUiPort(const RecordingUiPort&) = delete;
  RecordingUiPort& operator=(const RecordingUiPort&) = delete;

  void showMessage(std::u16string_view text) override { messages.emplace_back(text); }
  std::vector<std::u16string> messages;
};

}  // namespace qk5::test
