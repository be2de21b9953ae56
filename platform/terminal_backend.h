// The real terminal behind the console: line mode (console text echoed to standard output)
// until the program asks for screen mode, then the screen grid mirrored with ncursesw, the
// keyboard read raw and decoded into PC key texts. Owns the terminal's modes and restores them
// on every way out. Nothing outside platform/ includes curses or termios.
#pragma once

#include <cstdint>
#include <string>

#include "platform/keys.h"

namespace halyard {

// How the attribute byte's colours reach the terminal.
enum class ColourDepth : std::uint8_t { None = 0, Eight = 1, Sixteen = 2 };

struct TerminalBackendState {
  bool Started = false;
  bool ScreenMode = false;   // curses owns the terminal
  bool Utf8 = false;         // the locale's character set is UTF-8
  bool KeysKeepUtf8 = false; // typed non-ASCII characters arrive as their UTF-8 bytes, not PC codes
  bool KeypadKeys = false;   // the keypad sends its application form and its keys have own codes
  int InputFd = 0;           // the keyboard
  int OutputFd = 1;          // the terminal written in screen mode
  ColourDepth Colours = ColourDepth::None;  // known from the first DrawScreen in screen mode
  std::uint64_t LastDrawMs = 0;
  bool InputEnded = false;   // the keyboard descriptor reached end of file
  // Why screen mode cannot start on this terminal (no cursor addressing, unknown type), as one
  // line for the user; empty when it can.
  std::string NoScreenReason;
};
TerminalBackendState& TerminalBackend();

// Start of the console, the program's first start-up step: reports the terminal's size for
// DetectScreen, puts the console in line mode, installs the key source and the signal handlers,
// and pushes the exit step that restores the terminal (pushed first, so it runs last and shows
// what the other exit steps wrote).
void TerminalStartup();

// Screen mode: raw keyboard, Ctrl+C read as ETX, the whole grid drawn by the next DrawScreen.
// False when standard output is no terminal or one that cannot place the cursor
// (NoScreenReason); the console then stays in line mode.
bool EnterScreenMode();
// Back to the terminal's own modes; with showFinalScreen the grid's text but for the bottom row
// (the status line) is printed so that it stays readable in the scroll-back, after the screen
// that KeepScreenForExit kept, if any.
void LeaveScreenMode(bool showFinalScreen);
// Keeps the screen's text as it is now, to be printed at exit before what the screen then shows:
// the program calls it just before its final clear, so the session's last screen stays readable.
void KeepScreenForExit();

// Around a program run on the terminal (the command interpreter): Suspend leaves screen mode and
// gives the terminal its own modes back, returning whether screen mode was on; Resume enters
// screen mode again and draws the whole grid.
bool SuspendScreenMode();
void ResumeScreenMode(bool wasScreenMode);

// Draws what changed in the grid since the last draw (the session loop calls it when no more
// received data is ready), the cursor and its shape, and rings a pending bell.
void DrawScreen();
// DrawScreen when at least a frame (1/60 s) has passed since the last one; for floods.
void DrawScreenIfDue();
inline constexpr std::uint64_t FrameMs = 16;

// Typed characters outside ASCII reach the program as their UTF-8 bytes (keep) or as PC codes;
// keeping needs a UTF-8 locale and is in effect when KeysKeepUtf8 is set afterwards.
void KeepTypedUtf8(bool keep);

// In screen mode the real terminal's keypad sends its application form (keypad_xmit), so that
// keypad keys arrive told apart from the main keys (scan::KeypadFirst ..); undone on leaving.
void ReportKeypadKeys(bool on);

// The real terminal's size in columns and rows; false when the output is no terminal or tells
// no size.
bool RealTerminalSize(int& cols, int& rows);

// Called once the real terminal has changed size (and on entering screen mode, as the size may
// have changed meanwhile), before the grid is drawn again; the grid may change size in it.
using ResizeHandler = void (*)();
void SetResizeHandler(ResizeHandler handler);

// Whether the keyboard reads Alt sent as 8-bit meta as Alt (KeyDecoder::SetEightBitMeta); off
// at start. Called after TerminalStartup.
void SetEightBitMetaKeys(bool on);

// The keyboard descriptor, for the network poll to wake on a key.
int KeyboardFd();
// How long a wait for input may last for the key decoder's sake: until it must end a sequence it
// holds (a lone Esc), UINT32_MAX when it holds none.
std::uint32_t KeyboardWaitLimitMs();
// A check the keyboard asks before it looks for typed bytes without waiting: true when a poll
// that watches the keyboard descriptor saw nothing to read and that answer still stands (the
// program passes the network poll's). None by default: the keyboard always asks the descriptor.
using KeyboardQuietCheck = bool (*)(int fd);
void SetKeyboardQuietCheck(KeyboardQuietCheck check);

// The grid's rows as plain text (trailing blanks and blank rows dropped), UTF-8 or ASCII.
std::string ScreenText(bool utf8);

}  // namespace halyard
