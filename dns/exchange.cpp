// The exchange with one name server and the header of its reply.
#include "dns/exchange.h"

#include <iterator>

#include "dns/query.h"
#include "dns/resolver.h"
#include "net/network.h"
#include "support/clock.h"
#include "support/console_out.h"
#include "support/ip_address.h"
#include "support/text.h"

namespace halyard {
namespace {

// The texts of the response codes RFC 1035 section 4.1.1 names. The trace line of a name error
// has always read differently from its LastDnsError text; both are kept as they are.
struct ResponseCodeTexts {
  const char* trace;
  const char* error;
};
constexpr ResponseCodeTexts ResponseCodes[] = {
    {" No Error", ""},
    {" Format Error ", " Format Error "},
    {" DNS Server Failed ", " DNS Server Failed "},
    {" Name Error, (we know the name doesn't exist?) ", " Name Error, name does not exist "},
    {" No-Can-Do request (not Implemented)", " No-Can-Do request (not Implemented)"},
    {" Name-Server Refusing to do request ", " Name-Server Refusing to do request "},
};

std::string ResponseCodeText(std::uint8_t code, bool forTrace) {
  if (code >= std::size(ResponseCodes)) return "Unknown RCode = " + std::to_string(code);
  return forTrace ? ResponseCodes[code].trace : ResponseCodes[code].error;
}

std::uint16_t ReplyWord(const PacketBuffer& packet, std::size_t index) {
  return static_cast<std::uint16_t>(packet.Bytes[2 * index] << 8 | packet.Bytes[2 * index + 1]);
}

// Receives until a reply that carries our identifier arrives or the attempt's time-out is used
// up. Anything else is dropped and the wait goes on with what is left of the time-out, so a
// stray or forged datagram can neither be read as the answer nor lengthen the wait.
ResultCode AwaitReply() {
  DnsResolver& d = Dns();
  UdpSession& record = d.ResolverRecord;
  const std::uint64_t timeoutMs = static_cast<std::uint64_t>(d.DnsTimeout) * 10;
  const std::uint64_t start = CurrentClock().MonotonicMs();
  std::uint16_t wait = d.DnsTimeout;
  for (;;) {
    record.RecvIdent = 0;
    const ResultCode r = Udp_Recv(record, 0, wait);
    if (r != 0) return r;
    const PacketBuffer& reply = record.Buffer;
    if (reply.Count >= HeaderBytes && ReplyWord(reply, 0) == d.QueryNumber) return 0;
    d.LastDnsError = "Someone says its mismatched?";
    const std::uint64_t used = CurrentClock().MonotonicMs() - start;
    if (used >= timeoutMs) return ErrTimeout;
    wait = static_cast<std::uint16_t>((timeoutMs - used + 9) / 10);
  }
}

void PrintHeaderDiagnostics() {
  const DnsResolver& d = Dns();
  const std::uint16_t flags = d.QueryHeader.Flags;
  ConsoleLine(" Flags: " + HexWord(flags));
  switch (d.Opcode) {
    case 0: ConsoleLine("OpCodes: Normal Query"); break;
    case 1: ConsoleLine("OpCodes: Inverse Query"); break;
    case 2: ConsoleLine("OpCodes: Completion Query, multiple reply [Status Query?]"); break;
    case 3: ConsoleLine("OpCodes: Completion Query, single reply"); break;
    default: ConsoleLine("Unknown OpCodes: " + std::to_string(d.Opcode)); break;
  }
  ConsoleLine(ResponseCodeText(d.ResponseCode, /*forTrace=*/true));
  ConsoleLine();
  struct Bit {
    std::uint16_t mask;
    const char* set;
    const char* clear;
  };
  static constexpr Bit Bits[] = {{0x8000, "QR_ ", "qr  "}, {0x0400, "AA_ ", "aa  "}, {0x0200, "TC_ ", "tc  "},
                                  {0x0100, "RD_ ", "rd  "}, {0x0080, "RA_ ", "ra  "}};
  std::string line = "Flags: ";
  for (const Bit& bit : Bits) line += (flags & bit.mask) != 0 ? bit.set : bit.clear;
  ConsoleLine(line);
}

}  // namespace

std::string ResponseCodeError(std::uint8_t code) {
  return code == 0 ? std::string() : ResponseCodeText(code, /*forTrace=*/false);
}

void ReadReplyHeader() {
  DnsResolver& d = Dns();
  const PacketBuffer& reply = d.ResolverRecord.Buffer;
  d.QueryHeader = DnsHeader{ReplyWord(reply, 0), ReplyWord(reply, 1), ReplyWord(reply, 2),
                            ReplyWord(reply, 3), ReplyWord(reply, 4), ReplyWord(reply, 5)};
  d.Opcode = static_cast<std::uint8_t>((d.QueryHeader.Flags >> 11) & 0x0F);
  d.ResponseCode = static_cast<std::uint8_t>(d.QueryHeader.Flags & 0x0F);
  if (Net().Verbose) PrintHeaderDiagnostics();
  if (d.ResponseCode != 0) d.LastDnsError = ResponseCodeError(d.ResponseCode);
}

void DnsExchange(std::string_view name) {
  DnsResolver& d = Dns();
  UdpSession& record = d.ResolverRecord;
  // Every server is asked on the configured name-server port (53 unless the set-up overrides it).
  if (Udp_Open(record, 0, d.CurrentServer, 0, Net().DriverConfig.NameServerPort) != 0) {
    d.LastDnsError = "Not able to open UDP port to DNS Server?";
    d.ExchangeFailed = true;
    return;
  }
  for (std::uint8_t attempt = 0;; ++attempt) {
    const bool refused = IsDottedQuad(name) ? BuildReverseQuery(ParseDottedQuad(name)) : BuildForwardQuery(name);
    if (refused) {
      d.LastDnsError = "Unable to build DNS Query packet";
      d.ExchangeFailed = true;
      Udp_Close(record, 0);
      d.ReadPos = FirstRecordPos;
      return;
    }
    if (Udp_Send(record, 0, d.QueryNumber, 0, 0, d.DnsTimeout) != 0) {
      // The lookup then reads the counts of the query just built, which hold no answers.
      d.LastDnsError = "Can't send UDP packet?";
      Udp_Close(record, 0);
      return;
    }
    const ResultCode r = AwaitReply();
    if (r == ErrTimeout && attempt < d.DnsRetries) continue;
    if (r != 0) {
      d.LastDnsError = "No Response from DomainNameServer";
      d.ExchangeFailed = true;
      Udp_Close(record, 0);
      return;
    }
    break;
  }
  ReadReplyHeader();
  Udp_Close(record, 0);
  d.ReadPos = FirstRecordPos;
  d.ReplyDamaged = false;
}

}  // namespace halyard
