// Text and byte-order helpers.
#include "support/text.h"

#include "support/clock.h"

namespace halyard {

// Builds cut, hex and upper-cased copies of text, parses ports and searches, all by plain byte
// comparisons that ignore the locale. Only DelayMs reaches outside, to the current clock.
std::string CutString(std::string_view text, std::size_t limit) {
  return std::string(text.substr(0, limit));
}

std::string HexByte(std::uint8_t value) {
  return {HexDigits[value >> 4], HexDigits[value & 0x0F]};
}

std::string HexWord(std::uint16_t value) {
  return HexByte(static_cast<std::uint8_t>(value >> 8)) + HexByte(static_cast<std::uint8_t>(value & 0xFF));
}

std::string UpcaseString(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<std::uint16_t> ParsePortNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so value never passes 65535 * 10 + 9 = 655359 and cannot overflow,
    // however many digits come.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::uint8_t PosFrom(std::string_view pattern, std::string_view text, std::uint8_t start) {
  // Texts hold at most MaxString characters; a longer view is searched only that far, so every
  // position found fits the 8-bit result.
  text = text.substr(0, MaxString);
  std::size_t from = start == 0 ? 1 : start;
  if (pattern.empty() || text.size() < pattern.size()) return 0;
  // A 5-character text and a 2-character pattern give 4; a start beyond that skips the loop and
  // returns 0. The size check above keeps this unsigned subtraction from wrapping.
  std::size_t last = text.size() - pattern.size() + 1;  // last candidate, 1-based
  for (std::size_t pos = from; pos <= last; ++pos) {
    if (text.compare(pos - 1, pattern.size(), pattern) == 0) {
      return static_cast<std::uint8_t>(pos);
    }
  }
  return 0;
}

bool ScrollLockOn() { return false; }
bool NumLockOn() { return false; }

void DelayMs(std::uint16_t ms) { CurrentClock().SleepMs(ms); }

}  // namespace halyard
