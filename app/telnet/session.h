// The session: the TCP connection to the host and the loop that moves keys out and received
// bytes through the TELNET interpreter into the emulator, until the host closes or Alt+X.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/telnet/trace_dump.h"
#include "net/session.h"
#include "support/ip_address.h"

namespace halyard {

// The two-character key text of Alt+X.
inline const std::string ForcedExitKey{'\0', '\x2d'};

// Runs the session with the host; always returns -1.
int RunSession(IpAddress address, std::uint16_t port, TraceFile& trace);

// What each pass does with the block it received (none when count is 0): the block's dump to
// the trace file, the TELNET interpreter and the emulator, then whatever the pass captured for
// the printer handed to the system. A failed trace or capture write ends the program with the
// I/O error report.
void ProcessReceivedBlock(const TcpSession& connection, const std::uint8_t* bytes, std::size_t count,
                          TraceFile& trace);

// The emulator's SendToHost during the session: sends through a private copy of MainSession so
// the block being processed stays intact. True when sending failed.
bool ConnectionSend(std::string_view text);

// Prints the message, closes MainSession (time-out 150) and ends the program with exit code 10.
[[noreturn]] void FatalSessionError(std::string_view message);

// How the screen reaches the real terminal: called once the received block has been processed
// (and after keys), never per byte. Set by the program; nothing happens when unset.
using RefreshRoutine = void (*)();
// How ShellOut runs the command interpreter; returns false when it could not be started.
using ShellRunner = bool (*)();

// The program's own state beside the subsystems': the routines the program wires in, and when
// the screen was last refreshed.
// The longest the loop may wait for the keyboard's sake (ms), asked before every pass's poll: the
// key reader's deadline for a sequence it holds. Unset: no limit of the keyboard's own.
using InputWaitLimit = std::uint32_t (*)();

struct TelnetProgramState {
  RefreshRoutine ScreenRefresh = nullptr;
  InputWaitLimit KeyboardWaitLimit = nullptr;
  ShellRunner RunShell = nullptr;
  std::uint64_t LastRefreshMs = 0;
};
TelnetProgramState& TelnetProgram();
// Nothing wired, no refresh yet (tests).
void ResetTelnetProgram();

void SetScreenRefresh(RefreshRoutine refresh);
void SetInputWaitLimit(InputWaitLimit limit);
void RefreshScreen();

}  // namespace halyard
