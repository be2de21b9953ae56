// The IDENT server's state machine: start-up from HALYARD.INI, one step per session-loop pass,
// the log, and the exit step.
#include "identd/identd.h"

#include <array>
#include <cerrno>

#include "net/line_reader.h"
#include "net/network.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "support/ini.h"
#include "support/ip_address.h"
#include "support/text.h"

namespace halyard {
namespace {

IdentServerState& Instance() {
  static IdentServerState state;
  return state;
}

// The fixed pauses of a step, in milliseconds.
constexpr std::uint16_t PauseAfterReplyMs = 25;
constexpr std::uint16_t PauseBeforeDropMs = 100;
constexpr std::uint16_t PauseBeforeListenMs = 25;
constexpr std::uint16_t PauseBeforeExitMs = 500;
// The reply's put time-out, in the stack's 10 ms unit.
constexpr std::uint16_t ReplyPutTimeout = 375;

// The query's strip set: NUL, CR, LF and blank, so "23 , 79" CR LF becomes "23,79".
constexpr std::string_view QueryStripChars{"\0\r\n ", 4};

void WriteLog(std::string_view line) {
  std::FILE* log = Instance().IdentLog;
  if (log == nullptr) return;
  if (std::fwrite(line.data(), 1, line.size(), log) != line.size() || std::fputc('\n', log) == EOF ||
      std::fflush(log) != 0) {
    FatalIoError(IdentLogName, errno);
  }
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string PortText() { return std::to_string(Instance().IdentPort); }

ResultCode Listen() {
  auto& s = Instance();
  return Tcp_Open(s.IdentSession, OpenListen, NullAddress, s.IdentPort, 0, 0);
}

// Each handler returns true when the step ends at once, without the final checks.
bool StepListening(IdentServerState& s) {
  if (s.IdentSession.State == StateEstablished) {
    Tcp_Status(s.IdentSession, 0);
    WriteLog("Connected Rcvd: " + FormatDottedQuad(s.IdentSession.DestinationIp) + ":" +
             std::to_string(s.IdentSession.DestinationPort));
    s.QueryCount = 0;
    // A new client starts with an empty line: a client dropped without a reply (no comma, or
    // gone in mid-line) leaves its bytes here, which would otherwise open the next client's query.
    s.IdentLineBuffer.Count = 0;
    s.IdentState = IdentStates::AwaitingQuery;
  }
  return false;
}

bool StepAwaitingQuery(IdentServerState& s) {
  // Routine failures of the polling read are not worth a report on the session's screen.
  Net().ReportAllErrors = false;
  if (!LineReady(s.IdentSession)) {
    WriteLog("Was disconnected while waiting for Line of Data");
    s.IdentState = IdentStates::Restart;
    Net().ReportAllErrors = true;
    return true;
  }
  if (ReadlnBuffer(s.IdentSession, s.IdentLineBuffer)) s.IdentState = IdentStates::QueryComplete;
  Net().ReportAllErrors = true;
  return false;
}

bool StepQueryComplete(IdentServerState& s) {
  LineReader().StripChars = std::string(QueryStripChars);
  s.QueryText = LineFromBuffer(s.IdentLineBuffer, LineStrip);
  WriteLog("Rcvd: " + Quoted(s.QueryText));
  std::size_t comma = s.QueryText.find(',');
  if (comma == std::string::npos) {
    s.IdentState = IdentStates::Restart;
    return true;
  }
  s.PartA = s.QueryText.substr(0, comma);
  s.PartB = s.QueryText.substr(comma + 1);  // may hold further commas
  WriteLog("Split A: " + Quoted(s.PartA));
  WriteLog("Split B: " + Quoted(s.PartB));
  s.ReplyText = CutString(s.PartA + "," + s.PartB + ":USERID:" + s.IdentOsName + ":" + s.IdentUserName);
  AddBuffer(s.IdentSession.Buffer, 0, s.ReplyText);
  s.IdentLineBuffer.Count = 0;
  s.IdentState = IdentStates::ReplyPending;
  return false;
}

bool StepReplyPending(IdentServerState& s) {
  ++s.QueryCount;
  if (!LineReady(s.IdentSession)) {
    s.IdentState = IdentStates::Restart;
    std::string unsent = LineFromBuffer(s.IdentSession.Buffer, LineStrip);
    WriteLog("Sent?: " + Quoted(unsent));
    return true;
  }
  // A line put: the stack ends it with CR LF, as RFC 1413 asks of a reply.
  ResultCode put = Tcp_Put(s.IdentSession, PutLine, ReplyPutTimeout);
  std::string sent = LineFromBuffer(s.IdentSession.Buffer, 0);
  if (put == 0) WriteLog("Send\xFB: " + Quoted(sent));
  DelayMs(PauseAfterReplyMs);
  s.IdentState = s.QueryCount >= MaxRepliesPerConnection ? IdentStates::Restart : IdentStates::AwaitingQuery;
  return false;
}

bool StepRestart(IdentServerState& s) {
  DelayMs(PauseBeforeDropMs);
  Tcp_Close(s.IdentSession, CloseDrop, 0);
  DelayMs(PauseBeforeListenMs);
  if (Listen() != 0) ConsoleLine("ERROR with close->ReOpenning Listening connection on port " + PortText());
  WriteLog("Closed for reopen.");
  s.IdentState = IdentStates::Listening;
  return false;
}

}  // namespace

IdentServerState& IdentServer() { return Instance(); }

void ResetIdentServer() {
  if (Instance().IdentLog != nullptr) std::fclose(Instance().IdentLog);
  Instance() = IdentServerState{};
}

void IdentReset() {
  auto& s = Instance();
  s.IdentSession = TcpSession{};
  s.IdentState = IdentStates::Listening;
  s.IdentPort = DefaultIdentPort;
  s.IdentUserName = DefaultIdentUserName;
  s.IdentOsName = DefaultIdentOsName;
  s.IdentLineBuffer.Count = 0;
}

void IdentStartup() {
  auto& s = Instance();
  IdentReset();
  // One read per section; an absent or empty value keeps the default.
  std::array<IniEntry, 2> names = {IniEntry{"UserName", ""}, IniEntry{"OS", ""}};
  ReadIniSection(IdentIniName, "IdentD", static_cast<std::int16_t>(names.size()), names);
  if (!names[0].Value.empty()) s.IdentUserName = CutString(names[0].Value);
  if (!names[1].Value.empty()) s.IdentOsName = CutString(names[1].Value);
  // The port has a section of its own: a Port key in IdentD has no effect.
  std::array<IniEntry, 1> port = {IniEntry{"Port", ""}};
  ReadIniSection(IdentIniName, "Port", 1, port);
  const std::string& portSetting = port[0].Value;
  // A value that is no port number from 1 to 65535 gives the default port.
  if (!portSetting.empty()) s.IdentPort = ParsePortNumber(portSetting).value_or(DefaultIdentPort);

  // Without a Port setting the listen is a trial: a failure is said below in one line, and the
  // layer's last result goes back to what it was, so that the session's status queries do not
  // report the failed open as their own error.
  const ResultCode resultBefore = Net().LastResult;
  Net().MuteReports = portSetting.empty();
  const ResultCode listened = Listen();
  Net().MuteReports = false;
  if (listened != 0 && portSetting.empty()) {
    Net().LastResult = resultBefore;
    // Port 113 needs root, or another telnet holds it: without a Port of the user's own, the
    // session goes on without the server instead of ending every ordinary user's first run.
    const std::string why = "IDENT server off: port " + PortText() +
                            " cannot be bound (root only, or in use); set Port in section [Port] of " +
                            std::string(IdentIniName) + " to run it";
    ConsoleLine(why);
    std::FILE* log = std::fopen(IdentLogName, "w");
    if (log == nullptr) FatalIoError(IdentLogName, errno);
    s.IdentLog = log;
    WriteLog(why);
    s.IdentLog = nullptr;
    if (std::fclose(log) != 0) FatalIoError(IdentLogName, errno);
    return;
  }
  if (listened != 0) {
    ConsoleLine("Error initializing NTCPDRV to listen on port " + PortText());
    if (s.portNeedsPrivilege && s.portNeedsPrivilege(s.IdentPort)) {
      ConsoleLine("Ports below 1024 need root rights: set a Port above 1023 in section [Port] of " +
                  std::string(IdentIniName) + ", for example Port=1113");
    }
    DelayMs(PauseBeforeExitMs);
    ExitProgram(IdentExitCode);
  }
  s.running = true;
  PushExitStep(IdentShutdown);

  s.IdentLog = std::fopen(IdentLogName, "w");
  if (s.IdentLog == nullptr) FatalIoError(IdentLogName, errno);
}

void IdentServe() {
  auto& s = Instance();
  if (!s.running) return;
  Tcp_Status(s.IdentSession, 0);
  bool endedAtOnce = false;
  switch (s.IdentState) {
    case IdentStates::Listening: endedAtOnce = StepListening(s); break;
    case IdentStates::AwaitingQuery: endedAtOnce = StepAwaitingQuery(s); break;
    case IdentStates::QueryComplete: endedAtOnce = StepQueryComplete(s); break;
    case IdentStates::ReplyPending: endedAtOnce = StepReplyPending(s); break;
    case IdentStates::Restart: endedAtOnce = StepRestart(s); break;
  }
  if (endedAtOnce) return;
  // The client has closed and nothing is left to send: drop it. Listening with nothing held:
  // back to waiting for a client.
  if (Tcp_State(s.IdentSession) == StateCloseWait && s.IdentSession.Buffer.Count == 0) {
    s.IdentState = IdentStates::Restart;
  }
  if (Tcp_State(s.IdentSession) == StateListen && s.IdentSession.Buffer.Count == 0) {
    s.IdentState = IdentStates::Listening;
  }
}

bool IdentNeedsStep() {
  const auto& s = Instance();
  if (!s.running) return false;
  switch (s.IdentState) {
    case IdentStates::QueryComplete:
    case IdentStates::ReplyPending:
    case IdentStates::Restart: return true;
    // A client accepted since the last step, not yet logged.
    case IdentStates::Listening: return s.IdentSession.State == StateEstablished;
    case IdentStates::AwaitingQuery: return false;
  }
  return false;
}

void IdentShutdown() {
  auto& s = Instance();
  if (!s.running) return;
  s.running = false;
  if (std::FILE* log = s.IdentLog; log != nullptr) {
    s.IdentLog = nullptr;
    if (std::fclose(log) != 0) FatalIoError(IdentLogName, errno);
  }
  ResultCode closed = Tcp_Close(s.IdentSession, CloseGraceful, CloseTimeout);
  if (closed != 0) ConsoleLine("Error with IDENTD closing IDENTDS! " + std::to_string(closed));
}

}  // namespace halyard
