// The telnet command line: the port argument as a TCP port number, given as a number or as a
// service name of the services file (/etc/services, tcp entries).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halyard {

// Optional leading blanks, an optional sign, decimal digits; the value is reduced modulo 65536
// (so "-1" gives 65535). Text that does not convert in full, trailing blanks included, gives 0.
std::uint16_t PortFromText(std::string_view text);

// True when the text has the number form PortFromText reads in full.
bool IsPortNumberText(std::string_view text);

// The port of the tcp service whose name or alias is the name (letter case counts, as in the
// services file), from services-file text ("name port/protocol aliases... # comment").
std::optional<std::uint16_t> FindServicePort(std::string_view servicesText, std::string_view name);

// HALYARD_SERVICES when set and not empty, else /etc/services.
std::string ServicesFilePath();

// The port argument: PortFromText of a number, else the service of that name in the services
// file; nothing for a name it does not list (or when the file cannot be read).
std::optional<std::uint16_t> PortArgument(std::string_view text);

}  // namespace halyard
