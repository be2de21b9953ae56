// IPv4 addresses as one 32-bit unit in network order, and their dotted-quad text in both
// directions. Pure functions; no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/ip_address.h"

namespace halyard {

// "a.b.c.d", each number in decimal without leading zeros; at most 15 characters.
std::string FormatDottedQuad(IpAddress address);
// The address the text spells, or 0.0.0.0 when it is not a dotted quad. Characters before the
// first number's first digit and after the last number's last digit are ignored.
IpAddress ParseDottedQuad(std::string_view text);
// True when ParseDottedQuad of the text is not 0.0.0.0 (so "0.0.0.0" itself is not one).
bool IsDottedQuad(std::string_view text);
bool SameAddress(IpAddress a, IpAddress b);

}  // namespace halyard
