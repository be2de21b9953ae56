// Dotted-quad text of IPv4 addresses.
#include "support/ip_address.h"

#include <optional>

#include "support/text.h"

namespace halyard {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A group read as a signed decimal integer with blanks allowed before it; nothing else may
// follow the digits. Values too large to matter saturate instead of overflowing.
std::optional<long> ReadNumber(std::string_view group) {
  std::size_t at = 0;
  while (at < group.size() && group[at] == ' ') ++at;
  bool negative = false;
  if (at < group.size() && (group[at] == '+' || group[at] == '-')) negative = group[at++] == '-';
  if (at == group.size()) return std::nullopt;
  long value = 0;
  for (; at < group.size(); ++at) {
    if (!IsDigit(group[at])) return std::nullopt;
    if (value < 100000) value = value * 10 + (group[at] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::string FormatDottedQuad(IpAddress address) {
  std::string text;
  for (std::size_t i = 0; i < address.Bytes.size(); ++i) {
    text += std::to_string(address.Bytes[i]);
    if (i < 3) text += '.';
  }
  return text;
}

IpAddress ParseDottedQuad(std::string_view text) {
  text = text.substr(0, MaxString);
  const std::size_t p1 = text.find('.');
  if (p1 == std::string_view::npos) return NullAddress;
  const std::size_t p2 = text.find('.', p1 + 1);
  if (p2 == std::string_view::npos) return NullAddress;
  const std::size_t p3 = text.find('.', p2 + 1);
  if (p3 == std::string_view::npos) return NullAddress;

  // The first group starts at its first digit, or at the start when it has none; the last group
  // ends at the text's last digit after the third dot, or is empty when there is none.
  std::size_t start = 0;
  while (start < p1 && !IsDigit(text[start])) ++start;
  if (start == p1) start = 0;
  std::size_t end = text.size();  // one past the last group's last character
  while (end > p3 + 1 && !IsDigit(text[end - 1])) --end;

  const std::string_view groups[4] = {
      text.substr(start, p1 - start),
      text.substr(p1 + 1, p2 - p1 - 1),
      text.substr(p2 + 1, p3 - p2 - 1),
      text.substr(p3 + 1, end - p3 - 1),
  };
  IpAddress address;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<long> value = ReadNumber(groups[i]);
    if (!value || *value < 0 || *value > 255) return NullAddress;
    address.Bytes[i] = static_cast<std::uint8_t>(*value);
  }
  return address;
}

bool IsDottedQuad(std::string_view text) { return !SameAddress(ParseDottedQuad(text), NullAddress); }

bool SameAddress(IpAddress a, IpAddress b) { return a == b; }

}  // namespace halyard
