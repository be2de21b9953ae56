// Answers to a framed subnegotiation: TERMINAL-TYPE SEND (RFC 1091) and TERMINAL-SPEED SEND
// (RFC 1079) get our IS reply; the ENVIRON commands (RFC 1408) are only noted; anything else
// is shown on the status line and dropped.
#include <string>

#include "net/network.h"
#include "protocol/telnet.h"
#include "protocol/telnet_internal.h"
#include "support/console_out.h"

namespace halyard {
namespace {

constexpr std::uint8_t SubIs = 0, SubSend = 1, SubInfo = 2;

bool Starts(const std::string& buffer, std::uint8_t option, std::uint8_t command) {
  return buffer.size() >= 2 && static_cast<std::uint8_t>(buffer[0]) == option &&
         static_cast<std::uint8_t>(buffer[1]) == command;
}

// Exactly "option SEND IAC SE": a SEND closed any other way is not a request.
bool IsSendRequest(const std::string& buffer, std::uint8_t option) {
  return buffer.size() == 4 && Starts(buffer, option, SubSend) &&
         static_cast<std::uint8_t>(buffer[2]) == CmdIac && static_cast<std::uint8_t>(buffer[3]) == CmdSe;
}

// IAC SB option IS text IAC SE, the text sent as it is (no doubling of 255).
std::string IsReply(std::uint8_t option, const std::string& text) {
  std::string reply = {static_cast<char>(CmdIac), static_cast<char>(CmdSb), static_cast<char>(option),
                       static_cast<char>(SubIs)};
  reply += text;
  reply += static_cast<char>(CmdIac);
  reply += static_cast<char>(CmdSe);
  return reply;
}

void Answer(const TcpSession& connection, std::uint8_t option, const std::string& text, std::string_view sending,
            std::string_view sent, std::string_view notSent) {
  auto& p = Protocol();
  PostStatus(sending);
  SendReply(connection, IsReply(option, text));
  // The status query hands back the result code of the send just made.
  const bool ok = Tcp_Status(p.ReplyConnection, 0) == 0;
  PostStatus(ok ? sent : notSent);
}

}  // namespace

void HandleSubnegotiation(const TcpSession& connection) {
  auto& p = Protocol();
  const std::string buffer = p.SubnegBuffer;
  PostStatus(buffer);
  if (Starts(buffer, OptEnviron, SubIs)) ConsoleLine("[Received ENVIRON IS]");
  // ENVIRON SEND is dropped: this client offers no variables.
  if (Starts(buffer, OptEnviron, SubInfo)) ConsoleLine("[Received ENVIRON INFO]");
  if (IsSendRequest(buffer, OptTerminalSpeed)) {
    Answer(connection, OptTerminalSpeed, p.TermSpeedText, "*Sending Terminal Speed*", "*TERMSPEEDSENT*",
           "*TERMSPEEDNOTSENT*");
  }
  if (IsSendRequest(buffer, OptTerminalType)) {
    Answer(connection, OptTerminalType, p.TermTypeText, "*Sending Terminal Type*", "*TERMTYPESENT*",
           "*TERMTYPENOTSENT*");
  }
}

}  // namespace halyard
