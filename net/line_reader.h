// The line reader for request/answer protocols over one TCP connection: gathers what arrives
// into a caller's line buffer until the stack marks the end of a line, and turns the gathered
// bytes into a string. Owns StripChars and the last reply code; reads only through Tcp_State and
// Tcp_Get, and never waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/session.h"

namespace halyard {

// The strip set every program starts with and every LineFromBuffer call returns to: NUL, CR, LF.
inline constexpr std::string_view DefaultStripChars{"\0\r\n", 3};
inline constexpr std::size_t MaxStripChars = 10;

// The options of LineFromBuffer, as bits.
inline constexpr std::uint8_t LineEcho = 1;       // write the buffer's bytes to the console
inline constexpr std::uint8_t LineReplyCode = 2;  // read a leading three-digit reply code
inline constexpr std::uint8_t LineStrip = 4;      // remove every byte of StripChars from the buffer

// The most bytes a stripped line keeps (one more than 512, as it always has).
inline constexpr std::uint16_t MaxStrippedLine = 513;

inline constexpr std::string_view LineOverflowMessage = "BUFFER OVERFLOW in ReadlnBuffer!";

struct LineReaderState {
  std::string StripChars{DefaultStripChars};  // at most MaxStripChars characters
  std::int16_t ReplyCode = 0;
  std::string ReplyCodeText;  // at most three bytes
};

// The one instance of the program.
LineReaderState& LineReader();
// The start value: StripChars NUL, CR, LF and no reply code (program start; tests).
void ResetLineReader();

// True while the connection can still deliver something: open and ESTABLISHED, FIN-WAIT1 or
// FIN-WAIT2, or bytes still waiting (data that came before the peer closed is still read).
bool LineReady(TcpSession& connection);

// Reads what has arrived (line mode, no waiting) and appends it to the line buffer; true when
// the read carried the stack's end-of-line flag, so the line buffer holds a whole line. The call
// after that starts a new line. A read that would leave no byte of the buffer free is dropped
// with the overflow message.
bool ReadlnBuffer(TcpSession& connection, PacketBuffer& line);

// The line buffer's bytes as a string of at most 255 characters, after the options: strip
// (which shortens the buffer itself, to at most MaxStrippedLine bytes), echo, reply code.
// StripChars is back to NUL, CR, LF afterwards.
std::string LineFromBuffer(PacketBuffer& line, std::uint8_t options);

}  // namespace halyard
