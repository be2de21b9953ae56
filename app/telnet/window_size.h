// The session window when it follows the real terminal (Size=auto): the grid takes the real
// terminal's size, the emulator's window and region all its rows but the status line, and the
// host is told the window's size through the TELNET window-size option.
#pragma once

namespace halyard {

// The window the grid gives for a real terminal of cols x rows: at most MaxAutoCols columns and
// MaxScreenRows rows, at least MinAutoCols x MinAutoRows (a smaller terminal shows a part).
struct AutoWindow {
  int cols = 80;
  int screenRows = 25;  // with the status line
  int WindowRows() const { return screenRows - 1; }
};
AutoWindow AutoWindowFor(int cols, int rows);
inline constexpr int MinAutoCols = 20;
inline constexpr int MinAutoRows = 4;

// Resizes the grid to the window (newly shown cells blank, the old status row cleared), resets
// the console window and the emulator's region to it, keeps the cursor inside and draws the
// status line on its new row.
void ApplyAutoWindow(const AutoWindow& window);

// The fixed window (the default): the grid follows the real terminal's size, limited to what it
// holds (FixedScreenFor: at most 132 x 66; fewer than 40 columns give 80, fewer than 8 rows 25,
// as the screen layer's detection does), so the status line is on the terminal's bottom row,
// while the console window stays 80 x 24, clipped to a smaller grid: on a terminal of fewer
// than 25 rows it ends above the status line (FixedWindowRows), so that its scrolls never carry
// the status line up and the host's bottom row is never hidden under it. ApplyFixedWindow resizes to a terminal of cols x rows
// (new cells blank, the old status row cleared, the cursor kept inside, the status line drawn
// on its new row); StartFixedWindow blanks the grid, sets the window at start-up and follows
// every resize.
void FixedScreenFor(int& cols, int& rows);
int FixedWindowRows(int screenRows);
void ApplyFixedWindow(int cols, int rows);
void StartFixedWindow();

// At start-up with Size=auto: the window from the real terminal, the window-size option offered,
// and the window following every later resize (which is then told to the host).
void StartAutoWindow();

}  // namespace halyard
