// The configuration file reader: lines are cleaned of blanks and comments, section headers switch
// the wanted section on and off, and settings inside it update the caller's table.
#include "support/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/exit_chain.h"
#include "support/text.h"

namespace halyard {
namespace {

constexpr char CtrlZ = 26;
constexpr std::size_t ReadChunkBytes = 8192;

// The entries a call may touch: the first count, never more than the table holds.
std::span<IniEntry> Considered(std::int16_t count, std::span<IniEntry> table) {
  if (count <= 0) return {};
  return table.first(std::min<std::size_t>(static_cast<std::size_t>(count), table.size()));
}

}  // namespace

IniSectionScanner::IniSectionScanner(std::string_view sectionName, std::int16_t count,
                                     std::span<IniEntry> table)
    : header_("[" + UpcaseString(CutString(sectionName)) + "]"), table_(Considered(count, table)) {}

bool IniSectionScanner::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (endOfFile_) return false;
    if (c == CtrlZ) {
      EndLine();
      endOfFile_ = true;
    } else if (c == '\r') {
      EndLine();
      afterCr_ = true;
    } else if (c == '\n') {
      // Files written on Linux end lines with a lone LF; it ends a line like CR and CR LF do.
      if (!afterCr_) EndLine();
      afterCr_ = false;
    } else {
      afterCr_ = false;
      if (line_.size() < MaxString) line_.push_back(c);  // the rest of a long line is skipped
    }
  }
  return !endOfFile_;
}

void IniSectionScanner::Finish() {
  if (!endOfFile_) EndLine();
  endOfFile_ = true;
}

void IniSectionScanner::EndLine() {
  HandleLine(line_);
  line_.clear();
}

void IniSectionScanner::HandleLine(const std::string& line) {
  // Blanks outside quotes go, a ';' outside quotes ends the line, and the last '=' outside
  // quotes splits key from value. Quote characters themselves stay in the text.
  std::string cleaned;
  cleaned.reserve(line.size());
  bool quoted = false;
  std::size_t equalsAt = std::string::npos;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == ' ') continue;
      if (c == ';') break;
      if (c == '=') equalsAt = cleaned.size();
    }
    cleaned.push_back(c);
  }

  if (UpcaseString(cleaned) == header_) {
    insideSection_ = true;
  } else if (!cleaned.empty() && cleaned.front() == '[') {
    insideSection_ = false;
  }
  if (!insideSection_ || equalsAt == std::string::npos) return;

  const std::string key = UpcaseString(std::string_view(cleaned).substr(0, equalsAt));
  const std::string_view value = std::string_view(cleaned).substr(equalsAt + 1);
  for (IniEntry& entry : table_) {
    if (UpcaseString(entry.Key) == key) entry.Value = value;
  }
}

void ReadIniText(std::string_view bytes, std::string_view sectionName, std::int16_t count,
                 std::span<IniEntry> table) {
  IniSectionScanner scanner(sectionName, count, table);
  scanner.Feed(bytes);
  scanner.Finish();
}

std::uint8_t ReadIniSection(std::string_view fileName, std::string_view sectionName,
                            std::int16_t count, std::span<IniEntry> table) {
  const std::string path = CutString(fileName);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 1;
  // open() accepts a directory, which is no file to read: treat it as one that cannot be opened.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return 1;
  }

  IniSectionScanner scanner(sectionName, count, table);
  char buffer[ReadChunkBytes];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      FatalIoError(path, error);
    }
    if (got == 0) break;
    if (!scanner.Feed(std::string_view(buffer, static_cast<std::size_t>(got)))) break;
  }
  scanner.Finish();
  if (::close(fd) != 0 && errno != EINTR) FatalIoError(path, errno);
  return 0;
}

}  // namespace halyard
