// The network layer: its program-wide state and the operations every other subsystem uses to
// open, read, write, query and close connections. The operations are thin wrappers over the
// Stack contract that keep the result-code bookkeeping callers rely on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/session.h"
#include "net/stack.h"

namespace halyard {

struct NetworkLayer {
  Stack* stack = nullptr;
  TcpSession MainSession{};
  ResultCode LastResult = 0;
  std::uint16_t LastHandle = 0;
  bool Verbose = true;
  bool NoWait = false;
  const volatile std::uint8_t* CriticalFlag = nullptr;
  std::function<void()> WaitHook;
  bool ReportAllErrors = true;
  // While set, ReportDriverError prints nothing: a trial call whose failure its caller says in
  // its own words.
  bool MuteReports = false;
  bool NoIo = false;
  std::uint32_t WaitCount = 0;
  std::uint16_t PollValueA = 0;
  std::uint16_t PollValueB = 0;
  std::uint8_t PollResult = 0;
  // Bytes Tcp_Get and Tcp_Put moved on MainSession's connection, its copies included.
  std::uint64_t MainBytesIn = 0;
  std::uint64_t MainBytesOut = 0;
  // The longest wait of the next PollDriver, in ms; the session loop sets it every pass.
  std::uint32_t PollWaitMs = 20;
  bool DriverReady = false;
  std::uint8_t DriverVector = 0x61;
  DriverConfiguration DriverConfig{};
  bool waitHookRunning = false;  // guards against a WaitHook that nests another wait
};

// The one instance of the program.
NetworkLayer& Net();
// Gives the layer a fresh state on the stack and the stack CallWaitHook as its wait hook (tests;
// also the start of NetworkStartup).
void ResetNetwork(Stack* stack);

// Runs WaitHook unless a WaitHook is already running (then returns at once): the stack's wait
// hook, and the wait before a request while the stack is busy.
void CallWaitHook();

ResultCode Tcp_Open(TcpSession& session, std::uint8_t mode, IpAddress remote, std::uint16_t localPort,
                    std::uint16_t remotePort, std::uint16_t timeout);
ResultCode Tcp_Close(TcpSession& session, std::uint8_t mode, std::uint16_t timeout);
ResultCode Tcp_Get(TcpSession& session, std::uint8_t mode, std::uint16_t timeout);
ResultCode Tcp_Put(TcpSession& session, std::uint8_t mode, std::uint16_t timeout);
ResultCode Tcp_Status(TcpSession& session, std::uint8_t mode);
TcpState Tcp_State(TcpSession& session);

ResultCode Udp_Open(UdpSession& session, std::uint8_t mode, IpAddress remote, std::uint16_t localPort,
                    std::uint16_t remotePort);
ResultCode Udp_Close(UdpSession& session, std::uint8_t mode);
ResultCode Udp_Recv(UdpSession& session, std::uint8_t mode, std::uint16_t timeout);
ResultCode Udp_Send(UdpSession& session, std::uint8_t mode, std::uint16_t ident, std::uint8_t paramLow,
                    std::uint8_t paramHigh, std::uint16_t timeout);

// Mode bit 0 set appends after the Count bytes already there, clear replaces them. Text that
// would not fit prints the overflow line and is dropped whole.
void AddBuffer(PacketBuffer& buffer, std::uint8_t mode, std::string_view text);
// Replaces the connection's Buffer with the text and puts it (mode 4, time-out 65535).
void TcpSendString(TcpSession& connection, std::string_view text);
// The name of a result code: "" for 0, "err_badcall".."err_notattached", else "err_(n)".
std::string ResultCodeName(ResultCode code);
// Prints "[ERROR:name@ context]" for LastResult under the reporting rules.
void ReportDriverError(std::string_view context);
// Lets the stack work and waits at most PollWaitMs for a connection or the keyboard.
void PollDriver();

// Waits at most ms for a connection or a watched input to become ready, without PollDriver's
// marks and counters (finger's receive loop, which has no PollDriver).
void WaitForNetwork(std::uint32_t ms);
// Adds an input descriptor (the keyboard) that ends the stack's waits when readable.
void WatchNetworkInput(int fd);
// True while the stack's last poll saw that watched input with nothing to read, and that answer
// stands (until the next poll); false when there is no stack or it cannot tell.
bool NetworkInputQuiet(int fd);

// The default WaitHook: "[WAIT]" in telnet (at most once a second), silent in finger; both
// count in WaitCount.
std::function<void()> DefaultWaitHook(bool showWait);

// The network start-up: the "0x.." vector argument check (exit 255), discovery (exit 61), the
// configuration, DriverReady, the exit step ("Exiting" while Verbose) and the default WaitHook.
// firstArgument is the program's first command-line argument ("" when there is none).
void NetworkStartup(Stack& stack, std::string_view firstArgument, bool showWait);

}  // namespace halyard
