// The trace dump of received blocks: formatted from lookup tables into one buffer that is reused
// for every block, and written with one system call per block.
#include "app/telnet/trace_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "net/session.h"
#include "support/exit_chain.h"

namespace halyard {
namespace {

constexpr std::size_t LineBytes = 16;       // received bytes per dump line
constexpr std::size_t FullLineText = 74;    // "OOOO: " 16 x "HH " + 1 + 2 blanks, 16 characters, LF
constexpr std::size_t HeaderText = 3;       // the two blanks and LF that open every block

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

char* FormatTraceDump(const std::uint8_t* bytes, std::size_t count, char* out) {
  if (count == 0) {  // no lines: only the closing blank and line end
    out[0] = ' ';
    out[1] = '\n';
    return out + 2;
  }
  out[0] = ' ';
  out[1] = ' ';
  out[2] = '\n';
  out += HeaderText;
  std::size_t at = 0;
  for (; count - at > LineBytes; at += LineBytes) out = PutFullLine(bytes + at, at, out);
  return PutLastLine(bytes + at, count - at, at, out);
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
