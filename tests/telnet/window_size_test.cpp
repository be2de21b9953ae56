#include "app/telnet/window_size.h"

#include <gtest/gtest.h>

#include "app/telnet/command_prompt.h"
#include "app/telnet/status_line.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"
#include "term/terminal_mode.h"

namespace halyard {
namespace {

TEST(AutoWindow, SizesForRealTerminals) {
  struct { int cols, rows, wantCols, wantScreenRows; } cases[] = {
      {100, 30, 100, 30}, {300, 300, 255, 255}, {256, 40, 255, 40}, {5, 2, MinAutoCols, MinAutoRows},
  };
  for (const auto& c : cases) {
    const AutoWindow w = AutoWindowFor(c.cols, c.rows);
    EXPECT_EQ(w.cols, c.wantCols) << c.cols;
    EXPECT_EQ(w.screenRows, c.wantScreenRows) << c.rows;
  }
}

// Shrinking and growing again shows blanks where the larger window's text was, not that text.
TEST(AutoWindow, ResizeBlanksUncoveredCellsAndFollowsRegion) {
  ResetScreenState();
  ResetTermState();
  TermInit();
  ApplyAutoWindow(AutoWindowFor(120, 40));
  TermWriteText("\x1b[39;120H" "Z");
  EXPECT_EQ(ReadCell(120, 39).code, 'Z');
  EXPECT_EQ(Term().RegionBottom, 39);
  EXPECT_EQ(Term().RegionRight, 120);

  ApplyAutoWindow(AutoWindowFor(90, 20));
  EXPECT_EQ(Screen().ScreenCols, 90);
  EXPECT_EQ(Term().RegionBottom, 19);
  const CursorPos cursor = GetCursor();
  EXPECT_LE(cursor.col, 90);
  EXPECT_LE(cursor.row, 19);

  ApplyAutoWindow(AutoWindowFor(120, 40));
  EXPECT_EQ(ReadCell(120, 39).code, ' ');
  EXPECT_EQ(Screen().WindowBottom, 39);
}

// A wide character across the new right edge leaves no half behind: the left half in the last
// column becomes a blank; one that still fits stays whole.
TEST(AutoWindow, ShrinkAcrossWideCharacterBlanksIt) {
  ResetScreenState();
  ResetTermState();
  ResetTerminalMode();
  TermMode().HostCharset = Charset::Utf8;
  TermInit();
  ApplyAutoWindow(AutoWindowFor(100, 30));
  TermWriteText("\x1b[3;89H\xe4\xb8\xad\x1b[4;90H\xe4\xb8\xad");  // columns 89-90 and 90-91
  ASSERT_TRUE(ReadCellExtra(90, 4) & ExtraWideLeft);

  ApplyAutoWindow(AutoWindowFor(90, 30));
  EXPECT_TRUE(ReadCellExtra(89, 3) & ExtraWideLeft);
  EXPECT_TRUE(ReadCellExtra(90, 3) & ExtraWideRight);
  EXPECT_EQ(ReadCellExtra(90, 4) & (ExtraWideLeft | ExtraWideRight), 0u);
  EXPECT_EQ(ReadCell(90, 4).code, ' ');

  ApplyAutoWindow(AutoWindowFor(100, 30));  // growing again shows no right half at 91
  EXPECT_EQ(ReadCellExtra(91, 4) & (ExtraWideLeft | ExtraWideRight), 0u);
  EXPECT_EQ(ReadCell(91, 4).code, ' ');
}

// Start-up gave the grid the terminal's size already, with the window over all of it: the
// window and the region still leave the status row out.
TEST(AutoWindow, GridOfTheRightSizeStillGetsWindowAndRegion) {
  ResetScreenState();
  ResetTermState();
  SetTerminalSize(100, 30);
  DetectScreen();
  TermInit();
  ApplyAutoWindow(AutoWindowFor(100, 30));
  EXPECT_EQ(Screen().WindowRight, 100);
  EXPECT_EQ(Screen().WindowBottom, 29);
  EXPECT_EQ(Term().RegionRight, 100);
  EXPECT_EQ(Term().RegionBottom, 29);
}

// The PC console's reset (FF) gives back the window that follows the terminal, not 80 x 24.
TEST(AutoWindow, ResetKeepsTheFollowedWindow) {
  ResetScreenState();
  ResetTermState();
  TermInit();
  ApplyAutoWindow(AutoWindowFor(120, 40));
  TermWriteText("\f");
  EXPECT_EQ(Screen().WindowRight, 120);
  EXPECT_EQ(Screen().WindowBottom, 39);
}

// A terminal narrower than the status line: the line is cut, nothing written outside the grid.
TEST(AutoWindow, NarrowTerminalCutsStatusLine) {
  ResetScreenState();
  ResetTermState();
  TermInit();
  TelnetStatusLine().StatusText.assign(80, 'S');
  ApplyAutoWindow(AutoWindowFor(60, 20));
  EXPECT_EQ(ReadCell(60, 20).code, 'S');
  EXPECT_EQ(Screen().OutOfGridAccesses, 0u);
  ResetStatusLine();
}

// The status row spans a window that follows a wider terminal: the line's 80 columns, then the
// bar's colours (black on light grey) to the right column; the fixed window keeps 80 columns.
TEST(AutoWindow, StatusRowSpansTheWindow) {
  struct { bool follows; int cols, wantWidth; } cases[] = {
      {true, 200, 200}, {true, 80, 80}, {false, 200, 80},
  };
  for (const auto& c : cases) {
    ResetScreenState();
    ResetTermState();
    TermInit();
    TelnetStatusLine().StatusText.assign(80, 'S');
    if (c.follows) ApplyAutoWindow(AutoWindowFor(c.cols, 30));
    else ApplyFixedWindow(c.cols, 30);
    const int row = Screen().ScreenRows;
    EXPECT_EQ(ReadCell(80, row).code, 'S') << c.cols;
    EXPECT_EQ(ReadCell(c.wantWidth, row).attr, 0x70) << c.cols;
    if (c.wantWidth < c.cols) EXPECT_EQ(ReadCell(c.wantWidth + 1, row).attr, DisplayAttr()) << c.cols;
    if (c.wantWidth > 80) EXPECT_EQ(ReadCell(81, row), (Cell{' ', 0x70})) << c.cols;
    ResetStatusLine();
  }
}

// The Ctrl+] prompt in a narrow window: its end, with the caret, stays visible in the grid.
TEST(AutoWindow, NarrowTerminalShowsThePromptsEnd) {
  ResetScreenState();
  ResetTermState();
  TermInit();
  ResetCommandPrompt();
  TelnetStatusLine().StatusText.assign(80, 'S');
  ApplyAutoWindow(AutoWindowFor(20, 10));
  std::string key(1, CommandKey);
  PromptKey(key);
  for (char c : std::string("send nop and more")) {
    key = std::string(1, c);
    PromptKey(key);
  }
  std::string row;
  for (int col = 1; col <= 20; ++col) row += static_cast<char>(ReadCell(col, 10).code);
  EXPECT_EQ(row, "> send nop and more_");
  EXPECT_EQ(Screen().OutOfGridAccesses, 0u);
  key = "\x1b";
  PromptKey(key);
  EXPECT_EQ(ReadCell(20, 10).code, 'S');
  ResetCommandPrompt();
  ResetStatusLine();
}

// A resize while the prompt is open draws the prompt, with what is typed, on the new bottom row
// at once (not at the next key), for the fixed window and the one that follows the terminal.
TEST(WindowResize, OpenPromptMovesToTheNewBottomRow) {
  struct Case {
    const char* name;
    void (*resize)(int cols, int rows);
  } cases[] = {
      {"fixed", [](int cols, int rows) { ApplyFixedWindow(cols, rows); }},
      {"auto", [](int cols, int rows) { ApplyAutoWindow(AutoWindowFor(cols, rows)); }},
  };
  for (const Case& c : cases) {
    ResetScreenState();
    ResetTermState();
    TermInit();
    ResetCommandPrompt();
    TelnetStatusLine().StatusText.assign(80, 'S');
    c.resize(80, 25);
    for (char typed : std::string("\x1d" "abc")) {
      std::string key(1, typed);
      PromptKey(key);
    }
    c.resize(100, 30);
    std::string row;
    for (int col = 1; col <= 12; ++col) row += static_cast<char>(ReadCell(col, 30).code);
    EXPECT_EQ(row, "telnet> abc_") << c.name;
    EXPECT_EQ(ReadCell(1, 25).code, ' ') << c.name;  // the old bottom row no longer shows it
    std::string key = "\x1b";
    PromptKey(key);
    EXPECT_EQ(ReadCell(1, 30).code, 'S') << c.name;
  }
  ResetCommandPrompt();
  ResetStatusLine();
}

// On a terminal of fewer than 25 rows the fixed window ends above the status line: text that
// scrolls the window carries no copy of the status line up, and the host's last line (a shell's
// prompt) shows above it instead of under it.
TEST(WindowResize, FixedWindowOnShortTerminalsEndsAboveTheStatusLine) {
  struct Case {
    int cols, rows;
  } cases[] = {{80, 24}, {40, 12}, {80, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    ResetScreenState();
    ResetTermState();
    SetTerminalSize(c.cols, c.rows);
    DetectScreen();
    TermInit();
    ResetCommandPrompt();
    TelnetStatusLine().StatusText.assign(80, 'S');
    StartFixedWindow();
    DrawStatusRow();
    // Also after the emulator's reset (Alt+C, a host's reset), which gives the window back.
    for (const bool reset : {false, true}) {
      SCOPED_TRACE(reset ? "after a reset" : "from the start");
      if (reset) {
        TermReset();
        DrawStatusRow();
      }
      for (int i = 1; i <= 40; ++i) TermWriteText("line " + std::to_string(i) + "\r\n");
      TermWriteText("prompt$ ");
      ASSERT_EQ(Screen().ScreenRows, c.rows);
      EXPECT_EQ(Screen().WindowBottom, std::min(24, c.rows - 1));
      for (int row = 1; row < c.rows; ++row) EXPECT_NE(ReadCell(1, row).code, 'S') << "row " << row;
      EXPECT_EQ(ReadCell(1, c.rows).code, 'S');
      EXPECT_EQ(ReadCell(1, Screen().WindowBottom).code, 'p');
    }
    ResetStatusLine();
  }
  SetTerminalSize(0, 0);
}

// Start-up lines written across a grid wider than the window leave nothing beside it once the
// session's window is set.
TEST(WindowResize, FixedWindowStartLeavesNoStartUpTextBesideIt) {
  ResetScreenState();
  ResetConsoleState();
  ResetTermState();
  SetTerminalSize(132, 50);
  DetectScreen();
  TermInit();
  ConsoleWrite(std::string(117, 'x') + "\r\n");
  ASSERT_EQ(ReadCell(117, 1).code, 'x');
  StartFixedWindow();
  EXPECT_EQ(ReadCell(81, 1).code, ' ');
  EXPECT_EQ(ReadCell(117, 1).code, ' ');
  SetTerminalSize(0, 0);
}

}  // namespace
}  // namespace halyard
