// The network layer's operations: each fills a request, calls the stack once, records the result
// code and copies the answer into the caller's record.
#include "net/network.h"

#include "support/clock.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "support/text.h"

namespace halyard {
namespace {

// Puts session records in front of the stack: the TCP and UDP operations wait while it is busy,
// make the request and copy the answer into the caller's record. The single NetworkLayer holds
// what they share, above all LastResult, which StoreResult writes and both ReportDriverError and
// Tcp_Status read. NetworkStartup or ResetNetwork must supply a stack before any request, because
// TheStack dereferences that pointer. The stack's own waits and the busy wait here run the same
// hook, through CallWaitHook.
NetworkLayer& Instance() {
  static NetworkLayer layer;
  return layer;
}

Stack& TheStack() { return *Net().stack; }

// Before a request: while the stack says it is busy, run WaitHook. NoWait or Scroll Lock break
// the wait, and a request made from inside WaitHook does not wait at all (no nesting).
void WaitWhileBusy() {
  auto& n = Net();
  // Inside the hook CallWaitHook returns at once, so waiting here would spin without doing
  // anything.
  if (n.CriticalFlag == nullptr || n.waitHookRunning) return;
  while (*n.CriticalFlag != 0 && !n.NoWait && !ScrollLockOn()) {
    CallWaitHook();
  }
}

void StoreResult(ResultCode& field, ResultCode code, std::string_view context) {
  field = code;
  // Must precede ReportDriverError, which takes the code from LastResult and gets only the context
  // as an argument.
  Net().LastResult = code;
  ReportDriverError(context);
}

// The status fields of the record from a status answer, but DriverRecord, which only the open
// stores, and (withPorts false) the two ports.
void StoreStatus(TcpSession& s, const StatusBlock& a, bool withPorts) {
  // The assignment below replaces the whole StatusBlock part of the record, so the fields to keep
  // are saved first and put back afterwards.
  const std::uintptr_t driverRecord = s.DriverRecord;
  const std::uint16_t sourcePort = s.SourcePort, destinationPort = s.DestinationPort;
  static_cast<StatusBlock&>(s) = a;
  s.DriverRecord = driverRecord;
  if (!withPorts) {
    s.SourcePort = sourcePort;
    s.DestinationPort = destinationPort;
  }
}

}  // namespace

std::string TcpStateName(TcpState state) {
  static constexpr const char* Names[] = {"ERROR",     "LISTEN",     "SYN-SENT",  "SYN-RCVD",
                                           "ESTABLISHED", "FIN-WAIT1", "FIN-WAIT2", "CLOSE-WAIT",
                                           "CLOSING",   "LAST-ACK",   "TIME-WAIT", "CLOSED"};
  // The state's number is the index, so the order of the names matters and the bound must match
  // the table: 11 gives CLOSED, 12 gives TOO_HIGH.
  return state < 12 ? Names[state] : "TOO_HIGH";
}

NetworkLayer& Net() { return Instance(); }

void ResetNetwork(Stack* stack) {
  Instance() = NetworkLayer{};
  Instance().stack = stack;
  // The stack gets CallWaitHook and not the current WaitHook, so a hook installed later still
  // takes effect and the nesting guard covers the stack's waits too.
  if (stack != nullptr) stack->SetWaitHook(CallWaitHook);
}

void CallWaitHook() {
  auto& n = Net();
  if (n.waitHookRunning || !n.WaitHook) return;
  // Set around the call so that a request made by the hook, which may lead back here, does not run
  // the hook again.
  n.waitHookRunning = true;
  n.WaitHook();
  n.waitHookRunning = false;
}

ResultCode Tcp_Open(TcpSession& s, std::uint8_t mode, IpAddress remote, std::uint16_t localPort,
                    std::uint16_t remotePort, std::uint16_t timeout) {
  // Makes the exit step pushed by NetworkStartup print its closing lines.
  Net().Verbose = true;
  // Wipes the whole record, buffer included. The parameters are copies, so values taken from this
  // same record survive.
  s = TcpSession{};
  s.LocalPort = localPort;
  s.RemotePort = remotePort;
  s.RemoteAddress = remote;
  WaitWhileBusy();
  std::uint16_t handle = 0, bound = 0;
  ResultCode r = TheStack().TcpOpen(mode, remote, localPort, remotePort, timeout, handle, bound);
  StoreResult(s.Result, r, "Tcp_Open");
  s.Open = false;
  if (r != 0) return r;
  s.Handle = handle;
  s.BoundPort = bound;
  Net().LastHandle = handle;
  s.Open = true;
  StatusBlock a;
  WaitWhileBusy();
  // This result goes into the record only: a failed status query is not reported, leaves
  // LastResult alone, and the open still returns 0.
  s.Result = TheStack().TcpStatus(handle, mode, a);
  StoreStatus(s, a, /*withPorts=*/false);  // the open keeps the record's two ports at 0
  s.DriverRecord = a.DriverRecord;
  return 0;
}

// Open is set from the mode and time-out alone, whatever the stack answers, so a failed close with
// a time-out also leaves the record marked as not open.
ResultCode Tcp_Close(TcpSession& s, std::uint8_t mode, std::uint16_t timeout) {
  WaitWhileBusy();
  ResultCode r = TheStack().TcpClose(s.Handle, mode, timeout);
  StoreResult(s.Result, r, "Tcp_Close");
  // A drop (mode bit 0, no time-out) keeps Open: the record is about to be opened again.
  s.Open = (mode & CloseDrop) != 0 && timeout == 0;
  return r;
}

namespace {
// The record is MainSession or a copy of it (handles name one open connection each).
bool OnMainConnection(const TcpSession& s) {
  const TcpSession& main = Net().MainSession;
  return main.Open && s.Handle == main.Handle;
}
}  // namespace

ResultCode Tcp_Get(TcpSession& s, std::uint8_t mode, std::uint16_t timeout) {
  WaitWhileBusy();
  std::uint16_t count = 0;
  std::uint8_t flags = 0;
  ResultCode r = TheStack().TcpGet(s.Handle, mode, timeout, s.Buffer.Bytes.data(), PacketBytes, count, flags);
  // Limits the count to the buffer's size before it is stored as a length.
  if (count > PacketBytes) count = PacketBytes;
  StoreResult(s.Result, r, "Tcp_Get");
  // Tcp_Status returns LastResult, which StoreResult has just set, so held is the get's own code
  // unless the wait hook made a request in between.
  ResultCode held = Tcp_Status(s, 0);
  if (OnMainConnection(s)) Net().MainBytesIn += count;
  s.Transferred = count;
  s.Buffer.Count = count;
  s.LineEnd = (flags & FlagEndOfLine) != 0;
  s.GetFlag8 = (flags & FlagSecond) != 0;
  return held;
}

ResultCode Tcp_Put(TcpSession& s, std::uint8_t mode, std::uint16_t timeout) {
  WaitWhileBusy();
  std::uint16_t sent = 0;
  std::uint16_t count = s.Buffer.Count > PacketBytes ? PacketBytes : s.Buffer.Count;
  ResultCode r = TheStack().TcpPut(s.Handle, mode, timeout, s.Buffer.Bytes.data(), count, sent);
  StoreResult(s.Result, r, "Tcp_Put");
  ResultCode held = Tcp_Status(s, 0);
  if (OnMainConnection(s)) Net().MainBytesOut += sent;
  // Only Transferred tells how much went out. The buffer and its Count stay as they were, so the
  // IDENT server can still log the line after the put.
  s.Transferred = sent;
  return held;
}

ResultCode Tcp_Status(TcpSession& s, std::uint8_t mode) {
  WaitWhileBusy();
  StatusBlock a;
  TheStack().TcpStatus(s.Handle, mode, a);  // its own result is not examined
  ReportDriverError("Tcp_Status");
  StoreStatus(s, a, /*withPorts=*/true);
  // This is the code of the last request that went through StoreResult, so an old failure keeps
  // coming back until another request replaces it. IdentStartup restores LastResult after a failed
  // trial listen for this reason.
  s.Result = Net().LastResult;
  return s.Result;
}

// Lighter than Tcp_Status: it refreshes only the state and the two byte counts, prints nothing and
// leaves LastResult alone, which suits polling.
TcpState Tcp_State(TcpSession& s) {
  WaitWhileBusy();
  StatusBlock a;
  s.Result = TheStack().TcpStatus(s.Handle, 0, a);
  s.State = a.State;
  s.BytesReady = a.BytesReady;
  s.BytesGoing = a.BytesGoing;
  return s.State;
}

ResultCode Udp_Open(UdpSession& s, std::uint8_t mode, IpAddress remote, std::uint16_t localPort,
                    std::uint16_t remotePort) {
  s = UdpSession{};
  s.LocalPort = localPort;
  s.RemotePort = remotePort;
  s.RemoteAddress = remote;
  WaitWhileBusy();
  std::uint16_t handle = 0, bound = 0;
  ResultCode r = TheStack().UdpOpen(mode, remote, localPort, remotePort, handle, bound);
  StoreResult(s.Result, r, "Udp_Open");
  // After a failure the record still holds the address and ports asked for, but no new handle.
  if (r == 0) {
    s.Handle = handle;
    s.BoundPort = bound;
    Net().LastHandle = handle;
  }
  return r;
}

ResultCode Udp_Close(UdpSession& s, std::uint8_t mode) {
  WaitWhileBusy();
  ResultCode r = TheStack().UdpClose(s.Handle, mode);
  StoreResult(s.Result, r, "Udp_Close");
  return r;
}

ResultCode Udp_Recv(UdpSession& s, std::uint8_t mode, std::uint16_t timeout) {
  WaitWhileBusy();
  std::uint16_t count = 0, param = 0, ident = 0;
  ResultCode r = TheStack().UdpRecv(s.Handle, mode, timeout, s.Buffer.Bytes.data(), PacketBytes, count, param, ident);
  if (count > PacketBytes) count = PacketBytes;
  StoreResult(s.Result, r, "Udp_Recv");
  s.Transferred = count;
  s.Buffer.Count = count;
  s.RecvParamLow = static_cast<std::uint8_t>(param & 0xFF);
  s.RecvParamHigh = static_cast<std::uint8_t>(param >> 8);
  s.RecvIdent = ident;
  return r;
}

ResultCode Udp_Send(UdpSession& s, std::uint8_t mode, std::uint16_t ident, std::uint8_t paramLow,
                    std::uint8_t paramHigh, std::uint16_t timeout) {
  WaitWhileBusy();
  std::uint16_t sent = 0;
  // The inverse of the split in Udp_Recv: paramHigh 0x12 and paramLow 0x34 travel as 0x1234.
  std::uint16_t param = static_cast<std::uint16_t>(paramHigh << 8 | paramLow);
  std::uint16_t count = s.Buffer.Count > PacketBytes ? PacketBytes : s.Buffer.Count;
  ResultCode r = TheStack().UdpSend(s.Handle, mode, timeout, s.Buffer.Bytes.data(), count, ident, param, sent);
  StoreResult(s.Result, r, "Udp_Send");
  s.Transferred = sent;
  return r;
}

void AddBuffer(PacketBuffer& buffer, std::uint8_t mode, std::string_view text) {
  // Bit 0 of mode set appends; clear, it replaces what the buffer held.
  if ((mode & 1) == 0) buffer.Count = 0;
  if (buffer.Count > PacketBytes) buffer.Count = PacketBytes;
  // All or nothing: with 1490 of 1500 bytes held, 10 more fit and 11 are refused. In replace mode
  // a refused text leaves the buffer empty, since Count is already 0.
  if (buffer.Count + text.size() <= PacketBytes) {
    std::copy(text.begin(), text.end(), buffer.Bytes.begin() + buffer.Count);
    buffer.Count = static_cast<std::uint16_t>(buffer.Count + text.size());
  } else {
    ConsoleLine("Buffer Overflow locally ERROR IN ADDBUFFER ");
  }
}

void TcpSendString(TcpSession& connection, std::string_view text) {
  // Overwrites the connection's buffer, so received bytes still needed must be taken out first.
  AddBuffer(connection.Buffer, 0, text);
  Tcp_Put(connection, PutAll, SendTimeout);
}

std::string ResultCodeName(ResultCode code) {
  static constexpr const char* Names[] = {"",           "err_badcall",    "err_critical",
                                           "err_nohandles", "err_badhandle", "err_timeout",
                                           "err_badsession", "err_alreadyattached", "err_notattached"};
  // The bound matches the nine names: 8 gives err_notattached, 9 gives "err_(9)".
  if (code <= 8) return Names[code];
  return "err_(" + std::to_string(code) + ")";
}

void ReportDriverError(std::string_view context) {
  auto& n = Net();
  ResultCode code = n.LastResult;
  if (n.MuteReports) return;
  // With ReportAllErrors off only codes 1 and 2 are still printed; the IDENT server does this
  // around its polling reads.
  if (!n.ReportAllErrors && code > 2) return;
  if (code == 0 || code == ErrTimeout) return;  // time-outs are the callers' business
  std::string where = context.empty() ? std::string("Unspecified details") : CutString(context);
  if (n.DriverReady) ConsoleLine("[ERROR:" + ResultCodeName(code) + "@ " + where + "]");
}

void PollDriver() {
  auto& n = Net();
  if (n.CriticalFlag != nullptr && *n.CriticalFlag != 0) {
    ConsoleText("[!!ERROR!!]");
    // While the busy flag is up, Num Lock decides: on skips the poll, off polls in spite of the
    // warning.
    if (NumLockOn()) return;
  }
  if (n.NoIo) {
    ConsoleText("[NOIO]");
    return;
  }
  Stack::PollAnswer a = TheStack().Poll(n.PollWaitMs);
  n.PollValueA = a.ValueA;
  n.PollValueB = a.ValueB;
  n.PollResult = a.Result;
}

// Polls just for the waiting; the answer is dropped, so the poll fields keep what PollDriver
// stored.
void WaitForNetwork(std::uint32_t ms) { TheStack().Poll(ms); }

void WatchNetworkInput(int fd) { TheStack().WatchInput(fd); }

// Answers false while no stack is set, so it can be asked before start-up.
bool NetworkInputQuiet(int fd) { return Net().stack != nullptr && TheStack().InputQuiet(fd); }

std::function<void()> DefaultWaitHook(bool showWait) {
  // The socket stack calls the hook between the slices of every wait, so the mark is written at
  // most once a second instead of once a slice.
  return [showWait, lastShownMs = std::uint64_t{0}, shown = false]() mutable {
    std::uint64_t now = CurrentClock().MonotonicMs();
    // The shown flag lets the first mark appear at once, even if the clock reads less than 1000 by
    // then.
    if (showWait && (!shown || now - lastShownMs >= 1000)) {
      ConsoleText("[WAIT]");
      lastShownMs = now;
      shown = true;
    }
    ++Net().WaitCount;
  };
}

namespace {
// The characters after "0x" as a hexadecimal number; text that is not one reads as 0.
std::uint8_t VectorFromArgument(std::string_view digits) {
  unsigned value = 0;
  if (digits.empty()) return 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    // The mask keeps the last four digits and the return the last two, so "161" gives 0x61.
    value = (value << 4 | static_cast<unsigned>(d)) & 0xFFFFu;
  }
  return static_cast<std::uint8_t>(value & 0xFF);
}
}  // namespace

void NetworkStartup(Stack& stack, std::string_view firstArgument, bool showWait) {
  // Comes first because it replaces the whole layer, and any setting made earlier would be lost.
  // The layer keeps a pointer to the stack, which must outlive its use.
  ResetNetwork(&stack);
  auto& n = Net();
  n.DriverVector = 0x61;
  if (firstArgument.substr(0, 2) == "0x") n.DriverVector = VectorFromArgument(firstArgument.substr(2));
  // A malformed number has become 0 and is refused here too; without a "0x" argument the default
  // 0x61 passes.
  if (n.DriverVector < 0x60 || n.DriverVector > 0x7F) {
    ConsoleLine("Invalid Interrupt number (0x" + HexByte(n.DriverVector) + ")");
    ExitProgram(255);
  }
  if (!stack.Probe()) {
    ConsoleLine("Error: Interrupt 0x61 does not point to a Trumpet TCP driver!");
    ConsoleLine("       Not only that, but we also couldn't find it anywheres else either!");
    ExitProgram(61);
  }
  n.DriverConfig = stack.Configuration();
  if (n.DriverConfig.DebugLevel != 0) ConsoleLine("    DEBUG = " + std::to_string(n.DriverConfig.DebugLevel));
  ConsoleLine();
  n.DriverReady = true;
  // Verbose is read when the step runs, so the lines appear only if it was set by then, as
  // Tcp_Open does.
  PushExitStep([] {
    if (Net().Verbose) {
      ConsoleLine();
      ConsoleLine("Exiting");
    }
  });
  n.CriticalFlag = stack.CriticalFlag();
  ReportDriverError("CRITICAL FLAG");
  n.WaitCount = 0;
  n.WaitHook = DefaultWaitHook(showWait);
}

}  // namespace halyard
