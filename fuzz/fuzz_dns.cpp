// Arbitrary reply bytes through ResolveHost on the FakeStack. Input: one control byte (bit 0
// Verbose, bit 1 reverse lookup, bit 2 keep the reply's own identifier), then datagrams, each a
// big-endian 16-bit length and its bytes (a last chunk without a whole length is taken as is);
// each query sent is answered by the next datagram.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "dns/lookup.h"
#include "dns/resolver.h"
#include "net/network.h"
#include "support/clock.h"
#include "support/console_out.h"
#include "tests/testkit/fake_stack.h"

namespace {

class DiscardConsole : public halyard::ConsoleSink {
 public:
  void Write(std::string_view) override {}
  void NewLine() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halyard;
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  std::deque<std::string> replies;
  for (std::size_t at = 1; at < size && replies.size() < 12;) {
    std::size_t length = size - at;
    if (size - at >= 2) {
      length = std::min<std::size_t>(static_cast<std::size_t>(data[at] << 8 | data[at + 1]), size - at - 2);
      at += 2;
    }
    replies.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }

  static DiscardConsole console;
  static ManualClock clock;
  SetConsoleSink(&console);
  SetClock(&clock);
  FakeStack stack;
  ResetNetwork(&stack);
  Net().DriverReady = true;
  Net().Verbose = (control & 1) != 0;
  Net().DriverConfig.NameServer = IpAddress::Of(127, 0, 0, 1);
  ResetResolver();
  ResolverStartup();
  stack.onUdpSend = [&](std::uint16_t, FakeStack::UdpEndpoint& endpoint, const FakeStack::Datagram& sent) {
    if (replies.empty()) return;
    std::string reply = std::move(replies.front());
    replies.pop_front();
    if ((control & 4) == 0 && reply.size() >= 2) reply.replace(0, 2, sent.bytes.substr(0, 2));
    endpoint.incoming.push_back({std::move(reply)});
  };

  std::string name = (control & 2) != 0 ? "10.9.8.7" : "h.test";
  IpAddress address;
  ResolveHost(name, address);
  SetConsoleSink(nullptr);
  SetClock(nullptr);
  return 0;
}
