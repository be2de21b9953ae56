// The terminal backend's pieces that run without a terminal: the final screen's text, the
// signal flags acted on through the exit steps, and the command interpreter's start.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix_stack.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "platform/terminal_backend.h"
#include "support/exit_chain.h"
#include "term/console.h"
#include "term/screen.h"

namespace halyard {
namespace {

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreenState();
    ResetConsoleState();
    ResetSignalState();
    ClearExitSteps();
  }
  void TearDown() override {
    ResetConsoleState();
    ResetSignalState();
    ClearExitSteps();
  }
  static void Put(int col, int row, std::string_view text, std::uint8_t attr) {
    for (char c : text) WriteCell(col++, row, Cell{static_cast<std::uint8_t>(c), attr});
  }
};

// Hidden text (foreground = background) stays hidden in the scroll-back copy; trailing blanks
// and blank rows at the end are dropped, inner blank rows kept.
TEST_F(BackendTest, ScreenTextShowsWhatTheScreenShowed) {
  Put(1, 1, "Hi", 0x07);
  Put(1, 2, "secret", 0x00);
  Put(1, 3, "\x01\xc4", 0x1F);
  Put(10, 4, "blue", 0x11);
  Put(1, 5, "grey", 0x08);  // dark grey on black shows
  EXPECT_EQ(ScreenText(true), "Hi\n\n\xe2\x98\xba\xe2\x94\x80\n\ngrey\n");
  EXPECT_EQ(ScreenText(false), "Hi\n\no-\n\ngrey\n");
}

// Unicode cells give their characters; the right half of a wide one gives nothing; without
// UTF-8 the nearest PC glyph (or "?") stands in.
TEST_F(BackendTest, ScreenTextOfUnicodeCells) {
  Screen().ExtraCells = true;
  WriteCellExtra(1, 1, Cell{'?', 0x07}, 0x00E9);                     // é
  WriteCellExtra(2, 1, Cell{'?', 0x07}, 0x4E2D | ExtraWideLeft);     // 中
  WriteCellExtra(3, 1, Cell{' ', 0x07}, ExtraWideRight);
  WriteCellExtra(4, 1, Cell{'x', 0x07}, ExtraUnderline);
  WriteCell(5, 1, Cell{'e', 0x07});
  AddCellMark(5, 1, 0x0301);  // combining acute: after its character, in UTF-8 only
  AddCellMark(5, 1, 0x0323);
  EXPECT_EQ(ScreenText(true), "\xc3\xa9\xe4\xb8\xadxe\xcc\x81\xcc\xa3\n");
  EXPECT_EQ(ScreenText(false).substr(1), "?xe\n");  // é has a PC glyph, 中 has none
}

TEST_F(BackendTest, ScreenTextOfBlankScreenIsEmpty) { EXPECT_EQ(ScreenText(true), ""); }

void StepToStderr() { std::fputs("exit step ran\n", stderr); }

TEST_F(BackendTest, SigtermEndsThroughTheExitSteps) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        PushExitStep(StepToStderr);
        std::raise(SIGTERM);
        ServiceSignals();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "exit step ran");
}

TEST_F(BackendTest, SighupEndsThroughTheExitSteps) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        PushExitStep(StepToStderr);
        std::raise(SIGHUP);
        ServiceSignals();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGHUP), "exit step ran");
}

// A second termination signal before the first was acted on ends the program at once.
TEST_F(BackendTest, SecondSigtermEndsAtOnce) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        std::raise(SIGTERM);
        std::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

void TapToStderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

TEST_F(BackendTest, BreakWithCheckingOnWritesCaretCAndEndsWith255) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        SetConsoleTap(TapToStderr);
        BreakChecking() = true;
        std::raise(SIGINT);
        ServiceSignals();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255), "\\^C");
}

TEST_F(BackendTest, BreakWithCheckingOffIsReadAsEtx) {
  InstallSignalHandlers();
  BreakChecking() = false;
  std::raise(SIGINT);
  ServiceSignals();
  ASSERT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 3);
  EXPECT_FALSE(ConsoleKeyPressed());
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// A signal that arrives after the session loop last looked and before its wait begins ends that
// wait at once (the wake pipe is readable until the signal is acted on), not when it times out.
TEST_F(BackendTest, SignalJustBeforeTheWaitEndsIt) {
  InstallSignalHandlers();
  ASSERT_GE(SignalWakeFd(), 0);
  BreakChecking() = false;
  PosixStack stack;
  stack.WatchInput(SignalWakeFd());
  struct Case {
    int signal;
    void (*actOn)();
  } cases[] = {
      {SIGWINCH, [] { ServiceSignals(); TakeResizeRequest(); }},
      {SIGINT, [] { ServiceSignals(); ResetConsoleState(); }},
      {SIGTERM, ResetSignalState},  // acting on it would end the test
      {SIGHUP, ResetSignalState},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Readable(SignalWakeFd())) << c.signal;
    std::raise(c.signal);
    EXPECT_TRUE(Readable(SignalWakeFd())) << c.signal;
    const auto start = std::chrono::steady_clock::now();
    stack.Poll(60000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.signal;
    c.actOn();
    EXPECT_FALSE(Readable(SignalWakeFd())) << c.signal;  // acted on: the next wait waits again
  }
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* shell = std::getenv("SHELL");
    saved_ = shell ? shell : "";
    hadShell_ = shell != nullptr;
  }
  void TearDown() override {
    if (hadShell_) setenv("SHELL", saved_.c_str(), 1);
    else unsetenv("SHELL");
  }
  std::string saved_;
  bool hadShell_ = false;
};

TEST_F(ShellTest, MissingInterpreterReportsFailure) {
  setenv("SHELL", "/nonexistent/interpreter", 1);
  EXPECT_FALSE(RunCommandInterpreter());
}

TEST_F(ShellTest, InterpreterRunsAndIsWaitedFor) {
  setenv("SHELL", "/bin/true", 1);
  EXPECT_TRUE(RunCommandInterpreter());
  setenv("SHELL", "/bin/false", 1);  // its exit code is its own business
  EXPECT_TRUE(RunCommandInterpreter());
}

}  // namespace
}  // namespace halyard
