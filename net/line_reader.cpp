// The line reader: LineReady, ReadlnBuffer and LineFromBuffer over a caller's PacketBuffer.
#include "net/line_reader.h"

#include <algorithm>
#include <charconv>

#include "net/network.h"
#include "support/console_out.h"
#include "support/text.h"

namespace halyard {
namespace {

// Builds lines out of reads that do not wait: ReadlnBuffer moves each piece from the connection's
// buffer to the caller's line buffer, and after it returns true LineFromBuffer makes the string.
// The connection's LineEnd flag carries over between calls and tells the next read to start
// afresh. StripChars is shared by all callers, so a special set belongs right before its
// LineFromBuffer call.
LineReaderState& Instance() {
  static LineReaderState state;
  return state;
}

// The buffer's Count, never more than the bytes it has.
std::uint16_t ValidCount(const PacketBuffer& buffer) { return std::min(buffer.Count, PacketBytes); }

}  // namespace

LineReaderState& LineReader() { return Instance(); }

void ResetLineReader() { Instance() = LineReaderState{}; }

bool LineReady(TcpSession& connection) {
  if (!connection.Open) return false;
  // Comes before the tests because it also refreshes BytesReady, which the last of them reads.
  TcpState state = Tcp_State(connection);
  return state == StateEstablished || state == StateFinWait1 || state == StateFinWait2 ||
         connection.BytesReady > 0;
}

bool ReadlnBuffer(TcpSession& connection, PacketBuffer& line) {
  if (!LineReady(connection)) return false;
  if (connection.LineEnd) line.Count = 0;  // the previous read completed a line
  connection.Buffer.Count = 0;
  Tcp_Get(connection, GetLine, 0);
  std::uint16_t received = ValidCount(connection.Buffer);
  if (received == 0) {
    // Otherwise a flag on an empty read would make the next call discard the partial line.
    connection.LineEnd = false;
    return false;
  }
  std::uint16_t held = ValidCount(line);
  // One byte of the 1500 always stays free.
  if (received + held + 1 > PacketBytes) {
    // With 1000 bytes held, a read of 499 fits and one of 500 is dropped whole; the held bytes
    // stay.
    ConsoleLine(LineOverflowMessage);
    return false;
  }
  std::copy_n(connection.Buffer.Bytes.begin(), received, line.Bytes.begin() + held);
  line.Count = static_cast<std::uint16_t>(held + received);
  if (!connection.LineEnd) return false;
  connection.Buffer.Count = 0;
  return true;
}

std::string LineFromBuffer(PacketBuffer& line, std::uint8_t options) {
  auto& reader = Instance();
  if ((options & LineStrip) != 0 && line.Count > 0) {
    std::string_view strip = std::string_view(reader.StripChars).substr(0, MaxStripChars);
    PacketBuffer fresh;
    for (std::uint16_t i = 0; i < ValidCount(line) && fresh.Count < MaxStrippedLine; ++i) {
      char c = static_cast<char>(line.Bytes[i]);
      if (strip.find(c) == std::string_view::npos) fresh.Bytes[fresh.Count++] = line.Bytes[i];
    }
    line = fresh;
  }
  std::string bytes(reinterpret_cast<const char*>(line.Bytes.data()), ValidCount(line));
  if ((options & LineEcho) != 0) ConsoleText(bytes);
  std::string result = CutString(bytes);
  if ((options & LineReplyCode) != 0) {
    std::string_view code = std::string_view(result).substr(0, 3);
    std::int16_t value = 0;
    auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
    // Counts only if all the characters taken are part of the number: "220 ok" gives 220, but "22
    // ok" gives 0 because parsing stops at the blank.
    reader.ReplyCode = (error == std::errc{} && end == code.data() + code.size()) ? value : 0;
    reader.ReplyCodeText = std::string(code);
  }
  reader.StripChars = std::string(DefaultStripChars);
  return result;
}

}  // namespace halyard
