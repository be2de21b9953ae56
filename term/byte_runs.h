// Finding runs of bytes above a threshold (the glyphs among control codes), sixteen bytes at a
// time where SSE2 is there. Shared by the emulator's block path and the console's teletype.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halyard {

// How many bytes from p on, at most n, are above the threshold before the first that is not.
// The bytes up to p + readable (readable >= n) may be read.
inline std::size_t RunAbove(const std::uint8_t* p, std::size_t n, std::size_t readable,
                            std::uint8_t threshold) {
#if defined(__SSE2__)
  if (readable >= 16) {
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold));
    const __m128i zero = _mm_setzero_si128();
    // Bit i set when byte i is at most the threshold (a saturating subtraction leaves 0).
    const auto low = [&](const std::uint8_t* at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(bytes, limit), zero)));
    };
    std::size_t k = 0;
    for (; k < n && k + 16 <= readable; k += 16) {
      if (const unsigned mask = low(p + k)) {
        k += static_cast<unsigned>(__builtin_ctz(mask));
        return k < n ? k : n;
      }
    }
    if (k >= n) return n;
    // The last bytes: sixteen that end at p + readable, without the ones already looked at.
    const unsigned mask = low(p + readable - 16) >> (16 - (readable - k));
    k += mask ? static_cast<unsigned>(__builtin_ctz(mask)) : readable - k;
    return k < n ? k : n;
  }
#endif
  std::size_t k = 0;
  while (k < n && p[k] > threshold) ++k;
  return k;
}

}  // namespace halyard
