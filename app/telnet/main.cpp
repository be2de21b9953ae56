// The telnet program: starts the subsystems in their fixed order, reads the command line,
// resolves the host, prepares the files and the screen, runs the session and shuts down.
#include <cerrno>
#include <cstdio>
#include <string>

#include "app/telnet/keys.h"
#include "app/telnet/session.h"
#include "app/telnet/status_line.h"
#include "app/telnet/trace_dump.h"
#include "dns/address.h"
#include "dns/lookup.h"
#include "dns/resolver.h"
#include "identd/identd.h"
#include "net/line_reader.h"
#include "net/network.h"
#include "platform/posix_stack.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "platform/terminal_backend.h"
#include "protocol/status_port.h"
#include "protocol/telnet.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "support/session_flags.h"
#include "support/text.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"

namespace halyard {
namespace {

// The protocol's status-line messages go to the program's status line.
class SessionStatusLine : public StatusLinePort {
 public:
  void UpdateStatusLine(std::string_view message) override { halyard::UpdateStatusLine(message); }
};

// The port text as a number: optional blanks, an optional sign, decimal digits, reduced to 16
// bits; text that does not convert in full gives 0.
std::uint16_t PortFromText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = (value * 10 + static_cast<std::uint32_t>(text[i] - '0')) & 0xFFFFu;
  }
  return static_cast<std::uint16_t>(negative ? (0x10000u - value) & 0xFFFFu : value);
}

// While a driver call waits: act on signals, show the wait indicator, keep the screen current.
void WaitHookRedraw() {
  ServiceSignals();
  StatusWaitRedraw();
  DrawScreenIfDue();
}

void Refresh() {
  ServiceSignals();
  DrawScreen();
}

bool RunShell() {
  DrawScreen();
  return RunCommandInterpreter();
}

void OpenPrinterFile() {
  auto& term = Term();
  term.PrinterFile = std::fopen(term.PrinterFileName.c_str(), "ab");  // append, else create
  if (term.PrinterFile == nullptr) FatalIoError(term.PrinterFileName, errno);
}

void ClosePrinterFile() {
  auto& term = Term();
  if (term.PrinterFile == nullptr) return;
  std::FILE* file = term.PrinterFile;
  term.PrinterFile = nullptr;
  if (std::fclose(file) != 0) FatalIoError(term.PrinterFileName, errno);
}

int Main(int argc, char** argv) {
  static ScreenConsoleSink screenConsole;
  static PosixStack stack;
  static SessionStatusLine statusPort;
  static TraceFile trace;
  std::string firstArgument = argc > 1 ? argv[1] : "";

  // Start of the subsystems. The terminal comes first so that its restore step runs last.
  TerminalStartup();  // console in line mode, screen size, break trap
  SetConsoleSink(&screenConsole);
  BreakChecking() = true;
  NetworkStartup(stack, firstArgument, /*showWait=*/true);
  // A break while a lookup waits is acted on at once, not at the next console line.
  Net().WaitHook = [waitMark = Net().WaitHook] {
    ServiceSignals();
    waitMark();
  };
  stack.WatchInput(KeyboardFd());
  ResolverStartup();
  ResetLineReader();
  TermInit();
  LoadTelnetSettings();
  SetStatusLinePort(&statusPort);
  SetShellRunner(RunShell);
  SetScreenRefresh(Refresh);
  IdentStartup();

  // Main body.
  ConsoleLine();
  ConsoleLine("Halyard TELNET client with VT102/ANSI and Avatar terminal emulation");
  ConsoleLine("Written by the Halyard developers as free software");
  ConsoleLine("Reports and ideas welcome at the project's home");
  ConsoleLine("   With IDENTD server");
  ConsoleLine();
  Term().SendToHost = ConnectionSend;

  IpAddress address = NullAddress;
  std::string hostText = argc > 1 ? CutString(argv[1]) : "";
  std::string portText = argc > 2 ? CutString(argv[2]) : "";
  if (argc < 3) {
    ConsoleLine("telnet address port");
    ExitProgram(3);
  }
  std::uint16_t port = PortFromText(portText);
  address = ParseDottedQuad(hostText);
  if (address == NullAddress) {
    ConsoleLine("Resolving " + hostText);
    Net().Verbose = false;
    std::string name = hostText;
    std::uint16_t found = ResolveHost(name, address, 0);
    Net().Verbose = true;
    if (found == 0) ConsoleLine("DNS lookup failure");
  }
  if (address == NullAddress) {
    ConsoleLine();
    ConsoleLine("Invalid Address was specified: \"" + hostText + "\"");
    ExitProgram(2);
  }
  Net().WaitHook = WaitHookRedraw;
  TelnetStatusLine().StatusText.assign(80, ' ');
  trace.Create("debug.tel");

  ConsoleNormalColor();
  ConsoleWindow(1, 1, 80, 24);
  EnterScreenMode();
  ConsoleClear();
  UpdateStatusLine("STARTING-UP");
  OpenPrinterFile();
  Protocol().TelnetState = Data;
  LocalEcho() = true;
  DrawScreen();

  RunSession(address, port, trace);

  ClosePrinterFile();
  trace.Close();
  ConsoleClear();
  UpdateStatusLine("Exiting Rolvek");
  DrawScreen();
  ExitProgram(0);
}

}  // namespace
}  // namespace halyard

int main(int argc, char** argv) { return halyard::Main(argc, argv); }
