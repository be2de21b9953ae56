// One exchange with the current name server: open a UDP endpoint to the configured name-server
// port (53 unless overridden), send the query,
// wait for the reply with retries, decode the header. The endpoint is closed on every path after
// a successful open; the reply stays in the resolver record's buffer for the readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halyard {

// Runs the exchange about the name (a dotted quad is asked in reverse) with Dns().CurrentServer.
// Results: ExchangeFailed, LastDnsError, QueryHeader, Opcode, ResponseCode, ReadPos.
void DnsExchange(std::string_view name);

// Decodes the received header into QueryHeader, Opcode and ResponseCode; prints the header
// diagnostics while Verbose; sets LastDnsError from a response code other than 0.
void ReadReplyHeader();

// The LastDnsError text of a response code ("" for 0).
std::string ResponseCodeError(std::uint8_t code);

}  // namespace halyard
