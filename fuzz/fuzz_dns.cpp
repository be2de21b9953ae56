// Arbitrary reply bytes through ResolveHost on a scripted stack whose clock moves. Input: one
// control byte (bit 0 Verbose, bit 1 reverse lookup, bit 2 keep the reply's own identifier,
// bit 3 a settings byte and a query name piece follow), then datagrams, each a big-endian 16-bit
// length and its bytes (a last chunk without a whole length is taken as is); each query sent is
// answered by the next datagram. The settings byte: bits 0-1 the UDP open (1st..3rd) that fails,
// bits 2-3 the send that fails, bits 4-7 how long each reply takes, in quarter seconds (a reply
// later than the wait arrives during a later wait, as a stale one).
// Properties: a returned address was in a delivered reply (or is the address looked up in
// reverse); at most ten exchanges; at most four queries per exchange; no wait for a reply lasts
// beyond the attempt's time-out, whatever arrives during it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "support/ip_address.h"
#include "dns/lookup.h"
#include "dns/resolver.h"
#include "fuzz/scaffold.h"
#include "net/network.h"
#include "support/clock.h"
#include "tests/testkit/fake_stack.h"

namespace {

using namespace halyard;

// The FakeStack's UDP side with time: a receive waits on the clock until the next datagram's
// arrival or the end of its time-out.
class TimedStack : public FakeStack {
 public:
  struct Pending {
    std::uint64_t arrivalMs;
    std::string bytes;
  };
  explicit TimedStack(ManualClock& clock) : clock_(clock) {}

  std::map<std::uint16_t, std::deque<Pending>> pending;
  std::vector<std::string> delivered;
  unsigned failSend = 0;  // the send (1, 2, 3) that fails; 0 none
  unsigned sends = 0;
  std::uint64_t lastSendMs = 0;
  std::uint64_t longestAttemptMs = 0;  // from a send to the end of a receive after it

  ResultCode UdpSend(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout, const std::uint8_t* bytes,
                     std::uint16_t count, std::uint16_t ident, std::uint16_t paramWord,
                     std::uint16_t& sent) override {
    lastSendMs = clock_.nowMs;
    if (++sends == failSend) {
      sent = 0;
      return ErrTimeout;
    }
    return FakeStack::UdpSend(handle, mode, timeout, bytes, count, ident, paramWord, sent);
  }

  ResultCode UdpRecv(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout, std::uint8_t* bytes,
                     std::uint16_t room, std::uint16_t& count, std::uint16_t& paramWord,
                     std::uint16_t& ident) override {
    auto& queue = pending[handle];
    const std::uint64_t deadline = clock_.nowMs + std::uint64_t{timeout} * 10;
    if (queue.empty() || queue.front().arrivalMs > deadline) {
      clock_.nowMs = deadline;
    } else {
      clock_.nowMs = std::max(clock_.nowMs, queue.front().arrivalMs);
      Udp(handle).incoming.push_back({queue.front().bytes});
      delivered.push_back(std::move(queue.front().bytes));
      queue.pop_front();
    }
    longestAttemptMs = std::max(longestAttemptMs, clock_.nowMs - lastSendMs);
    return FakeStack::UdpRecv(handle, mode, timeout, bytes, room, count, paramWord, ident);
  }

 private:
  ManualClock& clock_;
};

bool InSomeReply(const std::vector<std::string>& replies, const IpAddress& address) {
  const std::string bytes(address.Bytes.begin(), address.Bytes.end());
  return std::any_of(replies.begin(), replies.end(),
                     [&](const std::string& r) { return r.find(bytes) != std::string::npos; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::Fail;
  if (size == 0) return 0;
  fuzz::InputReader input(data, size);
  const std::uint8_t control = input.Byte();
  const std::uint8_t settings = (control & 8) != 0 ? input.Byte() : 0;
  std::string name = (control & 2) != 0 ? "10.9.8.7" : "h.test";
  if ((control & 8) != 0) name = std::string(input.Piece());
  std::deque<std::string> replies;
  while (!input.Done() && replies.size() < 12) replies.emplace_back(input.LongPiece());

  static fuzz::DiscardConsole console;
  ManualClock clock;
  SetConsoleSink(&console);
  SetClock(&clock);
  TimedStack stack(clock);
  ResetNetwork(&stack);
  Net().DriverReady = true;
  Net().Verbose = (control & 1) != 0;
  Net().DriverConfig.NameServer = IpAddress::Of(127, 0, 0, 1);
  ResetResolver();
  ResolverStartup();
  for (unsigned i = 1; i < (settings & 3u); ++i) stack.udpOpenResults.push_back(0);
  if ((settings & 3u) != 0) stack.udpOpenResults.push_back(ErrNoHandles);
  stack.failSend = (settings >> 2) & 3u;
  const std::uint64_t replyDelayMs = static_cast<std::uint64_t>(settings >> 4) * 250;
  stack.onUdpSend = [&](std::uint16_t handle, FakeStack::UdpEndpoint&, const FakeStack::Datagram& sent) {
    if (replies.empty()) return;
    std::string reply = std::move(replies.front());
    replies.pop_front();
    if ((control & 4) == 0 && reply.size() >= 2) reply.replace(0, 2, sent.bytes.substr(0, 2));
    stack.pending[handle].push_back({clock.nowMs + replyDelayMs, std::move(reply)});
  };

  const IpAddress looked = ParseDottedQuad(name);
  IpAddress address;
  ResolveHost(name, address);

  if (!SameAddress(address, NullAddress) && !SameAddress(address, looked) &&
      !InSomeReply(stack.delivered, address))
    Fail("a returned address was in a reply");
  const auto opens = std::count(stack.calls.begin(), stack.calls.end(), "UdpOpen");
  if (opens > 10) Fail("at most ten exchanges");
  for (const auto& [handle, endpoint] : stack.udp)
    if (endpoint.sent.size() > 4u) Fail("at most four queries per exchange");
  const std::uint64_t attemptMs = std::uint64_t{Dns().DnsTimeout} * 10;
  // However many stray or forged replies arrive, an attempt ends within its time-out.
  if (stack.longestAttemptMs > attemptMs + 9) Fail("forged replies never extend the time budget");
  SetConsoleSink(nullptr);
  SetClock(nullptr);
  return 0;
}
