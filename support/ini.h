// The configuration file reader: the key=value settings of one section of an INI file, stored
// into the caller's key/value table. Owns no state between calls; the only file it touches is
// the one it is asked to read, and it never writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace halyard {

// One key and value of the reader's table; each at most MaxString characters.
struct IniEntry {
  std::string Key;
  std::string Value;
};

// Reads the section of the file and sets the Value of every entry among the first count of the
// table whose Key (compared upper-cased) the section sets; Keys are never changed. Returns 0 when
// the file was read to its end, 1 when it could not be opened (table unchanged). An I/O error
// while reading or closing an opened file ends the program through FatalIoError.
std::uint8_t ReadIniSection(std::string_view fileName, std::string_view sectionName,
                            std::int16_t count, std::span<IniEntry> table);

// The same reading over bytes already in memory (the whole "file"); never fails.
void ReadIniText(std::string_view bytes, std::string_view sectionName, std::int16_t count,
                 std::span<IniEntry> table);

// The line-by-line reader behind both: bytes go in as they arrive, in chunks of any size.
// A line ends at LF, CR LF or a lone CR; a line is cut to its first MaxString characters and the
// rest of it skipped; a Ctrl+Z (byte 26) ends the file.
class IniSectionScanner {
 public:
  IniSectionScanner(std::string_view sectionName, std::int16_t count, std::span<IniEntry> table);
  // Takes the next bytes; false once the end of the file (Ctrl+Z) has been seen.
  bool Feed(std::string_view bytes);
  // The end of the data: a last line without a line end is handled here.
  void Finish();

 private:
  void EndLine();
  void HandleLine(const std::string& line);

  std::string header_;  // "[" + upper-cased section name + "]"
  std::span<IniEntry> table_;
  std::string line_;
  bool afterCr_ = false;    // the last byte was a CR; an LF now belongs to that line end
  bool endOfFile_ = false;  // a Ctrl+Z was seen
  bool insideSection_ = false;
};

}  // namespace halyard
