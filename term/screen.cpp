// The screen layer over the in-memory grid: detection, scrolling, cell access, fills.
// Rows are stored through a slot map so that scrolling whole rows costs a rotation of slots.
// Coordinates that lie outside the grid are counted and ignored, never used as an index.
#include "term/screen.h"

#include <algorithm>
#include <cstring>

#include "term/grid_access.h"

namespace halyard {

ScreenState TheScreen;

namespace {

// What the backend reported about the real terminal; 0 when nothing was reported.
int reportedCols = 0;
int reportedRows = 0;
bool reportedMonochrome = false;

// Converts a rectangle in window coordinates to screen coordinates, clamped to the window.
// False when nothing of it remains.
bool WindowRect(const ScreenState& s, int& left, int& top, int& right, int& bottom) {
  left = std::max(left, 1) + s.WindowLeft - 1;
  top = std::max(top, 1) + s.WindowTop - 1;
  right = std::min(right + s.WindowLeft - 1, static_cast<int>(s.WindowRight));
  bottom = std::min(bottom + s.WindowTop - 1, static_cast<int>(s.WindowBottom));
  return left <= right && top <= bottom;
}

}  // namespace

ScreenState::ScreenState() {
  for (int r = 0; r < MaxScreenRows; ++r) RowSlot[r] = static_cast<std::uint8_t>(r);
}

void ResetScreenState() {
  TheScreen = ScreenState();
  reportedCols = reportedRows = 0;
  reportedMonochrome = false;
}

void SetTerminalSize(int cols, int rows) {
  reportedCols = cols;
  reportedRows = rows;
}

void SetMonochromeDisplay(bool monochrome) { reportedMonochrome = monochrome; }

void DetectScreen() {
  ScreenState& s = TheScreen;
  int cols = reportedCols > 0 ? reportedCols : 80;
  int rows = reportedRows > 0 ? reportedRows : 25;
  if (cols < 40 || cols > DetectedMaxCols) cols = 80;
  if (rows < 8 || rows > DetectedMaxRows) rows = 25;
  s.ScreenCols = static_cast<std::uint8_t>(cols);
  s.ScreenRows = static_cast<std::uint8_t>(rows);
  s.AdapterType = reportedMonochrome ? AdapterMda : AdapterVgaColour;
  s.WindowLeft = s.WindowTop = 1;
  s.WindowRight = s.ScreenCols;
  s.WindowBottom = s.ScreenRows;
  s.CursorCol = s.CursorRow = 1;
  MarkScreenChanged();
}

namespace grid {

void ShiftRows(ScreenState& s, int left, int top, int right, int bottom, int n, Cell blank) {
  const int height = bottom - top + 1;
  const int count = n < 0 ? -n : n;
  if (count == 0 || count >= height) {
    FillScreenRect(s, left, top, right, bottom, blank);
    return;
  }
  if (left == 1 && right == s.ScreenCols) {
    // Whole rows: rotate the slots, then blank the rows that opened.
    std::uint8_t* first = s.RowSlot + top - 1;
    std::uint8_t* last = s.RowSlot + bottom;
    if (n > 0) {
      std::rotate(first, first + count, last);
      FillScreenRect(s, left, bottom - count + 1, right, bottom, blank);
    } else {
      std::rotate(first, last - count, last);
      FillScreenRect(s, left, top, right, top + count - 1, blank);
    }
  } else {
    const std::size_t bytes = static_cast<std::size_t>(right - left + 1) * sizeof(Cell);
    if (n > 0) {
      for (int r = top; r + count <= bottom; ++r)
        std::memcpy(RowCells(s, r) + left - 1, RowCells(s, r + count) + left - 1, bytes);
      FillScreenRect(s, left, bottom - count + 1, right, bottom, blank);
    } else {
      for (int r = bottom; r - count >= top; --r)
        std::memcpy(RowCells(s, r) + left - 1, RowCells(s, r - count) + left - 1, bytes);
      FillScreenRect(s, left, top, right, top + count - 1, blank);
    }
  }
  for (int r = top; r <= bottom; ++r) s.RowDirty[r - 1] = true;
}

void FillScreenRect(ScreenState& s, int left, int top, int right, int bottom, Cell cell) {
  for (int r = top; r <= bottom; ++r) FillRow(s, r, left, right, cell);
}

}  // namespace grid

void ScrollUp(int left, int top, int right, int bottom, int n) {
  ScreenState& s = TheScreen;
  if (!WindowRect(s, left, top, right, bottom)) return;
  grid::ShiftRows(s, left, top, right, bottom, n <= 0 ? bottom - top + 1 : n,
                  Cell{' ', s.DisplayAttr});
}

void ScrollDown(int left, int top, int right, int bottom, int n) {
  ScreenState& s = TheScreen;
  if (!WindowRect(s, left, top, right, bottom)) return;
  grid::ShiftRows(s, left, top, right, bottom, n <= 0 ? -(bottom - top + 1) : -n,
                  Cell{' ', s.DisplayAttr});
}

void SetCursor(int col, int row) {
  ScreenState& s = TheScreen;
  if (!grid::InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return;
  }
  s.CursorCol = static_cast<std::uint8_t>(col);
  s.CursorRow = static_cast<std::uint8_t>(row);
}

CursorPos GetCursor() { return {TheScreen.CursorCol, TheScreen.CursorRow}; }

Cell ReadCell(int col, int row) {
  ScreenState& s = TheScreen;
  if (!grid::InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return Cell{' ', s.DisplayAttr};
  }
  return grid::RowCells(s, row)[col - 1];
}

void WriteCell(int col, int row, Cell cell) {
  ScreenState& s = TheScreen;
  if (!grid::InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return;
  }
  grid::RowCells(s, row)[col - 1] = cell;
  s.RowDirty[row - 1] = true;
}

void DeleteChar(int col, int row) {
  ScreenState& s = TheScreen;
  if (!grid::InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return;
  }
  const int right = s.WindowRight;
  if (col > right) return;  // right of the window: nothing moves
  Cell* cells = grid::RowCells(s, row);
  if (col < right)
    std::memmove(cells + col - 1, cells + col, static_cast<std::size_t>(right - col) * sizeof(Cell));
  cells[right - 1] = Cell{' ', s.DisplayAttr};
  s.RowDirty[row - 1] = true;
}

void InsertChar(int col, int row, std::uint8_t character) {
  ScreenState& s = TheScreen;
  if (!grid::InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return;
  }
  const int right = s.WindowRight;
  if (col > right) return;  // right of the window: nothing moves
  Cell* cells = grid::RowCells(s, row);
  if (col < right)
    std::memmove(cells + col, cells + col - 1, static_cast<std::size_t>(right - col) * sizeof(Cell));
  cells[col - 1] = Cell{character, s.DisplayAttr};
  s.RowDirty[row - 1] = true;
}

void FillRect(int left, int top, int right, int bottom, std::uint8_t character) {
  ScreenState& s = TheScreen;
  if (!WindowRect(s, left, top, right, bottom)) return;
  grid::FillScreenRect(s, left, top, right, bottom, Cell{character, s.DisplayAttr});
}

std::string IntToText(std::int32_t value) { return std::to_string(value); }

const Cell* ScreenRowCells(int row) {
  ScreenState& s = TheScreen;
  if (static_cast<unsigned>(row - 1) >= s.ScreenRows) return nullptr;
  return grid::RowCells(s, row);
}

void ClearScreenChanges() { std::fill(std::begin(TheScreen.RowDirty), std::end(TheScreen.RowDirty), false); }

void MarkScreenChanged() { std::fill(std::begin(TheScreen.RowDirty), std::end(TheScreen.RowDirty), true); }

}  // namespace halyard
