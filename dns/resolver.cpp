// The resolver's one instance and its start-up.
#include "dns/resolver.h"

namespace halyard {

DnsResolver& Dns() {
  static DnsResolver resolver;
  return resolver;
}

void ResetResolver() { Dns() = DnsResolver{}; }

void ResolverStartup() {
  DnsResolver& d = Dns();
  d.QueryNumber = 0;
  d.DnsTimeout = DefaultDnsTimeout;
  d.DnsRetries = DefaultDnsRetries;
}

}  // namespace halyard
