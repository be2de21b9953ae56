// ResolveHost: a name to an IpAddress through the configured name server, following the name
// servers that referrals name (up to nine more). No cache; state from a cleared start each call.
#pragma once

#include <cstdint>
#include <string>

#include "support/ip_address.h"

namespace halyard {

// Looks the name up (a dotted quad is looked up in reverse; an accepted PTR record replaces the
// name with its target). address gets the accepted address or 0.0.0.0. Returns the answer count
// of the last reply read, or 0 when the lookup ended early. The third argument is not used.
// Callers print "Resolving NAME" first and set Net().Verbose to false for a quiet lookup.
std::uint16_t ResolveHost(std::string& name, IpAddress& address, std::uint16_t unused = 0);

}  // namespace halyard
