// IpAddress: four bytes in network order (Bytes[0] is the first number of the dotted text),
// passed as one 32-bit unit. Its text forms live in dns/address.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace halyard {

struct IpAddress {
  std::array<std::uint8_t, 4> Bytes{};

  // The 32-bit unit whose memory image is Bytes (the order the socket layer wants).
  std::uint32_t Unit() const {
    std::uint32_t unit;
    std::memcpy(&unit, Bytes.data(), 4);
    return unit;
  }
  static IpAddress FromUnit(std::uint32_t unit) {
    IpAddress a;
    std::memcpy(a.Bytes.data(), &unit, 4);
    return a;
  }
  static constexpr IpAddress Of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return IpAddress{{a, b, c, d}};
  }
  friend constexpr bool operator==(const IpAddress&, const IpAddress&) = default;
};

// 0.0.0.0 means "no address".
inline constexpr IpAddress NullAddress{};

}  // namespace halyard
