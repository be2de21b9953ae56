// The hex dump of every received block written to the trace file "debug.tel".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halyard {

// The dump of one block: a line of two blanks, then per 16 bytes the offset from 0000, ": ",
// the bytes in hex (one extra blank before the ninth) and the characters, with NUL, LF, VT, FF
// and CR shown as byte 255. Lines end in LF.
std::size_t TraceDumpSize(std::size_t count);
// Writes the dump of the block to `out`, which holds at least TraceDumpSize(count) bytes;
// returns the end of what it wrote.
char* FormatTraceDump(const std::uint8_t* bytes, std::size_t count, char* out);
// The same dump as a string.
std::string TraceDumpText(const std::uint8_t* bytes, std::size_t count);

// The code that formats a block's lines: the plain code runs everywhere, the vector code where
// the CPU has its instructions. FormatTraceDump uses the fastest this CPU runs; the tests and the
// fuzz target compare them all.
enum class TraceDumpCode { Plain, Ssse3, Avx2 };
constexpr TraceDumpCode TraceDumpCodes[] = {TraceDumpCode::Plain, TraceDumpCode::Ssse3,
                                            TraceDumpCode::Avx2};
bool TraceDumpCodeRuns(TraceDumpCode code);
// FormatTraceDump with the given code; null where it does not run.
char* FormatTraceDumpWith(TraceDumpCode code, const std::uint8_t* bytes, std::size_t count,
                          char* out);

// The trace file: created empty at start, one dump per received block, each written to the
// system at once in one write, so a killed program loses nothing it received. A failed write or
// close ends the program with the I/O error report.
class TraceFile {
 public:
  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile();

  void Create(const std::string& name);  // an existing file is emptied
  bool IsOpen() const { return fd_ >= 0; }
  void Dump(const std::uint8_t* bytes, std::size_t count);
  void Close();

 private:
  std::string name_;
  int fd_ = -1;
  std::vector<char> buffer_;  // the dump of one block, reused for every block
};

}  // namespace halyard
