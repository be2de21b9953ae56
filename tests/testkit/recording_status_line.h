// Keeps every status-line message the TELNET protocol posts, in order: install Hook() as the
// protocol's StatusMessage.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halyard {

struct RecordingStatusLine {
  std::vector<std::string> messages;
  std::function<void(std::string_view)> Hook() {
    return [this](std::string_view message) { messages.emplace_back(message); };
  }
};

}  // namespace halyard
