// The window that follows the real terminal.
#include "app/telnet/window_size.h"

#include <algorithm>

#include "app/telnet/status_line.h"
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

}  // namespace

AutoWindow AutoWindowFor(int cols, int rows) {
  AutoWindow window;
  window.cols = std::clamp(cols, MinAutoCols, std::min(MaxAutoCols, MaxScreenCols));
  window.screenRows = std::clamp(rows, MinAutoRows, std::min(MaxAutoRows + 1, MaxScreenRows));
  return window;
}

void ApplyAutoWindow(const AutoWindow& window) {
  ScreenState& s = Screen();
  const int oldCols = s.ScreenCols, oldRows = s.ScreenRows;
  if (window.cols == oldCols && window.screenRows == oldRows) return;
  const CursorPos cursor = GetCursor();
  s.ScreenCols = static_cast<std::uint8_t>(window.cols);
  s.ScreenRows = static_cast<std::uint8_t>(window.screenRows);
  // Cells that come into view hold whatever a larger window left there: blank them, and the old
  // status row, which is now part of the window or gone.
  const Cell blank{' ', s.DisplayAttr};
  for (int row = 1; row <= window.screenRows; ++row)
    for (int col = 1; col <= window.cols; ++col)
      if (row >= oldRows || col > oldCols) WriteCell(col, row, blank);

  TermState& t = Term();
  const int bottom = t.FullScreen ? window.screenRows : window.WindowRows();
  ConsoleWindow(1, 1, window.cols, bottom);
  t.RegionLeft = t.RegionTop = 1;
  t.RegionRight = static_cast<std::uint8_t>(window.cols);
  t.RegionBottom = static_cast<std::uint8_t>(window.WindowRows());
  SetCursor(std::min(cursor.col, window.cols), std::min(cursor.row, bottom));
  MarkScreenChanged();
  DrawStatusRow();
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
