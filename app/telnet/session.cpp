// The session loop.
#include "app/telnet/session.h"

#include "app/telnet/command_prompt.h"
#include "app/telnet/keys.h"
#include "app/telnet/status_line.h"
#include "identd/identd.h"
#include "net/network.h"
#include "protocol/telnet.h"
#include "support/clock.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "support/ip_address.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/printer.h"

namespace halyard {
namespace {

RefreshRoutine refreshRoutine = nullptr;
std::uint64_t lastRefreshMs = 0;
// During a flood the screen is still drawn this often.
constexpr std::uint64_t kFloodRefreshMs = 16;

}  // namespace

void SetScreenRefresh(RefreshRoutine refresh) { refreshRoutine = refresh; }

void RefreshScreen() {
  lastRefreshMs = CurrentClock().MonotonicMs();
  if (refreshRoutine != nullptr) refreshRoutine();
}

bool ConnectionSend(std::string_view text) {
  TcpSession copy = Net().MainSession;
  TcpSendString(copy, text);
  return Tcp_Status(copy, 0) != 0;
}

void FatalSessionError(std::string_view message) {
  ConsoleLine(message);
  Tcp_Close(Net().MainSession, 0, 150);
  ExitProgram(10);
}

void ProcessReceivedBlock(const TcpSession& connection, const std::uint8_t* bytes, std::size_t count,
                          TraceFile& trace) {
  trace.Dump(bytes, count);
  // Plain data goes to the emulator in runs; commands through the interpreter.
  FeedReceivedBlock(connection, bytes, count, TermWriteBlock);
  if (int error = FlushPrinterFile(); error != 0) FatalIoError(Term().PrinterFileName, error);
}

int RunSession(IpAddress address, std::uint16_t port, TraceFile& trace) {
  TcpSession& main = Net().MainSession;
  BreakChecking() = false;
  ConsoleLine("Attempting to connect to " + FormatDottedQuad(address) + ":" + std::to_string(port));
  ResultCode opened = Tcp_Open(main, 0, address, 0, port, 450);
  if (opened == ErrNoHandles) FatalSessionError("No Handles on Open");
  if (opened == ErrBadSession) FatalSessionError("Bad Session on Open");
  if (opened == 0) {
    // The connection's own local address (asked on a copy, so the record's fields stay those of
    // the open); the configured address only when the stack cannot tell.
    TcpSession asked = main;
    Tcp_Status(asked, 0);
    IpAddress ours = asked.SourceIp != NullAddress ? asked.SourceIp : Net().DriverConfig.OwnAddress;
    ConsoleLine("Connection Established from our " + FormatDottedQuad(ours) + ":" + std::to_string(main.BoundPort));
  }
  if (Tcp_Status(main, 0) == ErrTimeout) {
    ConsoleLine("No Response from " + FormatDottedQuad(main.RemoteAddress));
    ExitProgram(1);
  }
  Tcp_Status(main, 0);
  RefreshScreen();

  if (main.Active == 1) {
    std::string keyText;
    while (true) {
      PollDriver();
      keyText = ReadKeyString();
      PromptKey(keyText);
      TranslateKey(keyText);
      if (!keyText.empty() && keyText[0] != '\0') {
        if (Tcp_State(main) == StateEstablished) {
          if (Term().LocalEcho) TermWriteText(keyText);
          TcpSendString(main, KeyTextOnWire(keyText, Protocol().TransmitBinary));
        }
        Tcp_Status(main, 0);
      }
      UpdateStatusLine("");
      main.Buffer.Count = 0;
      if (main.BytesReady > 0 && main.BytesGoing == 0) Tcp_Get(main, 1, 0);
      ProcessReceivedBlock(main, main.Buffer.Bytes.data(), main.Buffer.Count, trace);
      IdentServe();
      Tcp_State(main);
      // Draw once the host has nothing more ready, and now and then during a flood; a pass that
      // changed nothing costs the backend only a look at its change set.
      if (main.BytesReady == 0 || CurrentClock().MonotonicMs() - lastRefreshMs >= kFloodRefreshMs) {
        RefreshScreen();
      }
      bool peerDone = main.State == StateCloseWait && main.BytesReady == 0;
      if (peerDone || main.Result != 0 || keyText == ForcedExitKey) break;
    }
    if (keyText == ForcedExitKey) ConsoleLine("[FORCED EXIT]");
    PollDriver();
    ReportDriverError("[EOT]");
  }
  PollDriver();
  ResultCode closed = Tcp_Close(main, 0, 350);
  PollDriver();
  if (closed == 0) ConsoleLine("Session Closed");
  RefreshScreen();
  return -1;
}

}  // namespace halyard
