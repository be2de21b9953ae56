// The TELNET protocol of the client: the interpreter of commands in the received stream
// (TelnetFilterByte), the answers to subnegotiations, and the settings that fix the option
// policy. Owns the program-wide TelnetProtocol state; posts status-line messages through
// StatusMessage and reports the host's ECHO option through HostEchoReport. Never touches the caller's connection record: every reply goes through
// ReplyConnection, a copy of it.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/session.h"

namespace halyard {

// The interpreter's states; the numbers are the ones the status line shows.
enum class TelnetStates : std::uint8_t {
  Data = 0,
  AfterIac = 1,
  InSubneg = 2,
  AfterWill = 3,
  AfterWont = 4,
  AfterDo = 5,
  AfterDont = 6,
  SubnegIac = 7,
};

// TELNET command bytes (RFC 854) and the option codes this client knows.
inline constexpr std::uint8_t CmdSe = 240, CmdNop = 241, CmdDm = 242, CmdBrk = 243, CmdIp = 244,
                              CmdAo = 245, CmdAyt = 246, CmdEc = 247, CmdEl = 248, CmdGa = 249,
                              CmdSb = 250, CmdWill = 251, CmdWont = 252, CmdDo = 253, CmdDont = 254,
                              CmdIac = 255;
inline constexpr std::uint8_t OptBinary = 0, OptEcho = 1, OptSuppressGoAhead = 3,
                              OptTerminalType = 24, OptNaws = 31, OptTerminalSpeed = 32,
                              OptEnviron = 36;

// A subnegotiation that grows beyond this many bytes is abandoned.
inline constexpr std::size_t SubnegLimit = 251;
// The longest terminal type whose reply (six framing bytes around it) fits in one 255-byte text.
inline constexpr std::size_t TermTypeLimit = 249;
// The terminal-speed text is built in a working string of this many characters.
inline constexpr std::size_t TermSpeedLimit = 50;

using OptionSet = std::bitset<256>;

struct TelnetProtocol {
  TelnetStates TelnetState = TelnetStates::Data;
  std::string SubnegBuffer;  // bytes after IAC SB, the closing IAC and the byte after it
  OptionSet WillOptions;     // enabled on our side when the host sends DO
  OptionSet DoOptions;       // the host may enable these when it sends WILL
  std::string TermTypeText;  // upper case, at most TermTypeLimit characters
  std::string TermSpeedText; // "in,out", at most TermSpeedLimit characters
  TcpSession ReplyConnection{};
  // Our side sends in binary (we answered the host's DO TRANSMIT-BINARY with WILL): a typed CR
  // then goes out alone instead of as CR NUL.
  bool TransmitBinary = false;
  // The window size told to the host (NAWS, RFC 1073) once it has asked for it with DO NAWS.
  std::uint16_t WindowCols = 0, WindowRows = 0;
  bool WindowSizeAgreed = false;
  // Where the status-line messages go ("*Receiving SUBNeg stuff*", "*TERMTYPESENT*", the bytes
  // of a subnegotiation). The program wires it to its status line; unset, messages go nowhere.
  std::function<void(std::string_view message)> StatusMessage;
  // Where the ECHO option is reported, outwards as the status-line messages are: true when the
  // host has said it will echo (WILL ECHO accepted), false when it will not (WONT ECHO). The
  // program wires it to the emulator's LocalEcho; unset, the report goes nowhere.
  std::function<void(bool hostEchoes)> HostEchoReport;
};

// The one instance of the program.
TelnetProtocol& Protocol();
// A fresh state as before the settings are read (tests): state Data, empty texts, no options.
void ResetProtocol();

// One received byte of the connection: returns the text that stands for it on the screen
// (empty when it belongs to a command), answering negotiations at once.
std::string TelnetFilterByte(const TcpSession& connection, std::uint8_t byte);

// Where the data of a received block goes, in order: runs of plain data bytes and the text the
// interpreter gives for commands. The terminal emulator's block entry in the program.
using ReceivedDataSink = void (*)(const std::uint8_t* bytes, std::size_t count);

// One received block of the connection: in state Data every byte up to the next IAC goes to the
// sink as one run; the other bytes go through TelnetFilterByte one at a time and the text it
// gives goes to the sink. The same bytes reach the sink as with TelnetFilterByte per byte.
void FeedReceivedBlock(const TcpSession& connection, const std::uint8_t* bytes,
                       std::size_t count, ReceivedDataSink sink);

// From now on the host's DO NAWS is answered WILL NAWS and the window size below (columns, rows)
// sent at once; without this call NAWS is refused.
void OfferWindowSize(std::uint16_t cols, std::uint16_t rows);
// The window now has this size: kept, and sent on the connection when NAWS is agreed and the
// size differs from the one last told.
void WindowSizeChanged(const TcpSession& connection, std::uint16_t cols, std::uint16_t rows);
// IAC SB NAWS width height IAC SE, each 16-bit value high byte first, a 255 byte doubled.
std::string WindowSizeReport(std::uint16_t cols, std::uint16_t rows);

// Answers the subnegotiation that has just been framed in SubnegBuffer, on the connection.
void HandleSubnegotiation(const TcpSession& connection);

// Fixes WillOptions and DoOptions and reads Term, InSpeed and OutSpeed from section rolvek of the
// configuration file; missing file, section or key keep the defaults.
void LoadTelnetSettings(std::string_view iniFileName = "HALYARD.INI");

}  // namespace halyard
