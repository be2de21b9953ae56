// The trace dump of received blocks: formatted from lookup tables into one buffer that is reused
// for every block, and written with one system call per block. Whole lines are formatted by
// vector code where the CPU has SSSE3 or AVX2 (chosen once at run time), by plain code elsewhere.
#include "app/telnet/trace_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HALYARD_DUMP_SSSE3 1
#endif

#include "net/session.h"
#include "support/exit_chain.h"

namespace halyard {
namespace {

constexpr std::size_t LineBytes = 16;       // received bytes per dump line
constexpr std::size_t FullLineText = 74;    // "OOOO: " 16 x "HH " + 1 + 2 blanks, 16 characters, LF
constexpr std::size_t HeaderText = 3;       // the two blanks and LF that open every block
constexpr std::size_t MaxLines = 0x10000 / LineBytes;  // the offsets wrap past FFFF

// "HH  " for every byte: two upper-case digits and the blank after them; the fourth byte (also a
// blank) lets each entry be stored as one 4-byte word, the next entry overwriting it.
constexpr std::array<std::array<char, 4>, 256> HexTable = [] {
  std::array<std::array<char, 4>, 256> t{};
  const char* digits = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) t[b] = {digits[b >> 4], digits[b & 15], ' ', ' '};
  return t;
}();

// The character column shows NUL, LF, VT, FF and CR as byte 255, every other byte as itself.
constexpr char Shown(std::uint8_t b) {
  return static_cast<char>(b == 0 || (b >= 10 && b <= 13) ? 0xFF : b);
}

inline char* PutHex(char* out, std::uint8_t b) {
  std::memcpy(out, HexTable[b].data(), 4);
  return out + 3;
}

// "OOOO: ": the line's offset within the block, as four digits (wrapping past FFFF).
inline char* PutOffset(char* out, std::size_t offset) {
  std::memcpy(out, HexTable[(offset >> 8) & 0xFF].data(), 2);
  std::memcpy(out + 2, HexTable[offset & 0xFF].data(), 4);
  out[4] = ':';
  return out + 6;
}

// A line of 16 bytes that another line follows: three blanks before its characters.
inline char* PutFullLine(const std::uint8_t* b, std::size_t offset, char* out) {
  out = PutOffset(out, offset);
  // Unrolled: a loop counter would cost as much as the table look-up itself.
#pragma GCC unroll 8
  for (std::size_t k = 0; k < 8; ++k) out = PutHex(out, b[k]);
  ++out;  // the extra blank before the ninth byte, stored by the eighth entry
#pragma GCC unroll 8
  for (std::size_t k = 8; k < 16; ++k) out = PutHex(out, b[k]);
  out[1] = ' ';  // the last entry stored the second of the three blanks
  out += 2;
  // Branch-free over a copy, so that the compiler does the 16 bytes in a few vector steps.
  std::uint8_t column[LineBytes];
  std::memcpy(column, b, LineBytes);
  for (std::uint8_t& c : column) {
    const bool hidden = (c == 0) | (static_cast<std::uint8_t>(c - 10) <= 3);
    c |= static_cast<std::uint8_t>(-static_cast<int>(hidden));
  }
  std::memcpy(out, column, LineBytes);
  out[LineBytes] = '\n';
  return out + LineBytes + 1;
}

// Every full line of the block but its last, the plain way.
char* PutFullLines(const std::uint8_t* b, std::size_t lines, char* out) {
  for (std::size_t i = 0; i < lines; ++i) out = PutFullLine(b + i * LineBytes, i * LineBytes, out);
  return out;
}

#ifdef HALYARD_DUMP_SSSE3
// The vector code formats whole lines. The hex column of a line, from its 7th character on
// ("HH HH ... HH  HH ... HH   "), holds 32 digits: digit 2k is byte k's high one, 2k + 1 its low
// one. DigitAt(p) is the digit at position p of the column, -1 for a blank.
constexpr int DigitAt(int p) {
  int first = 0;
  if (p == 24) return -1;  // the extra blank before the ninth byte
  if (p > 24) p -= 25, first = 16;
  if (p >= 24 || p % 3 == 2) return -1;
  return first + p / 3 * 2 + p % 3;
}

struct alignas(16) Lanes {
  std::int8_t lane[16];
};

// The byte shuffle that puts the column's 16 characters from `start` on into place, taken from a
// register holding digits `first` to `first + 15`; a lane of -1 becomes 0 (made a blank later).
constexpr Lanes ColumnShuffle(int start, int first) {
  Lanes s{};
  for (int k = 0; k < 16; ++k) {
    const int d = DigitAt(start + k);
    s.lane[k] = static_cast<std::int8_t>(d < 0 ? -1 : d - first);
  }
  return s;
}
// Three stores of 16 cover the 48 characters that hold digits: those of bytes 0-5, 5-10, 10-15.
constexpr Lanes Shuffles[3] = {ColumnShuffle(0, 0), ColumnShuffle(16, 8), ColumnShuffle(32, 16)};
constexpr Lanes HexDigits = {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D',
                              'E', 'F'}};
// By the byte made at most 15: -1 for NUL, LF, VT, FF and CR, shown as byte 255.
constexpr Lanes Hidden = {{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, 0, 0}};

// "\nOOOO: " for each line of a block by its number: the line end before it, the offset and a
// spare character.
constexpr auto OffsetText = [] {
  std::array<std::array<char, 8>, MaxLines> t{};
  for (std::size_t line = 0; line < t.size(); ++line) {
    const auto& high = HexTable[line * LineBytes >> 8];
    const auto& low = HexTable[line * LineBytes & 0xFF];
    t[line] = {'\n', high[0], high[1], low[0], '0', ':', ' ', ' '};
  }
  return t;
}();

inline __m128i Load(const Lanes& l) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(l.lane));
}

// Stores `size` bytes at `at` after every store before it: the compiler may not move stores across
// this, and the dump's stores go in the order of their addresses, which is markedly faster here
// than the order the compiler picks (0.17 against 0.24 to 0.30 ns per byte on one machine).
template <typename T>
inline void StoreNext(char* at, const T& value) {
  std::memcpy(at, &value, sizeof value);
  asm volatile("" ::: "memory");
}

// The upper half of an AVX2 register, which holds the second of two lines (stored straight from
// the register, without moving it to a register of its own first).
struct UpperHalf {
  const __m256i& whole;
};
inline void StoreNext(char* at, UpperHalf half) {
  std::memcpy(at, reinterpret_cast<const char*>(&half.whole) + 16, 16);
  asm volatile("" ::: "memory");
}

// A full line's text but its line end, from its offset text and the four registers (or upper
// halves) of its digits and characters. Each store starts one character before the previous one
// ends: the line end before the line (the header's or the previous line's, the same character
// again), a spare character overwritten by the first digit, and the fourth blank after the
// digits overwritten by the character column. The caller ends the last line.
template <typename Part>
inline void PutLine(const std::array<char, 8>& offset, Part hex0, Part hex16, Part hex32,
                    Part column, char* out) {
  StoreNext(out - 1, offset);
  StoreNext(out + 6, hex0);
  StoreNext(out + 22, hex16);
  StoreNext(out + 38, hex32);
  StoreNext(out + 54, std::array<char, 4>{' ', ' ', ' ', ' '});
  StoreNext(out + 57, column);
}

// One full line with SSSE3: the digits by table look-up on the nibbles (pshufb), put into the
// column's layout by three more shuffles; the character column by table look-up too.
[[gnu::target("ssse3"), gnu::always_inline]] inline void PutFullLineSsse3(const std::uint8_t* b,
                                                                        std::size_t line,
                                                                        char* out) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
  const __m128i highDigits = _mm_shuffle_epi8(Load(HexDigits), high);
  const __m128i low = _mm_and_si128(bytes, nibble);
  const __m128i lowDigits = _mm_shuffle_epi8(Load(HexDigits), low);
  const __m128i digits0 = _mm_unpacklo_epi8(highDigits, lowDigits);   // digits 0-15: bytes 0-7
  const __m128i digits16 = _mm_unpackhi_epi8(highDigits, lowDigits);  // 16-31: bytes 8-15
  const __m128i digits8 = _mm_alignr_epi8(digits16, digits0, 8);      // 8-23: bytes 4-11
  // The lanes left 0 by the shuffles become blanks (every digit is above the blank).
  const __m128i hex0 = _mm_max_epu8(_mm_shuffle_epi8(digits0, Load(Shuffles[0])), blank);
  const __m128i hex16 = _mm_max_epu8(_mm_shuffle_epi8(digits8, Load(Shuffles[1])), blank);
  const __m128i hex32 = _mm_max_epu8(_mm_shuffle_epi8(digits16, Load(Shuffles[2])), blank);
  const __m128i hidden = _mm_shuffle_epi8(Load(Hidden), _mm_min_epu8(bytes, nibble));
  PutLine(OffsetText[line], hex0, hex16, hex32, _mm_or_si128(bytes, hidden), out);
}

[[gnu::target("ssse3")]] char* PutFullLinesSsse3(const std::uint8_t* b, std::size_t lines,
                                                 char* out) {
  for (std::size_t i = 0; i < lines; ++i)
    PutFullLineSsse3(b + i * LineBytes, i, out + i * FullLineText);
  out += lines * FullLineText;
  out[-1] = '\n';
  return out;
}

// Two full lines at a time with AVX2: each 128-bit half of a register holds one line (the byte
// shuffles work within halves), so the steps are those of PutFullLineSsse3.
[[gnu::target("avx2")]] inline __m256i Load2(const Lanes& l) {
  return _mm256_broadcastsi128_si256(Load(l));
}

[[gnu::target("avx2")]] char* PutFullLinesAvx2(const std::uint8_t* b, std::size_t lines,
                                               char* out) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i blank = _mm256_set1_epi8(' ');
  std::size_t i = 0;
  for (; i + 2 <= lines; i += 2, b += 2 * LineBytes, out += 2 * FullLineText) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    const __m256i highDigits = _mm256_shuffle_epi8(Load2(HexDigits), high);
    const __m256i low = _mm256_and_si256(bytes, nibble);
    const __m256i lowDigits = _mm256_shuffle_epi8(Load2(HexDigits), low);
    const __m256i digits0 = _mm256_unpacklo_epi8(highDigits, lowDigits);
    const __m256i digits16 = _mm256_unpackhi_epi8(highDigits, lowDigits);
    const __m256i digits8 = _mm256_alignr_epi8(digits16, digits0, 8);
    const __m256i hex0 = _mm256_max_epu8(_mm256_shuffle_epi8(digits0, Load2(Shuffles[0])), blank);
    const __m256i hex16 = _mm256_max_epu8(_mm256_shuffle_epi8(digits8, Load2(Shuffles[1])), blank);
    const __m256i hex32 = _mm256_max_epu8(_mm256_shuffle_epi8(digits16, Load2(Shuffles[2])), blank);
    const __m256i hidden = _mm256_shuffle_epi8(Load2(Hidden), _mm256_min_epu8(bytes, nibble));
    const __m256i column = _mm256_or_si256(bytes, hidden);
    PutLine(OffsetText[i], _mm256_castsi256_si128(hex0), _mm256_castsi256_si128(hex16),
            _mm256_castsi256_si128(hex32), _mm256_castsi256_si128(column), out);
    PutLine(OffsetText[i + 1], UpperHalf{hex0}, UpperHalf{hex16}, UpperHalf{hex32},
            UpperHalf{column}, out + FullLineText);
  }
  if (i < lines) PutFullLineSsse3(b, i, out), out += FullLineText;
  out[-1] = '\n';
  return out;
}
#endif

using FullLinesFormatter = char* (*)(const std::uint8_t*, std::size_t, char*);

// The code for `code`, or null where this CPU lacks its instructions.
FullLinesFormatter FullLinesOf(TraceDumpCode code) {
#ifdef HALYARD_DUMP_SSSE3
  __builtin_cpu_init();
#endif
  switch (code) {
    case TraceDumpCode::Plain: return PutFullLines;
#ifdef HALYARD_DUMP_SSSE3
    case TraceDumpCode::Ssse3: return __builtin_cpu_supports("ssse3") ? PutFullLinesSsse3 : nullptr;
    case TraceDumpCode::Avx2: return __builtin_cpu_supports("avx2") ? PutFullLinesAvx2 : nullptr;
#endif
    default: return nullptr;
  }
}

// The fastest code this CPU runs.
FullLinesFormatter FastestFullLines() {
  for (TraceDumpCode code : {TraceDumpCode::Avx2, TraceDumpCode::Ssse3})
    if (FullLinesFormatter f = FullLinesOf(code)) return f;
  return PutFullLines;
}

// The block's last line, of 1 to 16 bytes: two blanks before its characters.
char* PutLastLine(const std::uint8_t* b, std::size_t length, std::size_t offset, char* out) {
  out = PutOffset(out, offset);
  for (std::size_t k = 0; k < length; ++k) {
    if (k == 8) *out++ = ' ';
    out = PutHex(out, b[k]);
  }
  *out++ = ' ';
  for (std::size_t k = 0; k < length; ++k) *out++ = Shown(b[k]);
  *out++ = '\n';
  return out;
}

}  // namespace

std::size_t TraceDumpSize(std::size_t count) {
  if (count == 0) return 2;
  const std::size_t lines = (count + LineBytes - 1) / LineBytes;
  const std::size_t last = count - (lines - 1) * LineBytes;
  return HeaderText + (lines - 1) * FullLineText + 8 + 4 * last + (last > 8 ? 1 : 0);
}

namespace {

// The dump with the given code for the full lines.
char* FormatWith(FullLinesFormatter fullLines, const std::uint8_t* bytes, std::size_t count,
                 char* out) {
  if (count == 0) {  // no lines: only the closing blank and line end
    out[0] = ' ';
    out[1] = '\n';
    return out + 2;
  }
  out[0] = ' ';
  out[1] = ' ';
  out[2] = '\n';
  out += HeaderText;
  const std::size_t full = (count - 1) / LineBytes;  // every line but the last
  // In runs of MaxLines lines, each of which starts at offset 0000 again.
  for (std::size_t line = 0; line < full; line += MaxLines)
    out = fullLines(bytes + line * LineBytes, std::min(full - line, MaxLines), out);
  return PutLastLine(bytes + full * LineBytes, count - full * LineBytes, full * LineBytes, out);
}

}  // namespace

char* FormatTraceDump(const std::uint8_t* bytes, std::size_t count, char* out) {
  static const FullLinesFormatter fullLines = FastestFullLines();  // chosen once
  return FormatWith(fullLines, bytes, count, out);
}

bool TraceDumpCodeRuns(TraceDumpCode code) { return FullLinesOf(code) != nullptr; }

char* FormatTraceDumpWith(TraceDumpCode code, const std::uint8_t* bytes, std::size_t count,
                          char* out) {
  const FullLinesFormatter fullLines = FullLinesOf(code);
  return fullLines ? FormatWith(fullLines, bytes, count, out) : nullptr;
}

std::string TraceDumpText(const std::uint8_t* bytes, std::size_t count) {
  std::string text(TraceDumpSize(count), '\0');
  FormatTraceDump(bytes, count, text.data());
  return text;
}

TraceFile::~TraceFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TraceFile::Create(const std::string& name) {
  name_ = name;
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) FatalIoError(name, errno);
  buffer_.resize(TraceDumpSize(PacketBytes));
}

void TraceFile::Dump(const std::uint8_t* bytes, std::size_t count) {
  if (fd_ < 0 || count == 0) return;
  const std::size_t size = TraceDumpSize(count);
  if (buffer_.size() < size) buffer_.resize(size);  // only a block larger than any before
  FormatTraceDump(bytes, count, buffer_.data());
  const char* at = buffer_.data();
  std::size_t left = size;
  while (left > 0) {
    const ssize_t written = ::write(fd_, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int err = written < 0 ? errno : EIO;
      ::close(fd_);
      fd_ = -1;
      FatalIoError(name_, err);
      return;
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
}

void TraceFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) FatalIoError(name_, errno);
}

}  // namespace halyard
