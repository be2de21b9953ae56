// The finger program's main body: banner, the argument split at its first at sign, the host
// text turned into an address (dotted quad, else a name lookup), then one session. Also the
// FINGER port and the resolver's start-up.
#include <cstdlib>
#include <string>

#include "app/finger/finger.h"
#include "dns/lookup.h"
#include "dns/resolver.h"
#include "net/network.h"
#include "support/console_out.h"
#include "support/ip_address.h"
#include "support/text.h"

namespace halyard {

std::uint16_t FingerPort() {
  constexpr std::uint16_t port = WellKnownPorts[10];
  static_assert(port == 79);
  const char* text = std::getenv("HALYARD_FINGER_PORT");
  return text != nullptr ? ParsePortNumber(text).value_or(port) : port;
}

void StartResolver() { ResolverStartup(); }

int FingerMain(std::string_view argument, KeySource& keys) {
  ConsoleLine();
  ConsoleLine("Halyard finger: a TCP/IP FINGER client over the TCP driver");
  ConsoleLine();

  std::size_t at = argument.find('@');
  if (at == std::string_view::npos) {
    ConsoleLine("FINGER userid@server");
    return 3;
  }
  std::string_view user = argument.substr(0, at);
  const IpAddress address = ResolveHostText(argument.substr(at + 1), "DNS lookup failure?");
  if (address == NullAddress) return 2;
  return FingerSession(user, address, keys);
}

}  // namespace halyard
