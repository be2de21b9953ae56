// Unchecked cell access for the screen layer's own files; every caller has checked the
// coordinates against the grid first. Not for use outside term/.
#pragma once

#include <csignal>

#include "term/console.h"
#include "term/screen.h"

namespace halyard {

// Console state the emulator's fast path looks at (defined in console.cpp).
extern ConsoleTap consoleTap;
extern volatile std::sig_atomic_t consoleBreakNoted;

namespace grid {

// True when a teletype write of a glyph has no side effect besides the cell and the cursor.
inline bool PlainTeletype() { return consoleTap == nullptr && consoleBreakNoted == 0; }


// ConsoleGoto: window coordinates; a position outside the window leaves the cursor.
inline void Goto(ScreenState& s, int col, int row) {
  if (col < 1 || row < 1 || col > s.WindowRight - s.WindowLeft + 1 ||
      row > s.WindowBottom - s.WindowTop + 1)
    return;
  s.CursorCol = static_cast<std::uint8_t>(s.WindowLeft + col - 1);
  s.CursorRow = static_cast<std::uint8_t>(s.WindowTop + row - 1);
}

inline bool InGrid(const ScreenState& s, int col, int row) {
  return static_cast<unsigned>(col - 1) < s.ScreenCols &&
         static_cast<unsigned>(row - 1) < s.ScreenRows;
}

inline Cell* RowCells(ScreenState& s, int row) { return s.Cells[s.RowSlot[row - 1]]; }

// Blanks columns left..right of a row (screen coordinates, already inside the grid).
inline void FillRow(ScreenState& s, int row, int left, int right, Cell cell) {
  Cell* cells = RowCells(s, row);
  for (int c = left - 1; c < right; ++c) cells[c] = cell;
  s.RowDirty[row - 1] = true;
}

// Moves the rows of the rectangle (screen coordinates, inside the grid) by n rows, up when
// n > 0 and down when n < 0, opening blank rows in the attribute; |n| >= height blanks it.
void ShiftRows(ScreenState& s, int left, int top, int right, int bottom, int n, Cell blank);

// n teletype writes of a character the teletype stores (not BEL, BS, LF or CR) without the tap
// or the break check: cells up to the window's right column, wrapping and scrolling as
// ConsoleWrite does.
void TeletypeRepeat(ScreenState& s, std::uint8_t character, unsigned n);

// Fills a rectangle in screen coordinates, already clipped to the grid.
void FillScreenRect(ScreenState& s, int left, int top, int right, int bottom, Cell cell);

}  // namespace grid
}  // namespace halyard
