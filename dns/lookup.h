// ResolveHost: a name to an IpAddress through the configured name server, following the name
// servers that referrals name (up to nine more). No cache; state from a cleared start each call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/ip_address.h"

namespace halyard {

// Looks the name up (a dotted quad is looked up in reverse; an accepted PTR record replaces the
// name with its target). address gets the accepted address or 0.0.0.0. Returns the answer count
// of the last reply read, or 0 when the lookup ended early. Callers print "Resolving NAME" first
// and set Net().Verbose to false for a quiet lookup.
std::uint16_t ResolveHost(std::string& name, IpAddress& address);

// The address a program's host argument names: the dotted quad itself, else a quiet lookup
// ("Resolving TEXT"): the hosts file first ("Found in PATH: ADDRESS"), then DNS ("Answered by
// name server SERVER: ADDRESS", or failureLine when it finds nothing; Net().Verbose is left off). When
// neither gives an address, an empty line and "Invalid Address was specified: "TEXT"" follow
// and the result is 0.0.0.0, on which the program ends with exit code 2.
IpAddress ResolveHostText(std::string_view hostText, std::string_view failureLine);

}  // namespace halyard
