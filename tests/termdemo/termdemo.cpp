// A small program for looking at the terminal backend: a chart of the 256 PC glyphs and of the
// attribute colours, and an echo of every decoded key text. Alt+X quits, Alt+J runs the shell,
// Alt+B rings the bell, Alt+H hides or shows the cursor.
//   termdemo [--line] [--pid-file FILE]
// --line stays in line mode with break checking on and waits for one key (Ctrl+C ends it).
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/shell.h"
#include "platform/terminal_backend.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "support/text.h"
#include "term/console.h"
#include "term/screen.h"

namespace halyard {
namespace {

ScreenConsoleSink screenSink;

void WriteText(int col, int row, std::string_view text, std::uint8_t attr) {
  for (char c : text) WriteCell(col++, row, Cell{static_cast<std::uint8_t>(c), attr});
}

void DrawCharts() {
  const ScreenState& s = Screen();
  for (int col = 1; col <= s.ScreenCols; ++col) WriteCell(col, 1, Cell{' ', 0x1F});
  WriteText(2, 1, "Halyard terminal demo: code page 437 glyphs and attribute colours", 0x1F);
  // Glyph chart: row h holds codes h0..hF, written as cells so control codes show as glyphs.
  for (int high = 0; high < 16; ++high) {
    WriteText(1, 2 + high, HexByte(static_cast<std::uint8_t>(high * 16)), 0x0E);
    for (int low = 0; low < 16; ++low)
      WriteCell(4 + low, 2 + high, Cell{static_cast<std::uint8_t>(high * 16 + low), 0x07});
  }
  // Colour chart: background per row, foreground per column, each cell its attribute in hex.
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg) {
      const auto attr = static_cast<std::uint8_t>(bg << 4 | fg);
      WriteText(24 + fg * 3, 2 + bg, HexByte(attr) + " ", attr);
    }
  WriteText(24, 11, "BLINK", 0x8E);
  WriteText(30, 11, "black on black:", 0x07);
  WriteText(46, 11, "hidden", 0x00);
  WriteText(24, 13, "Alt+X quits  Alt+J shell  Alt+B bell  Alt+H cursor", 0x07);
  for (int col = 1; col <= s.ScreenCols; ++col) WriteCell(col, s.ScreenRows, Cell{' ', 0x70});
  WriteText(2, s.ScreenRows,
            "termdemo pid " + std::to_string(getpid()) + "  " + std::to_string(s.ScreenCols) + "x" +
                std::to_string(s.ScreenRows) + "  colours " +
                std::to_string(static_cast<int>(TerminalBackend().Colours)),
            0x70);
}

std::string KeyLabel(std::uint8_t code, int scanCode) {
  if (scanCode >= 0) return "<0;" + std::to_string(scanCode) + ">";
  return "<" + std::to_string(code) + ">";
}

int LineModeWait() {
  ConsoleLine("termdemo: waiting for a key in line mode");
  const std::uint8_t key = ConsoleReadKey();
  ConsoleLine("termdemo: key " + std::to_string(key));
  return 0;
}

int Run(int argc, char** argv) {
  bool lineOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--line") == 0) lineOnly = true;
    if (std::strcmp(argv[i], "--pid-file") == 0 && i + 1 < argc) {
      if (FILE* f = std::fopen(argv[++i], "w")) {
        std::fprintf(f, "%d\n", static_cast<int>(getpid()));
        std::fclose(f);
      }
    }
  }
  TerminalStartup();
  SetConsoleSink(&screenSink);
  DetectScreen();
  PushExitStep([] { ConsoleLine("termdemo: exit steps ran"); });
  ConsoleLine("termdemo: line mode");
  if (lineOnly) return LineModeWait();

  const ScreenState& s = Screen();
  if (!EnterScreenMode()) {
    ConsoleLine("termdemo: no terminal for screen mode");
    return 1;
  }
  BreakChecking() = false;
  ConsoleClear();
  DrawScreen();  // curses starts and tells the colour depth that the status row shows
  DrawCharts();
  ConsoleWindow(1, 19, 80, 23);
  ConsoleWrite("Keys: ");
  DrawScreen();
  for (;;) {
    pollfd p{KeyboardFd(), POLLIN, 0};
    poll(&p, 1, 20);
    bool any = false;
    while (ConsoleKeyPressed()) {
      any = true;
      const std::uint8_t code = ConsoleReadKey();
      int scanCode = -1;
      if (code == 0 && ConsoleKeyPressed()) scanCode = ConsoleReadKey();
      ConsoleWrite(KeyLabel(code, scanCode));
      if (scanCode == 45) {  // Alt+X
        ConsoleWrite("\r\ntermdemo: Alt+X, leaving\r\n");
        ExitProgram(0);
      }
      if (scanCode == 36) {  // Alt+J
        ConsoleWrite("\r\n[Shelling Out]\r\n");
        DrawScreen();
        if (!RunCommandInterpreter()) ConsoleWrite("Execution Failed\r\n");
        ConsoleWrite("[Shelling In]\r\n");
      }
      if (scanCode == 48) ConsoleWrite("\a");  // Alt+B
      if (scanCode == 35) Screen().Cursor.visible = !s.Cursor.visible;  // Alt+H
    }
    if (any) DrawScreen();
  }
}

}  // namespace
}  // namespace halyard

int main(int argc, char** argv) { halyard::ExitProgram(halyard::Run(argc, argv)); }
