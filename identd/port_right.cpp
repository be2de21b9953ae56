// Whether this process may bind a privileged port on Linux: ports below
// net.ipv4.ip_unprivileged_port_start (1024 unless changed) need CAP_NET_BIND_SERVICE.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "identd/identd.h"

namespace halyard {
namespace {

constexpr int CapNetBindService = 10;  // bit of the capability sets, linux/capability.h

unsigned UnprivilegedPortStart() {
  std::ifstream file("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  unsigned start = 1024;
  if (!(file >> start)) start = 1024;
  return start;
}

bool MayBindPrivilegedPorts() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
      return (caps >> CapNetBindService & 1) != 0;
    }
  }
  return geteuid() == 0;
}

}  // namespace

bool PortNeedsPrivilege(std::uint16_t port) {
  return port < UnprivilegedPortStart() && !MayBindPrivilegedPorts();
}

}  // namespace halyard
