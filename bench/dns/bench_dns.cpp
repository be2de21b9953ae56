// Forward lookups through ResolveHost over real sockets against NSD on loopback (response-rate
// limiting off, so no query goes unanswered), beside dig asking the same queries from a batch
// file. Rounds alternate which of the two goes first; each reports per-query medians.
//
// Usage: bench_dns [LOOKUPS_PER_ROUND [ROUNDS]]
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

namespace {

double Micros(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

// Takes its own copy, so sorting leaves the caller's samples in order. The list must not be empty:
// with n at 0 the index n / 2 - 1 would wrap. An even count averages the middle two, so 1, 2, 4, 9
// gives 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const std::vector<std::string> Names = {"host.halyard.test", "alias.halyard.test", "ns1.halyard.test",
                                        "ns.sub.halyard.test"};

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and becomes 1, so the divisions by the count and the
  // medians always have at least one sample.
  const int lookups = argc > 1 ? std::max(1, std::atoi(argv[1])) : 250;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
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

  int failed = 0;
  // Counts a failure when the address is still null after the call. The index wraps over the
  // names, so 5 asks for the second one.
  auto lookup = [&](int i) {
    std::string name = Names[static_cast<std::size_t>(i) % Names.size()];
    IpAddress address;
    ResolveHost(name, address);
    if (address == NullAddress) ++failed;
  };
  const std::string batch = servers.Dir() + "/batch";
  {
    // The inner block closes the stream, which flushes the batch to disk before dig opens it. Its
    // names follow the same order as lookup(i).
    std::ofstream out(batch);
    for (int i = 0; i < lookups; ++i) out << Names[static_cast<std::size_t>(i) % Names.size()] << " A\n";
  }
  const std::string dig = "/usr/bin/dig +norec +tries=1 +noedns @127.0.0.1 -p " + std::to_string(servers.port) +
                          " -f " + batch + " > " + servers.Dir() + "/dig.out 2>&1";
  for (int i = 0; i < 50; ++i) lookup(i);  // warm-up
  // Failures during the warm-up do not count towards the result or the exit code.
  failed = 0;

  std::vector<double> oursEach, oursRound, digRound;
  int digFailed = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      // Round 0 runs ResolveHost at turn 0, round 1 at turn 1.
      if ((turn + r) % 2 == 0) {
        const auto all = Clock::now();
        for (int i = 0; i < lookups; ++i) {
          const auto t0 = Clock::now();
          lookup(i);
          oursEach.push_back(Micros(t0));
        }
        // The round's mean also carries the cost of the clock reads and of storing each sample.
        oursRound.push_back(Micros(all) / lookups);
      } else {
        const auto t0 = Clock::now();
        // Counts whole rounds by exit status, while `failed` counts single lookups. A failed
        // round's time still enters the median.
        if (std::system(dig.c_str()) != 0) ++digFailed;
        digRound.push_back(Micros(t0) / lookups);
      }
    }
  }
  servers.Stop();

  std::printf("dns: %d rounds of %d forward lookups against loopback NSD (rate limiting off)\n", rounds, lookups);
  std::printf("  ResolveHost: median %.1f us per lookup; median of round means %.1f us (%d failed)\n",
              Median(oursEach), Median(oursRound), failed);
  std::printf("  dig -f:      median of round means %.1f us per query (one process a round, start-up included;"
              " %d rounds failed)\n", Median(digRound), digFailed);
  // Below 1 means ResolveHost was faster: 50 us against 200 us prints 0.25.
  std::printf("  ratio ours/dig (medians of round means): %.2f\n", Median(oursRound) / Median(digRound));
  return failed == 0 && digFailed == 0 ? 0 : 1;
}
