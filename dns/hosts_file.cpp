// The hosts file reader.
#include "dns/hosts_file.h"

#include "support/system_file.h"

namespace halyard {
namespace {

// A larger file is read only this far (a hosts file of a few hundred thousand lines).
constexpr std::size_t MaxHostsFileBytes = 8 * 1024 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Four groups of one to three digits, each at most 255, and nothing else.
bool IsStrictDottedQuad(std::string_view text) {
  int groups = 0;
  std::size_t i = 0;
  while (groups < 4) {
    int value = 0, digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + (text[i++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    if (++groups < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size();
}

// The line's blank-separated fields, after its comment is cut off.
std::size_t Fields(std::string_view line, std::string_view* fields, std::size_t max) {
  if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::size_t count = 0, i = 0;
  while (count < max) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    fields[count++] = line.substr(start, i - start);
  }
  return count;
}

}  // namespace

IpAddress FindInHostsText(std::string_view text, std::string_view name) {
  if (name.empty()) return NullAddress;
  constexpr std::size_t MaxFields = 64;  // names beyond these on one line are not looked at
  std::string_view fields[MaxFields];
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t count = Fields(line, fields, MaxFields);
    if (count < 2 || !IsStrictDottedQuad(fields[0])) continue;
    for (std::size_t f = 1; f < count; ++f) {
      if (SameName(fields[f], name)) return ParseDottedQuad(fields[0]);
    }
  }
  return NullAddress;
}

std::string HostsFilePath() { return SystemFilePath("HALYARD_HOSTS", "/etc/hosts"); }

IpAddress HostsFileAddress(std::string_view name) {
  std::optional<std::string> text = ReadFilePrefix(HostsFilePath(), MaxHostsFileBytes);
  if (!text) return NullAddress;
  return FindInHostsText(*text, name);
}

}  // namespace halyard
