// The hosts file (/etc/hosts, or the file HALYARD_HOSTS names): the IPv4 address it lists for a
// name, asked before DNS as the system's resolver does. Reads the file on each call; keeps no
// state. Lines are "address name aliases..." with "#" comments; IPv6 and malformed entries are
// skipped.
#pragma once

#include <string>
#include <string_view>

#include "support/ip_address.h"

namespace halyard {

// The address of the first line whose name or an alias equals the name (letter case ignored,
// as host names are), or 0.0.0.0 when no IPv4 line lists it.
IpAddress FindInHostsText(std::string_view hostsText, std::string_view name);

// HALYARD_HOSTS when set and not empty, else /etc/hosts.
std::string HostsFilePath();

// FindInHostsText over the hosts file; 0.0.0.0 when it cannot be read.
IpAddress HostsFileAddress(std::string_view name);

}  // namespace halyard
