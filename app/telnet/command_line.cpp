// The port argument's conversion and the services file.
#include "app/telnet/command_line.h"

#include "support/system_file.h"

namespace halyard {
namespace {

// A services file larger than this is read only this far.
constexpr std::size_t MaxServicesFileBytes = 4 * 1024 * 1024;

// CR counts as a blank so that a file with CR LF line ends parses: the CR left by the split at LF
// does not stick to the last field.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

bool IsPortNumberText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Fails empty text, blanks alone and a lone sign, so text that passes has at least one digit.
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

std::uint16_t PortFromText(std::string_view text) {
  if (!IsPortNumberText(text)) return 0;
  // Needs no bounds check, because the test above proved that a digit follows the blanks.
  std::size_t i = 0;
  while (text[i] == ' ') ++i;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  std::uint32_t value = 0;
  // Masking at each digit keeps the sum well inside 32 bits however long the text is, and still
  // gives the whole number modulo 65536: "65616" goes from 6561 to 65616, which masks to 80.
  for (; i < text.size(); ++i) value = (value * 10 + static_cast<std::uint32_t>(text[i] - '0')) & 0xFFFFu;
  return static_cast<std::uint16_t>(negative ? (0x10000u - value) & 0xFFFFu : value);
}

std::optional<std::uint16_t> FindServicePort(std::string_view text, std::string_view name) {
  if (name.empty()) return std::nullopt;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without LF leaves the rest empty, which ends the loop after that line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    // The fields: name, port/protocol, aliases.
    std::string_view portField;
    std::size_t index = 0, i = 0;
    bool named = false;
    for (;; ++index) {
      while (i < line.size() && IsBlank(line[i])) ++i;
      if (i == line.size()) break;
      const std::size_t start = i;
      while (i < line.size() && !IsBlank(line[i])) ++i;
      const std::string_view field = line.substr(start, i - start);
      if (index == 1) portField = field;
      else if (field == name) named = true;  // the name (field 0) or an alias
    }
    // An unsuitable line is skipped, not taken as the answer, so a name listed first with 53/udp
    // is still found on a later line with 53/tcp.
    if (!named || portField.empty()) continue;
    const std::size_t slash = portField.find('/');
    if (slash == std::string_view::npos || portField.substr(slash + 1) != "tcp") continue;
    const std::string_view number = portField.substr(0, slash);
    // At most five digits keeps the value to 99999 or less, so it cannot overflow before the range
    // test below.
    if (number.empty() || number.size() > 5) continue;
    std::uint32_t value = 0;
    bool digits = true;
    for (char c : number) {
      if (c < '0' || c > '9') digits = false;
      else value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!digits || value == 0 || value > 65535) continue;
    return static_cast<std::uint16_t>(value);
  }
  return std::nullopt;
}

std::string ServicesFilePath() { return SystemFilePath("HALYARD_SERVICES", "/etc/services"); }

std::optional<std::uint16_t> PortArgument(std::string_view text) {
  // Text in number form never reaches the file, and "0" returns port 0, not an empty result. "80 "
  // is not in number form; it is looked up as a name and matches nothing, since fields hold no
  // blanks.
  if (IsPortNumberText(text)) return PortFromText(text);
  std::optional<std::string> services = ReadFilePrefix(ServicesFilePath(), MaxServicesFileBytes);
  if (!services) return std::nullopt;
  return FindServicePort(*services, text);
}

}  // namespace halyard
