// The installed status-line port and its silent default.
#include "protocol/status_port.h"

namespace halyard {
namespace {

class SilentStatusLine : public StatusLinePort {
 public:
  void UpdateStatusLine(std::string_view) override {}
};

SilentStatusLine silentPort;
StatusLinePort* installedPort = &silentPort;

}  // namespace

StatusLinePort& StatusLine() { return *installedPort; }

void SetStatusLinePort(StatusLinePort* port) { installedPort = port == nullptr ? &silentPort : port; }

}  // namespace halyard
