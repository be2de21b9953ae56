// The port argument's conversion.
#include "app/telnet/command_line.h"

namespace halyard {

std::uint16_t PortFromText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = (value * 10 + static_cast<std::uint32_t>(text[i] - '0')) & 0xFFFFu;
  }
  return static_cast<std::uint16_t>(negative ? (0x10000u - value) & 0xFFFFu : value);
}

}  // namespace halyard
