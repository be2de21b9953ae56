// The window that follows the real terminal.
#include "app/telnet/window_size.h"

#include <algorithm>

#include "app/telnet/command_prompt.h"
#include "net/network.h"
#include "platform/terminal_backend.h"
#include "protocol/telnet.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"
#include "term/terminal_mode.h"

namespace halyard {
namespace {

void FollowRealTerminal() {
  int cols = 0, rows = 0;
  if (!RealTerminalSize(cols, rows)) return;
  const AutoWindow window = AutoWindowFor(cols, rows);
  ApplyAutoWindow(window);
  WindowSizeChanged(Net().MainSession, static_cast<std::uint16_t>(window.cols),
                    static_cast<std::uint16_t>(window.WindowRows()));
}

// The grid takes the new size; cells that come into view hold whatever a larger grid left
// there: blank them, and the old status row, which is now part of the window or gone. A wide
// character across the new right edge would keep only its left half: it becomes blanks.
void ResizeGrid(int cols, int screenRows) {
  ScreenState& s = Screen();
  const int oldCols = s.ScreenCols, oldRows = s.ScreenRows;
  if (s.WideCells && cols < oldCols)
    for (int row = 1; row <= std::min(oldRows, screenRows); ++row)
      if (ReadCellExtra(cols, row) & ExtraWideLeft)
        WriteCell(cols, row, Cell{' ', ReadCell(cols, row).attr});
  s.ScreenCols = static_cast<std::uint8_t>(cols);
  s.ScreenRows = static_cast<std::uint8_t>(screenRows);
  const Cell blank{' ', s.DisplayAttr};
  for (int row = 1; row <= screenRows; ++row)
    for (int col = 1; col <= cols; ++col)
      if (row >= oldRows || col > oldCols) WriteCell(col, row, blank);
}

// The fixed window on a grid of screenCols x screenRows, in the console and as the window the
// emulator's reset gives back (so that a reset never widens it over the status row).
void SetFixedWindow(int screenCols, int screenRows) {
  const int right = std::min(SessionCols, screenCols);
  const int bottom = FixedWindowRows(screenRows);
  ConsoleWindow(1, 1, right, bottom);
  Term().WindowCols = static_cast<std::uint8_t>(right);
  Term().WindowRows = static_cast<std::uint8_t>(bottom);
}

void FollowRealTerminalFixed() {
  int cols = 0, rows = 0;
  if (RealTerminalSize(cols, rows)) ApplyFixedWindow(cols, rows);
}

}  // namespace

int FixedWindowRows(int screenRows) { return std::min(SessionRows, screenRows - 1); }

void FixedScreenFor(int& cols, int& rows) {
  // Limited to what the grid holds, then the screen layer's own rule for sizes it cannot use.
  cols = std::min(cols, MaxScreenCols);
  rows = std::min(rows, MaxScreenRows);
  if (cols < 40) cols = SessionCols;
  if (rows < 8) rows = SessionScreenRows;
}

void ApplyFixedWindow(int cols, int rows) {
  FixedScreenFor(cols, rows);
  ScreenState& s = Screen();
  if (cols == s.ScreenCols && rows == s.ScreenRows) return;
  const CursorPos cursor = GetCursor();
  ResizeGrid(cols, rows);
  SetFixedWindow(cols, rows);
  SetCursor(std::min(cursor.col, static_cast<int>(s.WindowRight)), std::min(cursor.row, static_cast<int>(s.WindowBottom)));
  MarkScreenChanged();
  DrawBottomRow();
}

void StartFixedWindow() {
  const ScreenState& s = Screen();
  // The start-up lines were written across the whole grid: on a terminal wider than the window
  // their ends would stay beside it for the whole session, since nothing writes there.
  FillScreenRect(1, 1, s.ScreenCols, s.ScreenRows, Cell{' ', s.DisplayAttr});
  SetFixedWindow(s.ScreenCols, s.ScreenRows);
  SetResizeHandler(FollowRealTerminalFixed);
}

AutoWindow AutoWindowFor(int cols, int rows) {
  AutoWindow window;
  window.cols = std::clamp(cols, MinAutoCols, std::min(MaxAutoCols, MaxScreenCols));
  window.screenRows = std::clamp(rows, MinAutoRows, std::min(MaxAutoRows + 1, MaxScreenRows));
  return window;
}

void ApplyAutoWindow(const AutoWindow& window) {
  // The grid may already have the size (start-up takes the real terminal's): the window and the
  // region are set all the same.
  ScreenState& s = Screen();
  const CursorPos cursor = GetCursor();
  if (window.cols != s.ScreenCols || window.screenRows != s.ScreenRows)
    ResizeGrid(window.cols, window.screenRows);

  TermState& t = Term();
  const int bottom = t.FullScreen ? window.screenRows : window.WindowRows();
  ConsoleWindow(1, 1, window.cols, bottom);
  t.RegionLeft = t.RegionTop = 1;
  t.RegionRight = static_cast<std::uint8_t>(window.cols);
  t.RegionBottom = static_cast<std::uint8_t>(window.WindowRows());
  t.WindowCols = static_cast<std::uint8_t>(window.cols);
  t.WindowRows = static_cast<std::uint8_t>(window.WindowRows());
  SetCursor(std::min(cursor.col, window.cols), std::min(cursor.row, bottom));
  MarkScreenChanged();
  DrawBottomRow();
}

void StartAutoWindow() {
  int cols = 80, rows = 25;
  RealTerminalSize(cols, rows);
  const AutoWindow window = AutoWindowFor(cols, rows);
  ApplyAutoWindow(window);
  OfferWindowSize(static_cast<std::uint16_t>(window.cols),
                  static_cast<std::uint16_t>(window.WindowRows()));
  SetResizeHandler(FollowRealTerminal);
}

}  // namespace halyard
