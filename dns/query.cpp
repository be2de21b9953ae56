// Query construction into the resolver record's buffer.
#include "dns/query.h"

#include <array>

#include "dns/resolver.h"
#include "net/network.h"
#include "support/ip_address.h"

namespace halyard {
namespace {

// Builds a DNS query message in the resolver record's buffer. Forward and reverse queries both end
// in BuildQuery, which encodes the name, notes the query in Dns() and then lays down header, name,
// type and class in that order; a reverse query differs only in its type and in the name
// ReverseName makes from the address. The identifier comes from Dns().QueryNumber, which is read
// here but not advanced, so it has to hold the wanted number before the call.
void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// A name whose wire form would not fit the 100 bytes kept for it is refused rather than stored
// without its terminating zero byte (which would make the server read the type as a label).
bool BuildQuery(std::string_view name, std::uint16_t type) {
  if (name.empty()) return true;
  std::string encoded = EncodeDomainName(name);
  // Without a trailing dot the wire form is two bytes longer than the text: 98 characters give 100
  // bytes and pass, 99 give 101 and are refused.
  if (encoded.size() > QueryNameChars) return true;

  DnsResolver& d = Dns();
  d.EncodedName = std::move(encoded);
  d.QueryName = std::string(name.substr(0, QueryNameChars));
  d.QueryHeader = DnsHeader{d.QueryNumber, QueryFlags, 1, 0, 0, 0};
  d.Question.Type = type;
  d.Question.Class = ClassIn;

  PacketBuffer& buffer = d.ResolverRecord.Buffer;
  const DnsHeader& h = d.QueryHeader;
  const std::uint16_t words[6] = {h.Identifier, h.Flags, h.QuestionCount,
                                  h.AnswerCount, h.AuthorityCount, h.AdditionalCount};
  for (int i = 0; i < 6; ++i) PutWord(&buffer.Bytes[2 * i], words[i]);
  buffer.Count = HeaderBytes;
  AddBuffer(buffer, 1, d.EncodedName);
  std::array<std::uint8_t, 4> tail{};
  PutWord(&tail[0], type);
  PutWord(&tail[2], ClassIn);
  // The length is passed explicitly because the tail holds zero bytes (00 01 00 01 for an A
  // query), at which a plain C string would end.
  AddBuffer(buffer, 1, std::string_view(reinterpret_cast<const char*>(tail.data()), tail.size()));
  return false;
}

}  // namespace

std::string EncodeDomainName(std::string_view name) {
  std::string wire;
  wire.reserve(name.size() + 2);
  while (!name.empty()) {
    const std::size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    wire.push_back(static_cast<char>(static_cast<std::uint8_t>(label.size())));
    wire.append(label);
    // After a trailing dot the rest is empty, which ends the loop.
    name = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  }
  wire.push_back('\0');
  return wire;
}

std::string ReverseName(IpAddress address) {
  const IpAddress reversed = IpAddress::Of(address.Bytes[3], address.Bytes[2], address.Bytes[1], address.Bytes[0]);
  return FormatDottedQuad(reversed) + ".IN-ADDR.ARPA";
}

bool BuildForwardQuery(std::string_view name) { return BuildQuery(name, TypeA); }

bool BuildReverseQuery(IpAddress address) {
  if (SameAddress(address, NullAddress)) return true;
  return BuildQuery(ReverseName(address), TypePtr);
}

}  // namespace halyard
