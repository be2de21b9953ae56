// The telnet program: starts the subsystems in their fixed order, reads the command line,
// resolves the host, prepares the files and the screen, runs the session and shuts down.
#include <string>

#include "app/telnet/command_line.h"
#include "app/telnet/command_prompt.h"
#include "app/telnet/keys.h"
#include "app/telnet/local_settings.h"
#include "app/telnet/session.h"
#include "app/telnet/status_line.h"
#include "app/telnet/trace_dump.h"
#include "app/telnet/window_size.h"
#include "dns/lookup.h"
#include "dns/resolver.h"
#include "identd/identd.h"
#include "net/line_reader.h"
#include "net/network.h"
#include "platform/posix_stack.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "platform/terminal_backend.h"
#include "protocol/telnet.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "support/ip_address.h"
#include "support/text.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/printer.h"
#include "term/screen.h"
#include "term/terminal_mode.h"

namespace halyard {
namespace {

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

int Main(int argc, char** argv) {
  static ScreenConsoleSink screenConsole;
  static PosixStack stack;
  static TraceFile trace;
  std::string firstArgument = argc > 1 ? argv[1] : "";

  // Start of the subsystems. The terminal comes first: it is the console, reports the screen
  // size and holds the break trap (SIGINT while BreakChecking is on ends the program with 255,
  // so a break during the network start is handled as the trap would). Its exit step, which
  // also undoes the trap, is thereby the last to run, after IdentShutdown and the network
  // layer's step, so the terminal gets its own modes back only once those have written their
  // lines ("Exiting"). The emulator leaves the screen as it is at exit and needs no step.
  TerminalStartup();
  SetConsoleSink(&screenConsole);
  BreakChecking() = true;
  NetworkStartup(stack, firstArgument, /*showWait=*/true);
  // A break while a lookup waits is acted on at once, not at the next console line.
  Net().WaitHook = [waitMark = Net().WaitHook] {
    ServiceSignals();
    waitMark();
  };
  WatchNetworkInput(KeyboardFd());
  WatchNetworkInput(SignalWakeFd());  // a signal just before the loop's wait ends the wait
  SetKeyboardQuietCheck(NetworkInputQuiet);  // the poll's answer saves the keyboard a look
  ResolverStartup();
  ResetLineReader();
  DetectScreen();
  TermInit();
  LoadTelnetSettings();
  // The host's ECHO option switches local echo: off while the host echoes, on when it will not.
  Protocol().HostEchoReport = [](bool hostEchoes) { Term().LocalEcho = !hostEchoes; };
  // Its status-line messages go to the program's status line.
  Protocol().StatusMessage = [](std::string_view message) { UpdateStatusLine(message); };
  const LocalSettings local = LoadLocalSettings("HALYARD.INI");
  SetEightBitMetaKeys(local.EightBitMeta);
  Term().PrinterFileName = local.PrinterFile;
  for (const std::string& problem : LoadTerminalMode("HALYARD.INI", TerminalBackend().Utf8))
    ConsoleLine(problem);
  TermSetModes();
  // The VT102's keypad has sequences of its own (DECKPAM): its keys must arrive told apart.
  if (TermMode().EmulationMode == Emulation::Vt102) ReportKeypadKeys(true);
  // UTF-8 text needs all eight bits of every byte: a host that transmits only seven (TELNET's
  // default, RFC 854) strips them, so the binary option is offered for our direction too.
  if (TermMode().HostCharset == Charset::Utf8) {
    Protocol().WillOptions.set(OptBinary);
    KeepTypedUtf8(true);  // characters the PC glyphs lack are typed too
  }
  SetShellRunner(RunShell);
  SetScreenRefresh(Refresh);
  SetInputWaitLimit(KeyboardWaitLimitMs);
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
  const std::optional<std::uint16_t> portArgument = PortArgument(portText);
  if (!portArgument) {
    ConsoleLine("No tcp service \"" + portText + "\" in " + ServicesFilePath());
    ConsoleLine("telnet address port");
    ExitProgram(3);
  }
  const std::uint16_t port = *portArgument;
  address = ResolveHostText(hostText, "DNS lookup failure");
  Net().Verbose = true;
  if (address == NullAddress) ExitProgram(2);
  Net().WaitHook = WaitHookRedraw;
  TelnetStatusLine().StatusText.assign(80, ' ');
  if (local.Trace) trace.Create("debug.tel");
  CommandPromptState& prompt = CommandPrompt();
  prompt.HostText = hostText;
  prompt.Port = port;
  prompt.SettingsText = "Term=" + Protocol().TermTypeText + " Speed=" + Protocol().TermSpeedText + " " +
                        TerminalModeText(TermMode()) + " " + LocalSettingsText(local);

  ConsoleNormalColor();
  if (TermMode().Sizing == WindowSizing::Auto) StartAutoWindow();
  else StartFixedWindow();
  // The grid is cleared before screen mode starts, so that its first draw shows the session's
  // first screen.
  ConsoleClear();
  UpdateStatusLine("STARTING-UP");
  if (!EnterScreenMode() && !TerminalBackend().NoScreenReason.empty()) ConsoleLine(TerminalBackend().NoScreenReason);
  // A capture file that can be neither opened nor created is reported here, before the
  // session's first line, rather than left pending until that line is written.
  if (int error = OpenPrinterFile(); error != 0) FatalIoError(Term().PrinterFileName, error);
  Protocol().TelnetState = TelnetStates::Data;
  Term().LocalEcho = true;

  // The screen is first drawn once the connection is under way: after the open, or by the wait
  // hook while the open waits for the host.
  // RunSession always returns -1: a clean close gets no confirmation line of its own, the
  // session's "Session Closed" says it.
  RunSession(address, port, trace);

  // The session has reported every failed capture write of its passes; the close reports the rest.
  if (int error = ClosePrinterFile(); error != 0) FatalIoError(Term().PrinterFileName, error);
  trace.Close();
  KeepScreenForExit();
  ConsoleClear();
  UpdateStatusLine("Exiting Rolvek");
  DrawScreen();
  ExitProgram(0);
}

}  // namespace
}  // namespace halyard

int main(int argc, char** argv) { return halyard::Main(argc, argv); }
