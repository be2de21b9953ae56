// Any text into ParseDottedQuad gives 0.0.0.0 or an address whose own text parses back to it;
// every address's text parses back to that address.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/ip_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halyard;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const IpAddress parsed = ParseDottedQuad(text);
  if (IsDottedQuad(text) == SameAddress(parsed, NullAddress)) std::abort();
  if (!SameAddress(parsed, NullAddress)) {
    const std::string formatted = FormatDottedQuad(parsed);
    if (formatted.size() > 15 || !SameAddress(ParseDottedQuad(formatted), parsed)) std::abort();
    // A dotted quad needs three dots within the characters read.
    const std::string_view read = text.substr(0, 255);
    if (std::count(read.begin(), read.end(), '.') < 3) std::abort();
  }

  if (size >= 4) {
    IpAddress address;
    std::memcpy(address.Bytes.data(), data, 4);
    const std::string formatted = FormatDottedQuad(address);
    const IpAddress back = ParseDottedQuad(formatted);
    if (!SameAddress(address, NullAddress) && !SameAddress(back, address)) std::abort();
    // Text around it that holds no digits and no dots changes nothing.
    if (!SameAddress(ParseDottedQuad("[" + formatted + "]x"), back)) std::abort();
  }
  return 0;
}
