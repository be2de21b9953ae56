// The console over the screen grid: window, teletype write, clearing, colours, and the key and
// break-checking entries fed by the platform's ConsoleInput. The line-mode tap sees every byte
// the teletype writes.
#include "term/console.h"

#include <csignal>

#include "support/exit_chain.h"
#include "term/grid_access.h"

namespace halyard {

ConsoleTap consoleTap = nullptr;
volatile std::sig_atomic_t consoleBreakNoted = 0;

namespace {

ConsoleTap& tap = consoleTap;
volatile std::sig_atomic_t& breakNoted = consoleBreakNoted;

class NoInput : public ConsoleInput {
 public:
  bool KeyWaiting() override { return false; }
  // Nothing can ever arrive, so a read gives CR rather than waiting forever.
  ConsoleKey WaitKey() override { return ConsoleKey{'\r', 0}; }
  void DiscardKeys() override {}
};

NoInput noInput;
ConsoleInput* input = &noInput;
bool breakChecking = true;
int pendingScanCode = -1;  // second half of an extended key, -1 when none

void ExitOnBreak() { ExitProgram(255); }
BreakAction breakAction = ExitOnBreak;

// One row down, or the window scrolls up one row when the cursor is on or below its bottom row.
void TeletypeLineFeed(ScreenState& s) {
  if (s.CursorRow < s.WindowBottom) {
    ++s.CursorRow;
    return;
  }
  grid::ShiftRows(s, s.WindowLeft, s.WindowTop, s.WindowRight, s.WindowBottom, 1,
                  Cell{' ', s.DisplayAttr});
}

void Teletype(ScreenState& s, std::uint8_t c) {
  switch (c) {
    case 7:  // BEL
      ++s.BellsPending;
      return;
    case 8:  // BS: nothing is erased
      if (s.CursorCol > s.WindowLeft) --s.CursorCol;
      return;
    case 10:  // LF
      TeletypeLineFeed(s);
      return;
    case 13:  // CR
      s.CursorCol = s.WindowLeft;
      return;
    default:
      break;
  }
  grid::RowCells(s, s.CursorRow)[s.CursorCol - 1] = Cell{c, s.DisplayAttr};
  s.RowDirty[s.CursorRow - 1] = true;
  // The cursor may stand right of the window (a tab on a wide screen); it wraps all the same.
  if (++s.CursorCol > s.WindowRight) {
    s.CursorCol = s.WindowLeft;
    TeletypeLineFeed(s);
  }
}

// A noted break while checking is on: discard the keys, show ^C and end the program.
void ActOnBreak() {
  breakNoted = 0;
  input->DiscardKeys();
  pendingScanCode = -1;
  ScreenState& s = TheScreen;
  for (std::uint8_t c : {'^', 'C', '\r', '\n'}) {
    if (tap) tap(std::string_view(reinterpret_cast<const char*>(&c), 1));
    Teletype(s, c);
  }
  breakAction();
}

}  // namespace

void grid::TeletypeRepeat(ScreenState& s, std::uint8_t character, unsigned n) {
  const Cell cell{character, s.DisplayAttr};
  while (n != 0) {
    // Up to the right column in one go; a cursor right of the window writes one cell and wraps.
    const unsigned col = s.CursorCol;
    const unsigned room = col < s.WindowRight ? s.WindowRight - col + 1 : 1;
    const unsigned k = n < room ? n : room;
    Cell* cells = RowCells(s, s.CursorRow) + (col - 1);
    for (unsigned i = 0; i < k; ++i) cells[i] = cell;
    s.RowDirty[s.CursorRow - 1] = true;
    n -= k;
    if (k == room) {
      s.CursorCol = s.WindowLeft;
      TeletypeLineFeed(s);
    } else {
      s.CursorCol = static_cast<std::uint8_t>(col + k);
    }
  }
}

bool ConsoleWindow(int left, int top, int right, int bottom) {
  ScreenState& s = TheScreen;
  if (left < 1 || top < 1 || left > right || top > bottom || right > s.ScreenCols ||
      bottom > s.ScreenRows)
    return false;
  s.WindowLeft = static_cast<std::uint8_t>(left);
  s.WindowTop = static_cast<std::uint8_t>(top);
  s.WindowRight = static_cast<std::uint8_t>(right);
  s.WindowBottom = static_cast<std::uint8_t>(bottom);
  s.CursorCol = s.WindowLeft;
  s.CursorRow = s.WindowTop;
  return true;
}

void ConsoleClear() {
  ScreenState& s = TheScreen;
  grid::FillScreenRect(s, s.WindowLeft, s.WindowTop, s.WindowRight, s.WindowBottom,
                       Cell{' ', s.DisplayAttr});
  s.CursorCol = s.WindowLeft;
  s.CursorRow = s.WindowTop;
}

void ConsoleClearEol() {
  ScreenState& s = TheScreen;
  if (s.CursorCol <= s.WindowRight)
    grid::FillRow(s, s.CursorRow, s.CursorCol, s.WindowRight, Cell{' ', s.DisplayAttr});
}

void ConsoleGoto(int col, int row) { grid::Goto(TheScreen, col, row); }

int ConsoleCursorX() { return TheScreen.CursorCol - TheScreen.WindowLeft + 1; }
int ConsoleCursorY() { return TheScreen.CursorRow - TheScreen.WindowTop + 1; }

void ConsoleWrite(std::uint8_t character) {
  if (breakNoted && breakChecking) ActOnBreak();
  if (tap) tap(std::string_view(reinterpret_cast<const char*>(&character), 1));
  Teletype(TheScreen, character);
}

void ConsoleWrite(std::string_view text) {
  if (breakNoted && breakChecking) ActOnBreak();
  if (tap && !text.empty()) tap(text);
  ScreenState& s = TheScreen;
  for (char c : text) Teletype(s, static_cast<std::uint8_t>(c));
}

void ConsoleTextColor(int colour) {
  std::uint8_t& attr = TheScreen.DisplayAttr;
  const int value = colour & 0xFF;
  if (value > 15)
    attr = static_cast<std::uint8_t>((attr & AttrBackgroundMask) | (value & 0x0F) | AttrBlink);
  else
    attr = static_cast<std::uint8_t>((attr & AttrBackgroundMask) | value);
}

void ConsoleTextBackground(int colour) {
  std::uint8_t& attr = TheScreen.DisplayAttr;
  attr = static_cast<std::uint8_t>((attr & ~AttrBackgroundMask) | ((colour & 7) << 4));
}

void ConsoleNormalColor() { TheScreen.DisplayAttr = TheScreen.NormalAttr; }

void SetConsoleTap(ConsoleTap newTap) { tap = newTap; }

void SetConsoleInput(ConsoleInput* newInput) { input = newInput ? newInput : &noInput; }

bool ConsoleKeyPressed() {
  if (breakNoted) {
    if (breakChecking) ActOnBreak();
    return true;  // read as ETX
  }
  return pendingScanCode >= 0 || input->KeyWaiting();
}

std::uint8_t ConsoleReadKey() {
  if (breakNoted) {
    if (breakChecking) ActOnBreak();
    breakNoted = 0;
    return 3;  // ETX
  }
  if (pendingScanCode >= 0) {
    const auto scan = static_cast<std::uint8_t>(pendingScanCode);
    pendingScanCode = -1;
    return scan;
  }
  const ConsoleKey key = input->WaitKey();
  if (key.code == 0) pendingScanCode = key.scanCode;
  return key.code;
}

bool& BreakChecking() { return breakChecking; }

void NoteBreak() { breakNoted = 1; }

void SetBreakAction(BreakAction action) { breakAction = action ? action : ExitOnBreak; }

void ResetConsoleState() {
  input = &noInput;
  tap = nullptr;
  breakChecking = true;
  breakNoted = 0;
  pendingScanCode = -1;
  breakAction = ExitOnBreak;
}

}  // namespace halyard
