// The one query a lookup step sends (RFC 1035 section 4.1): a forward (A) query for a host name or
// a reverse (PTR) query for an address, built in place in the resolver record's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/ip_address.h"

namespace halyard {

inline constexpr std::uint16_t QueryFlags = 0x0100;  // query, opcode 0, recursion desired
inline constexpr std::uint16_t TypeA = 1;
inline constexpr std::uint16_t TypePtr = 12;
inline constexpr std::uint16_t ClassIn = 1;

// The wire form of a dotted name: each label as a count byte and its characters, then a zero
// byte. A trailing dot adds no empty label; two dots in a row write a zero-length label.
std::string EncodeDomainName(std::string_view name);
// "d.c.b.a.IN-ADDR.ARPA" for the address a.b.c.d.
std::string ReverseName(IpAddress address);

// Both return true (failed) and leave the buffer alone when the name is empty, the address is
// 0.0.0.0, or the name's wire form would exceed 100 bytes; otherwise they build the query in
// Dns().ResolverRecord.Buffer, fill QueryHeader, QueryName and EncodedName, and return false.
bool BuildForwardQuery(std::string_view name);
bool BuildReverseQuery(IpAddress address);

}  // namespace halyard
