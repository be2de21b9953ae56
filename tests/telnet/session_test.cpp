// The session loop on the FakeStack: a scripted host makes one move per pass (at the pass's
// poll), keys come from a scripted key source; what is printed, sent, shown and dumped.
#include "app/telnet/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "app/telnet/command_prompt.h"
#include "app/telnet/keys.h"
#include "app/telnet/status_line.h"
#include "identd/identd.h"
#include "net/network.h"
#include "tests/testkit/recording_status_line.h"
#include "protocol/telnet.h"
#include "support/clock.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/printer.h"
#include "term/screen.h"
#include "tests/testkit/fake_stack.h"
#include "tests/testkit/temp_dir.h"

namespace halyard {
namespace {

const IpAddress kOwn = IpAddress::Of(192, 168, 1, 20);
const IpAddress kHost = IpAddress::Of(10, 0, 0, 9);

// Each poll makes the host's next move; when the moves run out the host closes, so no test can
// loop for ever.
class ScriptedHost : public FakeStack {
 public:
  std::deque<std::function<void(ScriptedHost&)>> moves;

  std::vector<std::uint32_t> waits;  // the longest wait each poll of the loop was allowed

  PollAnswer Poll(std::uint32_t waitMs) override {
    FakeStack::Poll(waitMs);
    waits.push_back(waitMs);
    if (!moves.empty()) {
      auto move = std::move(moves.front());
      moves.pop_front();
      move(*this);
    } else if (!tcp.empty()) {
      PeerClose(1);
    }
    return {};
  }
  int Count(std::string_view call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

class ScriptedKeys : public ConsoleInput {
 public:
  std::deque<ConsoleKey> keys;
  bool KeyWaiting() override { return !keys.empty(); }
  ConsoleKey WaitKey() override {
    ConsoleKey k = keys.front();
    keys.pop_front();
    return k;
  }
  void DiscardKeys() override { keys.clear(); }
};

// Console lines on standard error, where a death test looks for them.
class StderrConsole : public ConsoleSink {
 public:
  void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
  void NewLine() override { std::fputc('\n', stderr); }
};

ConsoleKey Plain(char c) { return {static_cast<std::uint8_t>(c), 0}; }
ConsoleKey Extended(std::uint8_t scan) { return {0, scan}; }

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearExitSteps();
    host.config.OwnAddress = kOwn;
    ResetNetwork(&host);
    Net().DriverConfig = host.config;
    Net().DriverReady = true;
    ResetConsoleState();
    SetConsoleInput(&keys);
    ResetScreenState();
    ResetTermState();
    TermInit();
    Term().SendToHost = ConnectionSend;
    ResetProtocol();
    Protocol().StatusMessage = statusPort.Hook();
    ResetIdentServer();
    SetClock(&clock);
    SetConsoleSink(&console);
    ResetTelnetProgram();
    ResetCommandPrompt();
    Term().LocalEcho = true;
  }
  void TearDown() override {
    SetConsoleSink(nullptr);
    SetClock(nullptr);
    ResetConsoleState();
    ClearExitSteps();
  }

  int Run(std::uint16_t port = 23) { return RunSession(kHost, port, trace); }
  void Move(std::function<void(ScriptedHost&)> move) { host.moves.push_back(std::move(move)); }
  void Key(ConsoleKey key) {
    Move([this, key](ScriptedHost&) { keys.keys.push_back(key); });
  }
  // Row 1 of the screen, trailing blanks dropped.
  static std::string Row1() {
    std::string text;
    for (int col = 1; col <= Screen().ScreenCols; ++col) text += static_cast<char>(ReadCell(col, 1).code);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  ScriptedHost host;
  ScriptedKeys keys;
  ManualClock clock;
  RecordingConsole console;
  RecordingStatusLine statusPort;
  TraceFile trace;
};

TEST_F(SessionTest, ForcedExitTranscript) {
  // A port above 32767 is printed unsigned; the bound port (40001) too.
  Key(Extended(45));
  EXPECT_EQ(Run(40000), -1);
  EXPECT_EQ(console.output,
            "Attempting to connect to 10.0.0.9:40000\n"
            "Connection Established from our 192.168.1.20:40001\n"
            "[FORCED EXIT]\n"
            "Session Closed\n");
  auto& c = host.Tcp(1);
  EXPECT_EQ(c.remotePort, 40000);
  EXPECT_EQ(c.openMode, 0);
  EXPECT_EQ(c.sent, "");  // Alt+X is not sent
  EXPECT_EQ(c.closes, (std::vector<std::pair<std::uint8_t, std::uint16_t>>{{0, 350}}));
}

// Keys already read (a paste) go out pass after pass without a wait; with nothing to do the loop
// waits until the status line's next redraw (the clock's next second, plus a margin), or until
// the keyboard's own deadline when that comes first.
TEST_F(SessionTest, WaitsOnlyUntilTheNextThingDue) {
  clock.nowMs = 250;  // 750 ms before the next second
  std::uint32_t keyboardLimit = UINT32_MAX;
  static std::uint32_t* limit = nullptr;
  limit = &keyboardLimit;
  SetInputWaitLimit([] { return *limit; });
  Move([this](ScriptedHost&) {
    for (char c : std::string("abc")) keys.keys.push_back(Plain(c));
  });
  Move([](ScriptedHost&) {});
  Move([](ScriptedHost&) {});
  Move([&keyboardLimit](ScriptedHost&) { keyboardLimit = 100; });  // a lone Esc is held
  Move([](ScriptedHost&) {});
  Run();
  SetInputWaitLimit(nullptr);
  EXPECT_EQ(host.Tcp(1).sent, "abc");
  ASSERT_GE(host.waits.size(), 5u);
  EXPECT_EQ(std::vector<std::uint32_t>(host.waits.begin(), host.waits.begin() + 5),
            (std::vector<std::uint32_t>{760, 0, 0, 760, 100}));
}

TEST_F(SessionTest, KeyBeforeEstablishedIsDroppedUnechoed) {
  host.openOutcomes.push_back({0, StateSynSent, 1});
  Key(Plain('a'));
  Move([this](ScriptedHost& h) {
    h.Tcp(1).state = StateEstablished;
    keys.keys.push_back(Plain('b'));
  });
  Run();
  EXPECT_EQ(host.Tcp(1).sent, "b");
  EXPECT_EQ(Row1(), "b");
}

// With LocalEcho a cursor key's sequence goes to the local emulator as well as to the host.
class CursorEchoTest : public SessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CursorEchoTest, UpKey) {
  bool echo = GetParam();
  Move([](ScriptedHost& h) { h.Arrive(1, "\x1b[5;10H"); });
  Move([](ScriptedHost&) {});  // the block is read on this pass
  Move([this, echo](ScriptedHost&) {
    Term().LocalEcho = echo;
    keys.keys.push_back(Extended(72));  // Up
  });
  Run();
  EXPECT_EQ(host.Tcp(1).sent, "\x1b[A");
  EXPECT_EQ(GetCursor(), (CursorPos{10, echo ? 4 : 5}));
}
INSTANTIATE_TEST_SUITE_P(Echo, CursorEchoTest, ::testing::Bool());

TEST_F(SessionTest, PeerCloseDrainsEveryBlockEachDumped) {
  const TempDir dir("telnet_session");
  std::string name = (dir.path() / "debug.tel").string();
  trace.Create(name);
  Move([](ScriptedHost& h) {
    h.Arrive(1, "one\r\n");
    h.Arrive(1, "two ");
    h.Arrive(1, "three");
    h.PeerClose(1);
  });
  Run();
  trace.Close();
  EXPECT_EQ(host.Count("TcpGet"), 3);  // one block a pass, until nothing is left
  EXPECT_EQ(Row1(), "one");
  EXPECT_NE(console.output.find("Session Closed\n"), std::string::npos);
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto dump = [](std::string_view b) {
    return TraceDumpText(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
  };
  EXPECT_EQ(text.str(), dump("one\r\n") + dump("two ") + dump("three"));
}

TEST_F(SessionTest, ReadsOnlyWhenBytesReadyAndNothingGoing) {
  bool readEarly = false;
  Move([](ScriptedHost&) {});  // idle pass: nothing ready, no get
  Move([](ScriptedHost& h) {
    h.Arrive(1, "x");
    h.Tcp(1).bytesGoing = 5;
  });
  Move([](ScriptedHost&) {});  // a pass that sees bytes ready and bytes going: no get
  Move([&readEarly](ScriptedHost& h) {
    readEarly = h.Count("TcpGet") > 0;
    h.Tcp(1).bytesGoing = 0;
  });
  Run();
  EXPECT_FALSE(readEarly);
  EXPECT_EQ(host.Count("TcpGet"), 1);
  EXPECT_EQ(Row1(), "x");
}

TEST_F(SessionTest, AnswerDuringABlockLeavesTheBlockIntact) {
  const std::string block = "\x1b[6nrest";
  bool blockIntact = true;
  host.onTcpPut = [&](std::uint16_t, FakeStack::Connection&) {
    const auto& b = Net().MainSession.Buffer;
    blockIntact = blockIntact && b.Count == block.size() &&
                  std::equal(block.begin(), block.end(), b.Bytes.begin());
  };
  Move([&](ScriptedHost& h) { h.Arrive(1, block); });
  Run();
  EXPECT_EQ(host.Tcp(1).sent, "\x1b[1;1R");  // the cursor position report
  EXPECT_TRUE(blockIntact);
  EXPECT_EQ(Row1(), "rest");
}

TEST_F(SessionTest, ConnectionNeverActiveSkipsTheLoop) {
  host.openOutcomes.push_back({0, StateEstablished, 0});
  keys.keys.push_back(Plain('k'));
  Run();
  EXPECT_EQ(host.polls, 2);  // around the close only
  EXPECT_EQ(host.Count("TcpGet"), 0);
  EXPECT_EQ(keys.keys.size(), 1u);  // no key was read
  EXPECT_EQ(console.output,
            "Attempting to connect to 10.0.0.9:23\n"
            "Connection Established from our 192.168.1.20:40001\n"
            "Session Closed\n");
}

using SessionDeathTest = SessionTest;

TEST_F(SessionDeathTest, FailedOpens) {
  // A close is visible as "closed" at exit: the open failures close, the time-out does not.
  struct { ResultCode result; int code; const char* expected; } cases[] = {
      {ErrNoHandles, 10, "No Handles on Open\n.*closed"},
      {ErrBadSession, 10, "Bad Session on Open\n.*closed"},
      {ErrTimeout, 1, "No Response from 10.0.0.9\n.*still open"},
  };
  for (const auto& c : cases) {
    host.openOutcomes.assign(1, {c.result, StateEstablished, 1});
    EXPECT_EXIT(
        {
          static StderrConsole err;
          SetConsoleSink(&err);
          PushExitStep([this] { std::fputs(host.Count("TcpClose") > 0 ? "closed" : "still open", stderr); });
          Run();
        },
        ::testing::ExitedWithCode(c.code), c.expected)
        << int{c.result};
  }
}

// Captured text is written out in the pass that received it, so a device that takes none ends
// the session there with the I/O error report instead of the loss going unseen until exit.
TEST_F(SessionDeathTest, FailedCaptureWriteEndsTheSession) {
  Term().PrinterFileName = "/dev/full";
  ASSERT_EQ(OpenPrinterFile(), 0);
  Move([](ScriptedHost& h) { h.Arrive(1, "\x1b[5i" "captured\r\n"); });
  Move([](ScriptedHost&) {});
  EXPECT_EXIT(
      {
        static StderrConsole err;
        SetConsoleSink(&err);
        Run();
      },
      ::testing::ExitedWithCode(ENOSPC), "I/O error 28: /dev/full");
  ClosePrinterFile();
}

// The Ctrl+] prompt in a running session: the keys typed, what the host receives and what the
// command changed locally. Every case but close ends with Alt+X.
struct PromptCase {
  const char* name;
  std::string typed;  // after the Ctrl+] that opens the prompt
  std::string sent;
  std::function<bool()> effect;
};

bool ShellRan = false;
bool FakeShell() {
  ShellRan = true;
  return true;
}

const PromptCase kPromptCases[] = {
    {"SendBrk", "send brk\r", "\xff\xf3", nullptr},
    {"SendIp", "send ip\r", "\xff\xf4", nullptr},
    {"SendAo", "send ao\r", "\xff\xf5", nullptr},
    {"SendAyt", "send ayt\r", "\xff\xf6", nullptr},
    {"SendEc", "send ec\r", "\xff\xf7", nullptr},
    {"SendEl", "send el\r", "\xff\xf8", nullptr},
    {"SendGa", "send ga\r", "\xff\xf9", nullptr},
    {"SendNop", "send nop\r", "\xff\xf1", nullptr},
    {"Ayt", "ayt\r", "\xff\xf6", nullptr},
    {"Binary", "binary\r", std::string("\xff\xfd\x00", 3), nullptr},
    {"CtrlBracketTwice", "\x1d", "\x1d", nullptr},
    {"EchoOff", "echo\r", "", [] { return !Term().LocalEcho; }},
    {"Printer", "printer\r", "", [] { return Term().PrinterController; }},
    {"Avatar", "avatar\r", "", [] { return (Term().EmuOptions & EmuAvatarCodes) == 0; }},
    {"Wrap", "wrap\r", "", [] { return (Term().EmuOptions & EmuResetNoWrap) == 0; }},
    {"Reset", "reset\r", "", [] { return GetCursor() == CursorPos{1, 1}; }},
    {"Shell", "shell\r", "", [] { return ShellRan; }},
    // Editing: the line is what was left after BS and Ctrl+U.
    {"BackspaceEdits", "ecx\bho\r", "", [] { return !Term().LocalEcho; }},
    {"CtrlUClears", "close\x15send nop\r", "\xff\xf1", nullptr},
    // Esc and an empty line return; the next key goes to the host again.
    {"EscReturns", "send brk\x1b" "a", "a", nullptr},
    {"EmptyLineReturns", "\ra", "a", nullptr},
    {"UnknownCommandSendsNothing", "bogus\ra", "a", nullptr},
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PromptSessionTest : public SessionTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptSessionTest, Command) {
  const PromptCase& c = GetParam();
  ShellRan = false;
  SetShellRunner(FakeShell);
  Move([](ScriptedHost& h) { h.Arrive(1, "\x1b[5;10Hx"); });
  Move([](ScriptedHost&) {});
  Move([this, &c](ScriptedHost&) {
    keys.keys.push_back(Plain(CommandKey));
    for (char k : c.typed) keys.keys.push_back(Plain(k));
    keys.keys.push_back(Extended(45));
  });
  for (std::size_t i = 0; i < c.typed.size() + 4; ++i) Move([](ScriptedHost&) {});
  Run();
  SetShellRunner(nullptr);
  EXPECT_EQ(host.Tcp(1).sent, c.sent);
  if (c.effect) {
    EXPECT_TRUE(c.effect());
  }
  EXPECT_FALSE(CommandPrompt().Open);
}
INSTANTIATE_TEST_SUITE_P(Prompt, PromptSessionTest, ::testing::ValuesIn(kPromptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, PromptCloseEndsAsAltXDoes) {
  Move([this](ScriptedHost&) {
    keys.keys.push_back(Plain(CommandKey));
    for (char k : std::string("close\r")) keys.keys.push_back(Plain(k));
  });
  for (int i = 0; i < 10; ++i) Move([](ScriptedHost&) {});
  Run();
  EXPECT_EQ(host.Tcp(1).sent, "");
  EXPECT_NE(console.output.find("[FORCED EXIT]\nSession Closed\n"), std::string::npos);
}

// While the prompt is open the host's data is still read and shown, and the status row holds
// the prompt until it closes.
TEST_F(SessionTest, PromptKeepsTheSessionRunning) {
  TelnetStatusLine().StatusText.assign(80, ' ');
  Move([this](ScriptedHost&) {
    keys.keys.push_back(Plain(CommandKey));
    keys.keys.push_back(Plain('e'));
  });
  Move([](ScriptedHost& h) { h.Arrive(1, "shown"); });
  Move([](ScriptedHost&) {});
  std::string rowWhileOpen;
  Move([&rowWhileOpen](ScriptedHost&) {
    for (int col = 1; col <= 12; ++col) rowWhileOpen += static_cast<char>(ReadCell(col, Screen().ScreenRows).code);
  });
  Move([this](ScriptedHost&) {
    keys.keys.push_back(Plain('\x1b'));
    keys.keys.push_back(Extended(45));
  });
  for (int i = 0; i < 4; ++i) Move([](ScriptedHost&) {});
  Run();
  EXPECT_EQ(Row1(), "shown");
  EXPECT_EQ(rowWhileOpen, "telnet> e_  ");
  EXPECT_NE(static_cast<char>(ReadCell(1, Screen().ScreenRows).code), 't');
  EXPECT_EQ(host.Tcp(1).sent, "");
}

}  // namespace
}  // namespace halyard
