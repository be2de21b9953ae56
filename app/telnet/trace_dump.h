// The hex dump of every received block written to the trace file "debug.tel".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace halyard {

// The dump text of one block: a line of two blanks, then per 16 bytes the offset from 0000,
// ": ", the bytes in hex (one extra blank before the ninth) and the characters, with NUL, LF,
// VT, FF and CR shown as byte 255. Lines end in LF.
std::string TraceDumpText(const std::uint8_t* bytes, std::size_t count);

// The trace file: created empty at start, one dump per received block. A failed write or close
// ends the program with the I/O error report.
class TraceFile {
 public:
  void Create(const std::string& name);  // an existing file is emptied
  bool IsOpen() const { return file_ != nullptr; }
  void Dump(const std::uint8_t* bytes, std::size_t count);
  void Close();

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
};

}  // namespace halyard
