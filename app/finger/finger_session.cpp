// One FINGER query (RFC 1288): connect to the host's FINGER port, send the user text and CR LF,
// print what comes back until the host has closed, and close. Also the status block that "?"
// shows during the reply. Reads and writes only MainSession of the network layer.
#include <string>

#include "app/finger/finger.h"
#include "net/network.h"
#include "support/console_out.h"
#include "support/ip_address.h"
#include "support/text.h"

namespace halyard {
namespace {

constexpr char Esc = '\x1b';
constexpr std::uint16_t PutTimeout = 500;    // 5 s

// The reply's text goes where the program sends it (standard output in a pipe).
ConsoleSink& ReplyOut() {
  ConsoleSink* sink = Finger().Reply;
  return sink != nullptr ? *sink : Console();
}

// Reads and prints until the host has closed and MaxIdlePasses more passes found nothing, the
// state query fails (a broken connection answers a result code), or the user presses ESC.
void ReceiveLoop(KeySource& keys) {
  auto& n = Net();
  TcpSession& session = n.MainSession;
  FingerState& state = Finger();
  for (;;) {
    char key = keys.ReadKey();
    if (key == '?') ShowConnectionStatus(session);
    Tcp_Get(session, GetReady, 0);
    std::uint16_t received = session.Buffer.Count;
    if (received > 0) {
      const std::uint16_t count = received < PacketBytes ? received : PacketBytes;
      const std::string_view bytes(reinterpret_cast<const char*>(session.Buffer.Bytes.data()), count);
      ReplyOut().Write(ReplyText(bytes, state));
    }
    Tcp_State(session);
    bool hostDone = session.State == StateCloseWait && session.BytesReady == 0;
    if (hostDone) ++state.IdlePasses;
    if (state.IdlePasses > MaxIdlePasses || session.Result != 0 || key == Esc) break;
    // While the host may still send, wait for it or a key instead of spinning; once it has
    // closed the remaining passes run at once.
    if (!hostDone && received == 0 && session.BytesReady == 0 && !keys.KeyWaiting()) {
      WaitForNetwork(ReceiveWaitMs);
    }
  }
}

}  // namespace

std::string ReplyText(std::string_view bytes, FingerState& state) {
  std::string text;
  text.reserve(bytes.size() + 1);
  for (char c : bytes) {
    if (state.HeldCr && c != '\n') text.push_back('\r');  // a CR that ends no line stays
    state.HeldCr = c == '\r';
    if (!state.HeldCr) text.push_back(c);
  }
  return text;
}

FingerState& Finger() {
  static FingerState state;
  return state;
}

void ResetFinger() { Finger() = FingerState{}; }

void ShowConnectionStatus(const TcpSession& c) {
  // Built by appending: "text" + string trips a false -Wrestrict in GCC 12 release builds.
  std::string first = HexByte(static_cast<std::uint8_t>(c.Handle & 0xFF));
  first += " FROM:";
  first += FormatDottedQuad(Net().DriverConfig.OwnAddress);
  first += ':';
  if (c.LocalPort != 0) {
    first += std::to_string(c.LocalPort);
  } else {  // the port the stack chose
    first += '[';
    first += std::to_string(c.BoundPort);
    first += ']';
  }
  first += "      =>  TO:  ";
  first += FormatDottedQuad(c.RemoteAddress);
  first += ':';
  first += std::to_string(c.RemotePort);
  first += "       ";
  first += TcpStateName(c.State);
  ConsoleLine(first);
  ConsoleLine("State         : " + std::to_string(c.State));
  ConsoleLine("BytesReady    : " + std::to_string(c.BytesReady) + "    BytesGoing    : " + std::to_string(c.BytesGoing));
  ConsoleLine("Source IP     : " + FormatDottedQuad(c.SourceIp) + "    Destination IP: " + FormatDottedQuad(c.DestinationIp));
  ConsoleLine(" IP Prot      : " + std::to_string(c.IpProtocol));
  ConsoleLine(std::string("  A C T I V E?: ") + (c.Active != 0 ? "TRUE" : "FALSE"));
  ConsoleLine();
}

int FingerSession(std::string_view user, IpAddress address, KeySource& keys) {
  auto& n = Net();
  TcpSession& session = n.MainSession;
  const std::uint16_t port = FingerPort();
  ConsoleLine(FormatDottedQuad(n.DriverConfig.OwnAddress) + ":" + std::to_string(session.BoundPort) +
              " attempting to connect to " + FormatDottedQuad(address) + ":" + std::to_string(port));

  n.Verbose = true;
  if (Tcp_Open(session, OpenActive, address, 0, port, ConnectTimeout) == 0) ConsoleLine("Connection Established");
  if (Tcp_Status(session, 0) == ErrTimeout) {
    ConsoleLine("No Response from " + FormatDottedQuad(session.RemoteAddress));
    return 1;
  }
  // Any other failed open was reported by the network layer; the put below fails and is
  // reported too, and the receive loop is skipped because the record is not active.

  std::string query(user);
  query += "\r\n";
  AddBuffer(session.Buffer, 0, query);
  if (Tcp_Put(session, PutAll, PutTimeout) == 0) {
    ConsoleLine("Remote system is looking up user...\"" + std::string(user) + "\"");
  }
  Tcp_Status(session, 0);

  if (session.Active == 1) {
    keys.Start();
    ReceiveLoop(keys);
    keys.Stop();
    if (Finger().HeldCr) ReplyOut().Write("\r");  // the reply's last byte
    Finger().HeldCr = false;
    ReportDriverError("[EOT]");
  }
  Tcp_Close(session, CloseGraceful, CloseTimeout);
  return 0;
}

}  // namespace halyard
