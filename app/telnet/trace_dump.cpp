// The trace dump of received blocks.
#include "app/telnet/trace_dump.h"

#include <cerrno>

#include "support/exit_chain.h"
#include "support/text.h"

namespace halyard {

std::string TraceDumpText(const std::uint8_t* bytes, std::size_t count) {
  std::string out;
  out.reserve(count * 5 + 16);
  std::string column;
  for (std::size_t j = 0; j < count; ++j) {
    if (j % 8 == 0) out += ' ';
    if (j % 16 == 0) {
      out += ' ';
      out += column;
      out += '\n';
      column.clear();
      out += HexWord(static_cast<std::uint16_t>(j));
      out += ": ";
    }
    out += HexByte(bytes[j]);
    out += ' ';
    std::uint8_t b = bytes[j];
    bool hidden = b == 0 || b == 10 || b == 11 || b == 12 || b == 13;
    column += static_cast<char>(hidden ? 0xFF : b);
  }
  out += ' ';
  out += column;
  out += '\n';
  return out;
}

void TraceFile::Create(const std::string& name) {
  name_ = name;
  file_ = std::fopen(name.c_str(), "wb");
  if (file_ == nullptr) FatalIoError(name, errno);
}

void TraceFile::Dump(const std::uint8_t* bytes, std::size_t count) {
  if (file_ == nullptr || count == 0) return;
  std::string text = TraceDumpText(bytes, count);
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    int err = errno;
    std::fclose(file_);
    file_ = nullptr;
    FatalIoError(name_, err);
  }
}

void TraceFile::Close() {
  if (file_ == nullptr) return;
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) FatalIoError(name_, errno);
}

}  // namespace halyard
