// Text helpers shared by both programs (hex, case, port numbers, search), and the keyboard-lock and timing
// utilities. Pure functions except DelayMs, which waits through the injectable clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halyard {

// Texts in this system hold at most this many characters; longer data travels in a PacketBuffer.
inline constexpr std::size_t MaxString = 255;

inline constexpr std::string_view HexDigits = "0123456789ABCDEF";

// The text cut to MaxString characters.
std::string CutString(std::string_view text, std::size_t limit = MaxString);

std::string HexByte(std::uint8_t value);   // 2 upper-case digits
std::string HexWord(std::uint16_t value);  // 4 upper-case digits, high byte first
std::string UpcaseString(std::string_view text);  // only a-z change

// A port number written as decimal digits only, 1 to 65535 (leading zeros allowed); nullopt for
// anything else: empty, blanks, a sign, other characters, 0, or more than 65535.
std::optional<std::uint16_t> ParsePortNumber(std::string_view text);

// 1-based position of the first whole occurrence of pattern in text at or after start
// (start 0 counts as 1); 0 when there is none.
std::uint8_t PosFrom(std::string_view pattern, std::string_view text, std::uint8_t start);

// A terminal has no lock state, so both are always false here.
bool ScrollLockOn();
bool NumLockOn();

// Waits the given milliseconds (through the current clock, so tests run instantly).
void DelayMs(std::uint16_t ms);

}  // namespace halyard
