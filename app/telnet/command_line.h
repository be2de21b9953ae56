// The telnet command line: the port argument as a TCP port number.
#pragma once

#include <cstdint>
#include <string_view>

namespace halyard {

// Optional leading blanks, an optional sign, decimal digits; the value is reduced modulo 65536
// (so "-1" gives 65535). Text that does not convert in full, trailing blanks included, gives 0.
std::uint16_t PortFromText(std::string_view text);

}  // namespace halyard
