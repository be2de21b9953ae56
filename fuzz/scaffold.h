// What the fuzz targets share: a console that drops everything, a reader that takes an input
// apart from the front, and a scratch folder of the process's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/console_out.h"

namespace halyard::fuzz {

class DiscardConsole : public ConsoleSink {
 public:
  void Write(std::string_view) override {}
  void NewLine() override {}
};

// A status line that checks every message fits the 255 characters of a status text: the
// protocol's StatusMessage in the fuzz targets.
void CheckStatusMessage(std::string_view message);

// Takes an input apart from the front; past the end every byte reads as 0 and every piece as "".
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  std::size_t Left() const { return size_ - at_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The next count bytes, or fewer at the end.
  std::string_view Bytes(std::size_t count);
  // A piece: one length byte (0..255), then that many bytes.
  std::string_view Piece() { return Bytes(Byte()); }
  // A piece of at most 65535 bytes: a big-endian 16-bit length, then the bytes; a last piece
  // without a whole length is the rest.
  std::string_view LongPiece();
  std::string_view Rest() { return Bytes(Left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A folder under the system's temporary folder, made on first use and removed with everything
// in it when the process exits normally.
const std::filesystem::path& ScratchDir();

// Makes the scratch folder the current directory for its lifetime (for code that writes files
// named without a folder), and puts the previous one back.
class InScratchDir {
 public:
  InScratchDir();
  ~InScratchDir();
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

 private:
  std::filesystem::path previous_;
};

// A fresh emulator on a screen of the size (clamped as DetectScreen clamps), the session window
// of 80 x 24 cleared; LocalEcho off.
void StartEmulator(int cols, int rows, bool monochrome);
// Everything the emulator keeps, as bytes to compare: the cells, cursor, console and emulator
// state.
std::string EmulatorSnapshot();

// The trace file's dump of one received block, built independently of the program's formatter:
// a line of two blanks; then a line per 16 bytes: the offset in four hex digits, ": ", each byte
// in two upper-case hex digits and a blank (one more blank before the ninth), then two blanks and
// the bytes as characters (one blank on the last line), NUL, LF, VT, FF and CR shown as 0xFF.
std::string ReferenceTraceDump(std::string_view bytes);

// A property does not hold: names it on standard error and aborts, from the directory the
// process started in (where libFuzzer writes the reproducer).
[[noreturn]] void Fail(const char* property);

// Writes text to a file, replacing it; aborts when it cannot.
void WriteFile(const std::filesystem::path& path, std::string_view text);

}  // namespace halyard::fuzz
