// The command interpreter: one state per partial command, one handler per state. Replies go out
// through ReplyConnection, a copy of the caller's record, because the caller is still walking the
// received bytes in its own record's buffer.
#include <cstring>
#include <string>

#include "net/network.h"
#include "protocol/telnet.h"
#include "protocol/telnet_internal.h"
#include "support/text.h"

namespace halyard {
namespace {

std::string Reply3(std::uint8_t command, std::uint8_t option) {
  return {static_cast<char>(CmdIac), static_cast<char>(command), static_cast<char>(option)};
}

std::string AfterIacByte(TelnetProtocol& p, const TcpSession& connection, std::uint8_t byte) {
  p.TelnetState = TelnetStates::Data;
  switch (byte) {
    case CmdSe:
    case CmdNop: return {};
    case CmdDm: return "(DataMark)";
    case CmdBrk: return "(Break)";
    case CmdIp: return "(Interrupt Process)";
    case CmdAo: return "(Abort Output)";
    case CmdAyt:
      SendReply(connection, "[Yes]");
      return "(Are You There)";
    case CmdEc: return "(Erase Character)";
    case CmdEl: return "(Erase Line)";
    case CmdGa: return "(Go ahead)";
    case CmdSb:
      p.SubnegBuffer.clear();
      p.TelnetState = TelnetStates::InSubneg;
      return {};
    case CmdWill: p.TelnetState = TelnetStates::AfterWill; return {};
    case CmdWont: p.TelnetState = TelnetStates::AfterWont; return {};
    case CmdDo: p.TelnetState = TelnetStates::AfterDo; return {};
    case CmdDont: p.TelnetState = TelnetStates::AfterDont; return {};
    case CmdIac: return std::string(1, static_cast<char>(CmdIac));  // doubled IAC: data 255
    default:  // not a command: the IAC and the byte are both data
      return {static_cast<char>(CmdIac), static_cast<char>(byte)};
  }
}

void ReportHostEcho(const TelnetProtocol& p, bool hostEchoes) {
  if (p.HostEchoReport) p.HostEchoReport(hostEchoes);
}

// Answers one option request by the fixed policy; the same request twice is answered twice.
void Negotiate(TelnetProtocol& p, const TcpSession& connection, TelnetStates request, std::uint8_t option) {
  p.TelnetState = TelnetStates::Data;
  switch (request) {
    case TelnetStates::AfterWill:
      if (p.DoOptions.test(option)) {
        SendReply(connection, Reply3(CmdDo, option));
        if (option == OptEcho) ReportHostEcho(p, true);
      } else {
        SendReply(connection, Reply3(CmdDont, option));
      }
      break;
    case TelnetStates::AfterWont:
      if (option == OptEcho) {
        SendReply(connection, Reply3(CmdDont, option));
        ReportHostEcho(p, false);
      }
      break;
    case TelnetStates::AfterDo:
      SendReply(connection, Reply3(p.WillOptions.test(option) ? CmdWill : CmdWont, option));
      if (option == OptBinary) p.TransmitBinary = p.WillOptions.test(option);
      // RFC 1073: the client sends the size right after its WILL, and again on every change.
      if (option == OptNaws && p.WillOptions.test(option)) {
        p.WindowSizeAgreed = true;
        SendReply(connection, WindowSizeReport(p.WindowCols, p.WindowRows));
      }
      break;
    default:  // DONT: nothing to acknowledge
      if (option == OptBinary) p.TransmitBinary = false;
      if (option == OptNaws) p.WindowSizeAgreed = false;
      break;
  }
}

std::string SubnegByte(TelnetProtocol& p, std::uint8_t byte) {
  PostStatus("*Receiving SUBNeg stuff*");
  if (byte == CmdIac) p.TelnetState = TelnetStates::SubnegIac;
  p.SubnegBuffer.push_back(static_cast<char>(byte));
  if (p.SubnegBuffer.size() > SubnegLimit) {
    p.TelnetState = TelnetStates::Data;
    return CutString("[ERR:" + p.SubnegBuffer + "]");
  }
  return {};
}

}  // namespace

void SendReply(const TcpSession& connection, std::string_view text) {
  auto& p = Protocol();
  // The copy is taken when a reply is made; a byte without a reply needs no copy of the record.
  p.ReplyConnection = connection;
  TcpSendString(p.ReplyConnection, text);
}

void PostStatus(std::string_view message) {
  if (const auto& post = Protocol().StatusMessage) post(message);
}

std::string TelnetFilterByte(const TcpSession& connection, std::uint8_t byte) {
  auto& p = Protocol();
  switch (p.TelnetState) {
    case TelnetStates::Data:
      if (byte == CmdIac) {
        p.TelnetState = TelnetStates::AfterIac;
        return {};
      }
      return std::string(1, static_cast<char>(byte));
    case TelnetStates::AfterIac:
      return AfterIacByte(p, connection, byte);
    case TelnetStates::AfterWill:
    case TelnetStates::AfterWont:
    case TelnetStates::AfterDo:
    case TelnetStates::AfterDont:
      Negotiate(p, connection, p.TelnetState, byte);
      return {};
    case TelnetStates::InSubneg:
      return SubnegByte(p, byte);
    case TelnetStates::SubnegIac:
      p.TelnetState = TelnetStates::Data;
      if (p.SubnegBuffer.size() < MaxString) p.SubnegBuffer.push_back(static_cast<char>(byte));
      HandleSubnegotiation(connection);
      return {};
    default:
      p.TelnetState = TelnetStates::Data;
      return {};
  }
}

void OfferWindowSize(std::uint16_t cols, std::uint16_t rows) {
  auto& p = Protocol();
  p.WillOptions.set(OptNaws);
  p.WindowCols = cols;
  p.WindowRows = rows;
}

void WindowSizeChanged(const TcpSession& connection, std::uint16_t cols, std::uint16_t rows) {
  auto& p = Protocol();
  if (cols == p.WindowCols && rows == p.WindowRows) return;
  p.WindowCols = cols;
  p.WindowRows = rows;
  if (!p.WindowSizeAgreed) return;
  SendReply(connection, WindowSizeReport(cols, rows));
}

std::string WindowSizeReport(std::uint16_t cols, std::uint16_t rows) {
  std::string report = {static_cast<char>(CmdIac), static_cast<char>(CmdSb), static_cast<char>(OptNaws)};
  for (std::uint16_t value : {cols, rows}) {
    for (std::uint8_t byte : {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}) {
      report.push_back(static_cast<char>(byte));
      if (byte == CmdIac) report.push_back(static_cast<char>(CmdIac));
    }
  }
  report.push_back(static_cast<char>(CmdIac));
  report.push_back(static_cast<char>(CmdSe));
  return report;
}

void FeedReceivedBlock(const TcpSession& connection, const std::uint8_t* bytes,
                       std::size_t count, ReceivedDataSink sink) {
  const TelnetProtocol& p = Protocol();
  std::size_t at = 0;
  while (at < count) {
    if (p.TelnetState == TelnetStates::Data) {
      // Nothing the sink does changes TelnetState, so the run can be found before it is fed.
      const void* iac = std::memchr(bytes + at, CmdIac, count - at);
      const std::size_t end =
          iac != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - bytes)
                         : count;
      if (end > at) {
        sink(bytes + at, end - at);
        at = end;
        continue;
      }
    }
    const std::string text = TelnetFilterByte(connection, bytes[at++]);
    if (!text.empty()) sink(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
}

}  // namespace halyard
