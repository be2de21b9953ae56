// The status line on the bottom screen row: mode letters, connection and interpreter state,
// the network counters, the last message and the activity indicator. Redrawn at most once a
// clock second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halyard {

// What the line shows, gathered from the subsystems that own it.
struct StatusInputs {
  bool AutoWrap = false, AppCursorKeys = false, LocalEcho = false, PrinterController = false;
  bool AutoPrint = false, AutoRepeat = false, NewLineMode = false, PrintFullScreen = false;
  bool PrintFormFeed = false, InsertMode = false;
  std::uint8_t State = 0;  // of MainSession, after a fresh status query
  int TelnetState = 0;
  std::uint16_t PollValueA = 0, PollValueB = 0, BytesGoing = 0;
  std::string SubnegText;  // the last subnegotiation's bytes
};

// LastRedrawSecond before the first redraw: no seconds value (0 to 59), so a start in second 0
// of a minute is drawn too.
inline constexpr std::uint16_t NoRedrawYet = 0xFFFF;

struct StatusLineState {
  std::string StatusText;          // "" until start-up sets 80 blanks
  std::uint16_t SpinnerPhase = 0;
  std::uint16_t LastRedrawSecond = NoRedrawYet;
  bool WaitIndicatorMode = false;
  int MessageEnd = 0;              // last column of the message shown last, 0 when none
  bool Covered = false;            // the command prompt holds the row: compose, do not draw
};

StatusLineState& TelnetStatusLine();
void ResetStatusLine();

// Composes StatusText for this second; false (nothing changed) when the clock's seconds value
// equals the last redraw's.
bool ComposeStatusLine(StatusLineState& line, int clockSeconds, std::string_view message,
                       const StatusInputs& inputs, bool scrollLockOn);

// Reads the clock and the subsystems, composes and draws the line on row ScreenRows in black on
// light grey without moving the cursor.
void UpdateStatusLine(std::string_view message);
// Draws the line composed last on row ScreenRows again (after the screen changed size).
void DrawStatusRow();
// The columns the status row takes: the session window's width (80, or the real terminal's
// when the window follows it), cut to the grid. The line's fields keep their 80 columns; a
// wider row is filled with the line's colours.
int StatusRowWidth();
// The network layer's WaitHook during the session: the line with the wait indicator.
void StatusWaitRedraw();

}  // namespace halyard
