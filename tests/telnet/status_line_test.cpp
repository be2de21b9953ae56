#include "app/telnet/status_line.h"

#include <gtest/gtest.h>

#include "net/network.h"
#include "protocol/telnet.h"
#include "support/clock.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"
#include "tests/testkit/clock_scope.h"
#include "tests/testkit/fake_stack.h"

namespace halyard {
namespace {

StatusInputs Defaults() {
  StatusInputs in;
  in.AutoWrap = true;
  in.LocalEcho = true;
  in.PrintFullScreen = true;
  in.PrintFormFeed = true;
  in.State = 4;
  in.BytesGoing = 0x12;
  return in;
}

TEST(StatusLine, ColumnsOfAFreshLine) {
  StatusLineState line;
  line.StatusText.assign(80, ' ');
  ASSERT_TRUE(ComposeStatusLine(line, 1, "", Defaults(), false));
  EXPECT_EQ(line.StatusText,
            "WaEcpr lf 04   ScrFF ins 0  "  // columns 1-28; TelnetState 0
            "      0000 0000      0012     "  // 29-58
            "                     \\");        // 59-80
}

TEST(StatusLine, OncePerSecondAndSpinner) {
  StatusLineState line;
  line.StatusText.assign(80, ' ');
  StatusInputs in = Defaults();
  // A start in second 0 of a minute is drawn, message and all.
  StatusLineState atZero = line;
  ASSERT_TRUE(ComposeStatusLine(atZero, 0, "STARTING-UP", in, false));
  EXPECT_EQ(atZero.StatusText.substr(28, 14), "|\"STARTING-UP\"");
  std::string seen;
  int seconds[] = {1, 1, 2, 3, 4, 5, 5, 6};
  for (int s : seconds) {
    if (ComposeStatusLine(line, s, "", in, false)) seen += line.StatusText[79];
  }
  EXPECT_EQ(seen, "\\-/|\\-");
  line.WaitIndicatorMode = true;
  ComposeStatusLine(line, 7, "", in, false);
  EXPECT_EQ(line.StatusText[79], 'O');  // phase 3 of the wait look
  // Exactly a minute later the seconds value is the same: nothing is drawn.
  EXPECT_FALSE(ComposeStatusLine(line, 7, "late", in, false));
}

TEST(StatusLine, MessagesStayReadable) {
  StatusLineState line;
  line.StatusText.assign(80, ' ');
  StatusInputs in = Defaults();
  ComposeStatusLine(line, 1, "*TERMTYPESENT*", in, false);
  EXPECT_EQ(line.StatusText.substr(28, 17), "|\"*TERMTYPESENT*\"");
  EXPECT_EQ(line.StatusText.substr(49, 4), "0012");  // counters beyond the message still show
  ComposeStatusLine(line, 2, "", in, false);
  EXPECT_EQ(line.StatusText.substr(28, 17), "|\"*TERMTYPESENT*\"");
  ComposeStatusLine(line, 3, "OK", in, false);  // a shorter one leaves the older tail
  // the tail of the older message stays, the counters show again beyond the new one
  EXPECT_EQ(line.StatusText.substr(28, 17), "|\"OK\"R0000E0000*\"");
  std::string longest(49, 'm');
  ComposeStatusLine(line, 4, longest, in, false);
  EXPECT_EQ(line.StatusText.substr(29), "\"" + longest + "\"");
  ComposeStatusLine(line, 5, std::string(50, 'x'), in, false);  // too long: not shown
  EXPECT_EQ(line.StatusText.substr(30, 49), longest.substr(0, 48) + "m");
  EXPECT_EQ(line.StatusText[79], '\\');  // the indicator comes back on the next redraw
}

// A message that ends inside a counter's field leaves no digit of that counter beside it.
TEST(StatusLine, NoCounterDigitGluedToTheMessage) {
  StatusLineState line;
  line.StatusText.assign(80, ' ');
  StatusInputs in = Defaults();
  in.PollValueA = 0x1234;
  in.PollValueB = 0xABCD;
  ComposeStatusLine(line, 1, "", in, false);
  ComposeStatusLine(line, 2, "STARTING-UP", in, false);  // quote in column 42, inside 40-43
  EXPECT_EQ(line.StatusText.substr(28, 26), "|\"STARTING-UP\"       0012 ");  // not ...\"D
}

TEST(StatusLine, TelnetStateAndScrollLock) {
  struct { int state; const char* cols; } cases[] = {{5, "5  "}, {42, "42 "}, {251, "251"}};
  for (const auto& c : cases) {
    StatusLineState line;
    line.StatusText.assign(80, ' ');
    StatusInputs in = Defaults();
    in.TelnetState = c.state;
    ComposeStatusLine(line, 1, "", in, false);
    EXPECT_EQ(line.StatusText.substr(25, 3), c.cols);
  }
  StatusLineState line;
  line.StatusText.assign(80, ' ');
  StatusInputs in = Defaults();
  in.SubnegText = "abc";
  ComposeStatusLine(line, 1, "ignored", in, true);
  EXPECT_EQ(line.StatusText.substr(28, 6), "|\"abc\"");
  in.SubnegText.clear();
  ComposeStatusLine(line, 2, "also ignored", in, true);
  EXPECT_EQ(line.StatusText.substr(28, 6), "|\"abc\"");
}

// The drawn line: the wait look while a driver call waits, on row ScreenRows in black on light
// grey, the console's attribute and cursor left alone.
TEST(StatusLine, WaitIndicatorDrawn) {
  FakeStack host;
  ResetNetwork(&host);
  ResetScreenState();
  ResetTermState();
  TermInit();
  ResetProtocol();
  ResetStatusLine();
  TelnetStatusLine().StatusText.assign(80, ' ');
  ManualClock clock;
  const ClockScope useClock(clock);
  DisplayAttr() = 0x1E;
  CursorPos cursor = GetCursor();
  std::string seen;
  for (int second = 1; second <= 5; ++second) {
    clock.nowMs = 1000u * static_cast<unsigned>(second);
    if (second < 5) {
      StatusWaitRedraw();
    } else {
      UpdateStatusLine("");
    }
    EXPECT_FALSE(TelnetStatusLine().WaitIndicatorMode);
    seen += static_cast<char>(ReadCell(80, Screen().ScreenRows).code);
  }
  EXPECT_EQ(seen, ".oO*\\");
  EXPECT_EQ(ReadCell(1, Screen().ScreenRows).attr, 0x70);
  EXPECT_EQ(DisplayAttr(), 0x1E);
  EXPECT_EQ(GetCursor(), cursor);
}

}  // namespace
}  // namespace halyard
