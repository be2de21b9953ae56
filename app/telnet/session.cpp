// The session loop.
#include "app/telnet/session.h"

#include <algorithm>

#include "app/telnet/command_prompt.h"
#include "app/telnet/keys.h"
#include "app/telnet/status_line.h"
#include "identd/identd.h"
#include "net/network.h"
#include "platform/terminal_backend.h"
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

// The close of a session that ends on a fatal error, in the stack's 10 ms unit: 1.5 s.
constexpr std::uint16_t FatalCloseTimeout = 150;
// Past the wall clock's next second before the status line's redraw is due: the seconds that
// the status line reads may lag the finer clock by a tick.
constexpr std::uint32_t SecondMarginMs = 10;

// How long the next pass may wait for a connection, a client or a key: not at all while a key is
// waiting or the IDENT server has a step to take, else until the status line's next redraw or
// the keyboard's own deadline (a lone Esc), whichever is first.
std::uint32_t PassWaitMs() {
  if (ConsoleKeyPressed() || IdentNeedsStep()) return 0;
  std::uint32_t wait = CurrentClock().MsToNextSecond() + SecondMarginMs;
  if (InputWaitLimit limit = TelnetProgram().KeyboardWaitLimit) wait = std::min(wait, limit());
  return wait;
}

}  // namespace

TelnetProgramState& TelnetProgram() {
  static TelnetProgramState state;
  return state;
}

void ResetTelnetProgram() { TelnetProgram() = TelnetProgramState{}; }

void SetScreenRefresh(RefreshRoutine refresh) { TelnetProgram().ScreenRefresh = refresh; }
void SetInputWaitLimit(InputWaitLimit limit) { TelnetProgram().KeyboardWaitLimit = limit; }

void RefreshScreen() {
  auto& program = TelnetProgram();
  program.LastRefreshMs = CurrentClock().MonotonicMs();
  if (program.ScreenRefresh != nullptr) program.ScreenRefresh();
}

bool ConnectionSend(std::string_view text) {
  TcpSession copy = Net().MainSession;
  TcpSendString(copy, text);
  return Tcp_Status(copy, 0) != 0;
}

void FatalSessionError(std::string_view message) {
  ConsoleLine(message);
  Tcp_Close(Net().MainSession, CloseGraceful, FatalCloseTimeout);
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
  ResultCode opened = Tcp_Open(main, OpenActive, address, 0, port, ConnectTimeout);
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
      Net().PollWaitMs = PassWaitMs();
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
      if (main.BytesReady > 0 && main.BytesGoing == 0) Tcp_Get(main, GetReady, 0);
      ProcessReceivedBlock(main, main.Buffer.Bytes.data(), main.Buffer.Count, trace);
      IdentServe();
      Tcp_State(main);
      // Draw once the host has nothing more ready, and now and then during a flood; a pass that
      // changed nothing costs the backend only a look at its change set.
      if (main.BytesReady == 0 || CurrentClock().MonotonicMs() - TelnetProgram().LastRefreshMs >= FrameMs) {
        RefreshScreen();
      }
      bool peerDone = main.State == StateCloseWait && main.BytesReady == 0;
      if (peerDone || main.Result != 0 || keyText == ForcedExitKey) break;
    }
    Net().PollWaitMs = 0;  // the polls around the close only let the stack work
    if (keyText == ForcedExitKey) ConsoleLine("[FORCED EXIT]");
    PollDriver();
    ReportDriverError("[EOT]");
  }
  PollDriver();
  ResultCode closed = Tcp_Close(main, CloseGraceful, CloseTimeout);
  PollDriver();
  if (closed == 0) ConsoleLine("Session Closed");
  RefreshScreen();
  return -1;
}

}  // namespace halyard
