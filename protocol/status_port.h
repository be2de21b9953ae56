// Where the TELNET protocol posts its status-line messages ("*Receiving SUBNeg stuff*",
// "*TERMTYPESENT*", the bytes of a subnegotiation). The telnet program installs its status line
// here; until it does, messages go nowhere. Tests install a RecordingStatusLine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halyard {

class StatusLinePort {
 public:
  virtual ~StatusLinePort() = default;
  virtual void UpdateStatusLine(std::string_view message) = 0;
};

// The port in use; nullptr installs the silent default again. Callers post with
// StatusLine().UpdateStatusLine(text), which leaves the name UpdateStatusLine free for the
// program's own status line.
StatusLinePort& StatusLine();
void SetStatusLinePort(StatusLinePort* port);

// Keeps every message posted, in order, for tests.
class RecordingStatusLine : public StatusLinePort {
 public:
  void UpdateStatusLine(std::string_view message) override { messages.emplace_back(message); }
  std::vector<std::string> messages;
};

}  // namespace halyard
