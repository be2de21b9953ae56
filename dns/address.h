// IPv4 addresses as one 32-bit unit in network order, and their dotted-quad text in both
// directions. Pure functions; no state.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace halyard {

// Four bytes in network order: Bytes[0] is the first number of the dotted text. The struct's
// memory image is exactly those four bytes on every host, so AddressImage gives the value a
// socket wants in sin_addr.s_addr (no byte swapping).
struct IpAddress {
  std::array<std::uint8_t, 4> Bytes{};
  constexpr bool operator==(const IpAddress&) const = default;
};
static_assert(sizeof(IpAddress) == 4);

// 0.0.0.0: "no address".
inline constexpr IpAddress NullAddress{};

// The address's memory image as one 32-bit unit, and back.
constexpr std::uint32_t AddressImage(IpAddress address) { return std::bit_cast<std::uint32_t>(address); }
constexpr IpAddress AddressFromImage(std::uint32_t image) { return std::bit_cast<IpAddress>(image); }

// "a.b.c.d", each number in decimal without leading zeros; at most 15 characters.
std::string FormatDottedQuad(IpAddress address);
// The address the text spells, or 0.0.0.0 when it is not a dotted quad. Characters before the
// first number's first digit and after the last number's last digit are ignored.
IpAddress ParseDottedQuad(std::string_view text);
// True when ParseDottedQuad of the text is not 0.0.0.0 (so "0.0.0.0" itself is not one).
bool IsDottedQuad(std::string_view text);
bool SameAddress(IpAddress a, IpAddress b);

}  // namespace halyard
