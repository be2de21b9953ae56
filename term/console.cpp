// The console over the screen grid: window, teletype write, clearing, colours, and the key and
// break-checking entries fed by the platform's ConsoleInput. The line-mode tap sees every byte
// the teletype writes.
#include "term/console.h"

#include <csignal>

#include "support/exit_chain.h"
#include "term/byte_runs.h"

namespace halyard {
namespace {

class NoInput : public ConsoleInput {
 public:
  bool KeyWaiting() override { return false; }
  // Nothing can ever arrive, so a read gives CR rather than waiting forever.
  ConsoleKey WaitKey() override { return ConsoleKey{'\r', 0}; }
  void DiscardKeys() override {}
};

NoInput noInput;

void ExitOnBreak() { ExitProgram(255); }

// The console's own state besides the window and DisplayAttr (which live in ScreenState).
struct ConsoleState {
  ConsoleTap Tap = nullptr;
  ConsoleInput* Input = &noInput;
  bool BreakChecking = true;
  volatile std::sig_atomic_t BreakNoted = 0;  // set by NoteBreak, also from a signal handler
  int PendingScanCode = -1;                   // second half of an extended key, -1 when none
  BreakAction OnBreak = ExitOnBreak;
};

ConsoleState console;

constexpr std::uint8_t Bel = 7, Bs = 8, Lf = 10, Cr = 13;
// Every byte above this one is stored by the teletype (the controls it interprets lie below).
constexpr std::uint8_t LastTeletypeControl = Cr;

// One row down, or the window scrolls up one row when the cursor is on or below its bottom row.
void TeletypeLineFeed(ScreenState& s) {
  if (s.CursorRow < s.WindowBottom) {
    ++s.CursorRow;
    return;
  }
  ScrollUp(1, 1, MaxScreenCols, MaxScreenRows, 1);  // the whole window
}

// n stored cells at the cursor, the cursor advancing and wrapping past the window's right
// column as n single writes would; store(col, row, k, done) puts k cells at col, row, the cells
// done to done + k - 1 of the n.
template <typename Store>
void TeletypeCells(ScreenState& s, std::size_t n, Store store) {
  std::size_t done = 0;
  while (done != n) {
    // Up to the right column in one go; a cursor right of the window writes one cell and wraps.
    const unsigned col = s.CursorCol;
    const std::size_t room = col < s.WindowRight ? s.WindowRight - col + 1 : 1;
    const std::size_t k = n - done < room ? n - done : room;
    store(static_cast<int>(col), static_cast<int>(s.CursorRow), k, done);
    done += k;
    if (k == room) {
      s.CursorCol = s.WindowLeft;
      TeletypeLineFeed(s);
    } else {
      s.CursorCol = static_cast<std::uint8_t>(col + k);
    }
  }
}

void Teletype(ScreenState& s, std::uint8_t c) {
  switch (c) {
    case Bel:
      ++s.BellsPending;
      return;
    case Bs:  // nothing is erased
      if (s.CursorCol > s.WindowLeft) --s.CursorCol;
      return;
    case Lf:
      TeletypeLineFeed(s);
      return;
    case Cr:
      s.CursorCol = s.WindowLeft;
      return;
    default:
      break;
  }
  WriteCell(s.CursorCol, s.CursorRow, Cell{c, s.DisplayAttr});
  // The cursor may stand right of the window (a tab on a wide screen); it wraps all the same.
  if (++s.CursorCol > s.WindowRight) {
    s.CursorCol = s.WindowLeft;
    TeletypeLineFeed(s);
  }
}

// The text byte by byte, runs of stored bytes in one go.
void TeletypeText(ScreenState& s, const std::uint8_t* p, std::size_t n) {
  while (n != 0) {
    const std::size_t run = RunAbove(p, n, n, LastTeletypeControl);
    if (run == 0) {
      Teletype(s, *p++);
      --n;
      continue;
    }
    const std::uint8_t attr = s.DisplayAttr;
    TeletypeCells(s, run, [p, attr](int col, int row, std::size_t k, std::size_t done) {
      StoreCells(col, row, p + done, k, attr);
      StoreExtras(col, row, k, Screen().DisplayExtra);
    });
    p += run;
    n -= run;
  }
}

// A noted break while checking is on: discard the keys, show ^C and end the program.
void ActOnBreak() {
  console.BreakNoted = 0;
  console.Input->DiscardKeys();
  console.PendingScanCode = -1;
  ScreenState& s = Screen();
  for (std::uint8_t c : {'^', 'C', '\r', '\n'}) {
    if (console.Tap) console.Tap(std::string_view(reinterpret_cast<const char*>(&c), 1));
    Teletype(s, c);
  }
  console.OnBreak();
}

// What every write does first.
void CheckBreak() {
  if (console.BreakNoted && console.BreakChecking) [[unlikely]] ActOnBreak();
}

}  // namespace

bool ConsoleWindow(int left, int top, int right, int bottom) {
  ScreenState& s = Screen();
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
  ScreenState& s = Screen();
  FillScreenRect(s.WindowLeft, s.WindowTop, s.WindowRight, s.WindowBottom,
                 Cell{' ', s.DisplayAttr});
  s.CursorCol = s.WindowLeft;
  s.CursorRow = s.WindowTop;
}

void ConsoleClearEol() {
  const ScreenState& s = Screen();
  if (s.CursorCol <= s.WindowRight)
    FillCells(s.CursorCol, s.CursorRow, static_cast<std::size_t>(s.WindowRight - s.CursorCol + 1),
              Cell{' ', s.DisplayAttr});
}

int ConsoleCursorX() { return Screen().CursorCol - Screen().WindowLeft + 1; }
int ConsoleCursorY() { return Screen().CursorRow - Screen().WindowTop + 1; }

namespace {

// ConsoleWrite of one byte with a noted break or a tap.
[[gnu::noinline]] void ByteTheLongWay(std::uint8_t character) {
  CheckBreak();
  if (console.Tap) console.Tap(std::string_view(reinterpret_cast<const char*>(&character), 1));
  Teletype(Screen(), character);
}

}  // namespace

void ConsoleWrite(std::uint8_t character) {
  if (console.BreakNoted || console.Tap) [[unlikely]] {
    ByteTheLongWay(character);
    return;
  }
  Teletype(Screen(), character);
}

void ConsoleWrite(std::string_view text) {
  CheckBreak();
  if (console.Tap && !text.empty()) console.Tap(text);
  TeletypeText(Screen(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

namespace {

// ConsoleWriteGlyphs with a noted break or a tap, or past the window's right column, wrapping
// as single writes do.
[[gnu::noinline]] void GlyphsTheLongWay(const std::uint8_t* codes, std::size_t n) {
  CheckBreak();
  if (console.Tap && n != 0) console.Tap(std::string_view(reinterpret_cast<const char*>(codes), n));
  ScreenState& s = Screen();
  const std::uint8_t attr = s.DisplayAttr;
  TeletypeCells(s, n, [codes, attr](int col, int row, std::size_t k, std::size_t done) {
    StoreCells(col, row, codes + done, k, attr);
  });
}

}  // namespace

void ConsoleWriteGlyphs(std::string_view text) {
  ScreenState& s = Screen();
  const auto* codes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  const unsigned col = s.CursorCol;
  if (console.BreakNoted || console.Tap || col + n > s.WindowRight) [[unlikely]] {
    GlyphsTheLongWay(codes, n);
    return;
  }
  s.CursorCol = static_cast<std::uint8_t>(col + n);  // no wrap: the common case in one store
  StoreCells(static_cast<int>(col), s.CursorRow, codes, n, s.DisplayAttr);
}

namespace {

// ConsoleWriteGlyph with a noted break or a tap, or in the window's right column (it wraps).
[[gnu::noinline]] void GlyphTheLongWay(std::uint8_t glyph) {
  if (console.Tap) {
    ConsoleWrite(glyph);  // taps it
    return;
  }
  CheckBreak();
  Teletype(Screen(), glyph);
}

}  // namespace

void ConsoleWriteGlyph(std::uint8_t glyph) {
  ScreenState& s = Screen();
  const unsigned col = s.CursorCol;
  if (console.BreakNoted || console.Tap || col >= s.WindowRight) [[unlikely]] {
    GlyphTheLongWay(glyph);
    return;
  }
  s.CursorCol = static_cast<std::uint8_t>(col + 1);
  StoreGlyph(static_cast<int>(col), s.CursorRow, glyph, s.DisplayAttr);
}

bool ConsoleGotoGlyph(int col, int row, std::uint8_t glyph) {
  ScreenState& s = Screen();
  // col - 1 against the window's width less one (so the right column too), below 0 wrapping high.
  if (static_cast<unsigned>(col - 1) >= static_cast<unsigned>(s.WindowRight - s.WindowLeft) ||
      static_cast<unsigned>(row - 1) > static_cast<unsigned>(s.WindowBottom - s.WindowTop)) {
    ConsoleGoto(col, row);  // the right column, or outside the window
    return false;
  }
  const unsigned at = s.WindowLeft + static_cast<unsigned>(col - 1);
  const unsigned line = s.WindowTop + static_cast<unsigned>(row - 1);
  s.CursorRow = static_cast<std::uint8_t>(line);
  if (console.BreakNoted || console.Tap) [[unlikely]] {
    s.CursorCol = static_cast<std::uint8_t>(at);
    GlyphTheLongWay(glyph);
    return true;
  }
  s.CursorCol = static_cast<std::uint8_t>(at + 1);
  StoreGlyph(static_cast<int>(at), static_cast<int>(line), glyph, s.DisplayAttr);
  return true;
}

void ConsoleWriteRepeated(std::uint8_t character, std::size_t count) {
  if (count == 0) return;
  if (character <= LastTeletypeControl || console.Tap) {
    for (std::size_t i = 0; i < count; ++i) ConsoleWrite(character);
    return;
  }
  CheckBreak();
  ScreenState& s = Screen();
  const Cell cell{character, s.DisplayAttr};
  TeletypeCells(s, count,
                [cell](int col, int row, std::size_t k, std::size_t) { FillCells(col, row, k, cell); });
}

void ConsoleTextColor(int colour) {
  std::uint8_t& attr = Screen().DisplayAttr;
  const int value = colour & 0xFF;
  if (value > 15)
    attr = static_cast<std::uint8_t>((attr & AttrBackgroundMask) | (value & 0x0F) | AttrBlink);
  else
    attr = static_cast<std::uint8_t>((attr & AttrBackgroundMask) | value);
}

void ConsoleTextBackground(int colour) {
  std::uint8_t& attr = Screen().DisplayAttr;
  attr = static_cast<std::uint8_t>((attr & ~AttrBackgroundMask) | ((colour & 7) << 4));
}

void ConsoleNormalColor() { Screen().DisplayAttr = Screen().NormalAttr; }

void SetConsoleTap(ConsoleTap newTap) { console.Tap = newTap; }

void SetConsoleInput(ConsoleInput* newInput) { console.Input = newInput ? newInput : &noInput; }

bool ConsoleKeyPressed() {
  if (console.BreakNoted) {
    if (console.BreakChecking) ActOnBreak();
    return true;  // read as ETX
  }
  return console.PendingScanCode >= 0 || console.Input->KeyWaiting();
}

std::uint8_t ConsoleReadKey() {
  if (console.BreakNoted) {
    if (console.BreakChecking) ActOnBreak();
    console.BreakNoted = 0;
    return 3;  // ETX
  }
  if (console.PendingScanCode >= 0) {
    const auto scan = static_cast<std::uint8_t>(console.PendingScanCode);
    console.PendingScanCode = -1;
    return scan;
  }
  const ConsoleKey key = console.Input->WaitKey();
  if (key.code == 0) console.PendingScanCode = key.scanCode;
  return key.code;
}

bool& BreakChecking() { return console.BreakChecking; }

void NoteBreak() { console.BreakNoted = 1; }

void SetBreakAction(BreakAction action) { console.OnBreak = action ? action : ExitOnBreak; }

void ResetConsoleState() { console = ConsoleState(); }

}  // namespace halyard
