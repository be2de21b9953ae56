// Times ResolveHost over real sockets against NSD on loopback (in-process, one query per
// lookup), then dig issuing the same queries from a batch file, and prints both per lookup.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dns/lookup.h"
#include "dns/resolver.h"
#include "net/network.h"
#include "platform/posix_stack.h"
#include "tests/dns/loopback_dns.h"

using namespace halyard;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int lookups = argc > 1 ? std::atoi(argv[1]) : 1000;
  loopback::Servers servers;
  if (!servers.Start(false)) {
    std::fprintf(stderr, "bench_dns: NSD did not start (see %s)\n", servers.Dir().c_str());
    return 1;
  }
  setenv("HALYARD_NAMESERVER", servers.NameServer().c_str(), 1);
  PosixStack stack;
  ResetNetwork(&stack);
  Net().DriverConfig = stack.Configuration();
  Net().DriverReady = true;
  Net().Verbose = false;
  ResetResolver();
  ResolverStartup();

  const std::vector<std::string> names = {"host.halyard.test", "alias.halyard.test", "ns1.halyard.test",
                                          "ns.sub.halyard.test"};
  auto lookup = [&](int i) {
    std::string name = names[static_cast<std::size_t>(i) % names.size()];
    IpAddress address;
    ResolveHost(name, address);
    return address != NullAddress;
  };
  for (int i = 0; i < 50; ++i) lookup(i);  // warm-up

  std::vector<double> us;
  int failed = 0;
  const auto all = Clock::now();
  for (int i = 0; i < lookups; ++i) {
    const auto t0 = Clock::now();
    if (!lookup(i)) ++failed;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double oursTotal = std::chrono::duration<double, std::micro>(Clock::now() - all).count();
  std::sort(us.begin(), us.end());
  const double median = us[us.size() / 2];

  const std::string batch = servers.Dir() + "/batch";
  {
    std::ofstream out(batch);
    for (int i = 0; i < lookups; ++i) out << names[static_cast<std::size_t>(i) % names.size()] << " A\n";
  }
  const std::string dig = "/usr/bin/dig +norec +tries=1 +noedns @127.0.0.1 -p " + std::to_string(servers.port) +
                          " -f " + batch;
  const auto d0 = Clock::now();
  const int rc = std::system((dig + " > " + servers.Dir() + "/dig.out 2>&1").c_str());
  const double digTotal = std::chrono::duration<double, std::micro>(Clock::now() - d0).count();
  servers.Stop();

  std::printf("dns: %d forward lookups against loopback NSD\n", lookups);
  std::printf("  ResolveHost: median %.1f us, mean %.1f us per lookup (%d failed)\n", median, oursTotal / lookups,
              failed);
  std::printf("  dig -f:      mean %.1f us per lookup (whole batch, one process; exit %d)\n", digTotal / lookups, rc);
  std::printf("  ratio ours/dig (mean): %.2f\n", (oursTotal / lookups) / (digTotal / lookups));
  return failed == 0 && rc == 0 ? 0 : 1;
}
