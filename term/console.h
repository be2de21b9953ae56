// The console: a text window inside the screen grid with a teletype write, clearing, cursor
// addressing relative to the window and colour selection; plus the keyboard and break-checking
// entries, which the platform layer feeds through ConsoleInput. Owns the window and DisplayAttr
// (fields of ScreenState); never touches the real terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/console_out.h"
#include "term/screen.h"

namespace halyard {

// Screen coordinates. A window that is empty or leaves the screen is refused (false) and the old
// one stays; a valid one takes effect at once with the cursor at its top-left cell.
bool ConsoleWindow(int left, int top, int right, int bottom);
// The window's cells become blanks in DisplayAttr; the cursor goes to its top-left cell.
void ConsoleClear();
// Cursor to the window's right column become blanks in DisplayAttr; the cursor stays.
void ConsoleClearEol();
// Window coordinates. A position outside the window is ignored: the cursor stays.
inline void ConsoleGoto(int col, int row) {
  ScreenState& s = Screen();
  // col - 1 and row - 1 against the window's width and height less one; below 0 wraps high.
  if (static_cast<unsigned>(col - 1) > static_cast<unsigned>(s.WindowRight - s.WindowLeft) ||
      static_cast<unsigned>(row - 1) > static_cast<unsigned>(s.WindowBottom - s.WindowTop))
    return;
  s.CursorCol = static_cast<std::uint8_t>(s.WindowLeft + col - 1);
  s.CursorRow = static_cast<std::uint8_t>(s.WindowTop + row - 1);
}
// The cursor in window coordinates.
int ConsoleCursorX();
int ConsoleCursorY();

// Teletype write at the cursor, byte by byte: BEL rings the bell (BellsPending), BS moves left
// unless in the window's left column, CR to the left column, LF one row down or, in the
// window's bottom row, scrolls the window up; every other byte is stored in DisplayAttr and the
// cursor advances, wrapping to the next row (scrolling as for LF) past the right column.
void ConsoleWrite(std::uint8_t character);
void ConsoleWrite(std::string_view text);
// ConsoleWrite of text that holds none of the controls the teletype interprets (BEL, BS, LF,
// CR), in one go; such a byte would be stored as a glyph.
void ConsoleWriteGlyphs(std::string_view text);
// ConsoleWriteGlyphs of one glyph.
void ConsoleWriteGlyph(std::uint8_t glyph);
// ConsoleGoto, then ConsoleWriteGlyph when the cursor is then left of the window's right
// column (true); false when it is not (in that column, or the position was outside the window)
// and nothing was written.
bool ConsoleGotoGlyph(int col, int row, std::uint8_t glyph);
// Count teletype writes of the character, as many ConsoleWrite calls.
void ConsoleWriteRepeated(std::uint8_t character, std::size_t count);

// Bits 0-3 := colour, blink cleared; a colour above 15 sets bits 0-3 from its low four bits and
// sets blink instead.
void ConsoleTextColor(int colour);
// Bits 4-6 := the colour's low three bits.
void ConsoleTextBackground(int colour);
// DisplayAttr := the start-up attribute (ScreenState::NormalAttr).
void ConsoleNormalColor();
inline std::uint8_t& DisplayAttr() { return Screen().DisplayAttr; }

// Line-mode tap: while set, every byte ConsoleWrite handles is also passed on (in runs), so the
// platform can echo the text to standard output before the screen takes over. nullptr clears.
using ConsoleTap = void (*)(std::string_view text);
void SetConsoleTap(ConsoleTap tap);

// ---- keyboard and break checking (the platform implements the source) ----

// One decoded key: a character code, or code 0 and a PC scan code for an extended key.
struct ConsoleKey {
  std::uint8_t code = 0;
  std::uint8_t scanCode = 0;
};

class ConsoleInput {
 public:
  virtual ~ConsoleInput() = default;
  virtual bool KeyWaiting() = 0;   // never waits
  virtual ConsoleKey WaitKey() = 0;  // waits for a key
  virtual void DiscardKeys() = 0;  // drops every waiting key
};
// The key source in use; nullptr leaves a source with no keys (KeyWaiting false).
void SetConsoleInput(ConsoleInput* input);

// True when a key is waiting or the scan code of an extended key is pending; never waits.
bool ConsoleKeyPressed();
// Waits for a key; an extended key gives 0, and the next call its scan code.
std::uint8_t ConsoleReadKey();

// Break checking, on at start-up. The platform calls NoteBreak when Ctrl+Break (SIGINT) arrives;
// it only sets a flag (safe in a signal handler). At the next console read or write: while
// BreakChecking is on the waiting keys are discarded, "^C" and CR LF are written and the program
// ends with exit code 255 through its exit steps; while off the break is read as ETX (3).
bool& BreakChecking();
void NoteBreak();
// What a noted break does when checking is on; ExitProgram(255) unless replaced (tests).
using BreakAction = void (*)();
void SetBreakAction(BreakAction action);
// Fresh console state for tests: no tap, no input, checking on, no break noted, default action.
void ResetConsoleState();

// Lower layers' console lines (support/console_out.h) written through the teletype: Write is
// ConsoleWrite, NewLine is CR LF.
class ScreenConsoleSink : public ConsoleSink {
 public:
  void Write(std::string_view text) override { ConsoleWrite(text); }
  void NewLine() override { ConsoleWrite(std::string_view("\r\n")); }
};

}  // namespace halyard
