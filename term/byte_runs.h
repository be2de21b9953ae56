// Finding runs of bytes above a threshold (the glyphs among control codes) or inside a range (the
// plain glyphs of UTF-8 text and of the VT102 emulation), sixteen bytes at a time where SSE2 is
// there. Shared by the emulator's block path and the console's teletype.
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
    // The first sixteen on their own: most runs between sequences end among them.
    if (const unsigned mask = low(p)) {
      const std::size_t k = static_cast<unsigned>(__builtin_ctz(mask));
      return k < n ? k : n;
    }
    std::size_t k = 16;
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

// How many bytes from p on, at most n, lie in low..high, sixteen at a time where SSE2 is there.
inline std::size_t RunInRange(const std::uint8_t* p, std::size_t n, std::uint8_t low,
                              std::uint8_t high) {
  std::size_t k = 0;
#if defined(__SSE2__)
  // A byte is in range when byte - low (wrapping) is at most high - low: the saturating
  // subtraction of high - low leaves 0 exactly then.
  const __m128i lows = _mm_set1_epi8(static_cast<char>(low));
  const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= n; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i over = _mm_subs_epu8(_mm_sub_epi8(bytes, lows), span);
    const unsigned outside = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(over, zero))) & 0xFFFFu;
    if (outside != 0) return k + static_cast<unsigned>(__builtin_ctz(outside));
  }
#endif
  while (k < n && p[k] >= low && p[k] <= high) ++k;
  return k;
}

}  // namespace halyard
