// The screen layer: an in-memory grid of character cells, the cursor and the change set a
// terminal backend draws from. Knows nothing about the real terminal; platform/ mirrors it.
// Every cell operation checks its coordinates and never touches memory outside the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halyard {

// Grid storage limits: a window that follows the real terminal may take up to 255 x 255 cells.
inline constexpr int MaxScreenCols = 255;
inline constexpr int MaxScreenRows = 255;
inline constexpr int SlotCells = MaxScreenCols + 1;  // the cells of a row's storage
// The sizes DetectScreen accepts from the terminal: columns 40..132, rows 8..66.
inline constexpr int DetectedMaxCols = 132;
inline constexpr int DetectedMaxRows = 66;

// The session's geometry: the emulator's window is 80 columns by 24 rows and the status line
// takes the row below it; a screen of unknown or unusable size is taken as 80 x 25.
inline constexpr int SessionCols = 80;
inline constexpr int SessionRows = 24;
inline constexpr int SessionScreenRows = SessionRows + 1;

// Attribute byte: foreground bits 0-2, bright bit 3, background bits 4-6, blink bit 7.
// Colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey.
inline constexpr std::uint8_t AttrForegroundMask = 0x07;
inline constexpr std::uint8_t AttrBright = 0x08;
inline constexpr std::uint8_t AttrBackgroundMask = 0x70;
inline constexpr std::uint8_t AttrBlink = 0x80;
constexpr int AttrForeground(std::uint8_t attr) { return attr & AttrForegroundMask; }
constexpr int AttrBackground(std::uint8_t attr) { return (attr & AttrBackgroundMask) >> 4; }

// One screen cell: a character code of the PC's 256-glyph set and its attribute (16 bits).
struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t attr = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 2);

// A cell's extra word, kept in a plane beside the cells while ExtraCells is on (the VT102
// emulation or UTF-8 text): a Unicode character shown instead of the cell's PC glyph (0 for
// none; the cell's code then holds a stand-in for readers of codes), a real underline, and the
// halves of a character two cells wide. Blanks made by fills and scrolls have none of it.
using CellExtra = std::uint32_t;
inline constexpr CellExtra ExtraCharMask = 0x1FFFFF;
inline constexpr CellExtra ExtraUnderline = 1u << 21;
inline constexpr CellExtra ExtraWideLeft = 1u << 22;   // the character's cell
inline constexpr CellExtra ExtraWideRight = 1u << 23;  // the cell its right half covers
// Renditions the attribute byte has no room for: the background's bright form, faint text.
inline constexpr CellExtra ExtraBrightBackground = 1u << 24;
inline constexpr CellExtra ExtraFaint = 1u << 25;
// The cell's combining marks are in the marks plane (ScreenState::Marks).
inline constexpr CellExtra ExtraMarks = 1u << 26;

// The combining marks drawn over a cell's character: up to two of the Basic Multilingual Plane,
// the first in the low half, 0 for none.
using CellMarks = std::uint32_t;
inline constexpr int MaxCellMarks = 2;
constexpr char32_t CellMark(CellMarks marks, int i) { return (marks >> (16 * i)) & 0xFFFF; }

// The display adapter classes DetectScreen gives (video BIOS display combination codes): only
// the monochrome adapter changes behaviour.
inline constexpr std::uint8_t AdapterMda = 1;  // monochrome display adapter
inline constexpr std::uint8_t AdapterVgaColour = 8;

// Cursor shape as scan lines of the character cell (start..end) and visibility, a request to the
// backend; the emulator's underline cursor is 6..7 (12..13 on the monochrome adapter).
struct CursorShape {
  bool visible = true;
  std::uint8_t startLine = 6;
  std::uint8_t endLine = 7;
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

// The screen and the console's state. One production instance (Screen()); tests reset it.
// Rows and columns are 1-based everywhere outside this struct.
struct ScreenState {
  std::uint8_t ScreenRows = SessionScreenRows;  // 8..66
  std::uint8_t ScreenCols = SessionCols;        // 40..132
  std::uint8_t AdapterType = AdapterVgaColour;

  // Console state: the attribute everything is written with, the window (screen coordinates,
  // inclusive) and the start-up attribute for ConsoleNormalColor.
  std::uint8_t DisplayAttr = 7;
  std::uint8_t NormalAttr = 7;
  std::uint8_t WindowLeft = 1, WindowTop = 1, WindowRight = SessionCols,
               WindowBottom = SessionScreenRows;

  // The extra plane is kept (ExtraCells) and what cells stored by text writes get in it.
  bool ExtraCells = false;
  CellExtra DisplayExtra = 0;
  // The extra word of the blanks that fills, scrolls and character shifts make (0 but while an
  // erase in a bright background runs); set it through SetBlankExtra.
  CellExtra BlankExtra = 0;
  // The whole screen is shown in reverse video (the VT102's light-background screen mode).
  bool ReverseScreen = false;

  // Cursor in screen coordinates; always inside the screen.
  std::uint8_t CursorCol = 1, CursorRow = 1;
  CursorShape Cursor;

  // Change set for the backend (read it through RowChanged): a storage slot whose flag is set
  // was written since the backend last cleared the set (ClearScreenChanges), and DrawnSlot is
  // the slot map as it was then, so a scroll of whole rows changes only the slot map. Cursor
  // and shape changes are compared by the backend.
  bool SlotDirty[MaxScreenRows] = {};
  std::uint8_t DrawnSlot[MaxScreenRows] = {};
  // Bells rung by the console since the backend last took them.
  std::uint32_t BellsPending = 0;
  // Cell operations whose coordinates lay outside the grid (ignored); stays 0 in a sound caller.
  std::uint32_t OutOfGridAccesses = 0;

  // Storage: logical row r (1-based) lives in Cells[RowSlot[r - 1]], so that a scroll of full
  // rows rotates slots instead of moving cells. Use ScreenRowCells / ReadCell to look at it.
  // A slot holds one cell more than a row can use, so that a cell's place is a shift away.
  std::uint8_t RowSlot[MaxScreenRows] = {};
  Cell Cells[MaxScreenRows][SlotCells];
  CellExtra Extras[MaxScreenRows][SlotCells] = {};  // by slot, as Cells
  // A slot whose flag is clear has only zero extra words (so most text leaves the plane alone);
  // WideCells: a wide character was stored since start-up.
  bool SlotExtras[MaxScreenRows] = {};
  bool WideCells = false;
  // Combining marks by slot, as Cells; a cell's entry counts only while its extra word has
  // ExtraMarks (so fills and stores, which replace the word, drop the marks). MarkCells: a
  // mark was stored since start-up (only then do shifts of cells move the plane).
  CellMarks Marks[MaxScreenRows][SlotCells] = {};
  bool MarkCells = false;

  // What the backend reported about the real terminal (SetTerminalSize, SetMonochromeDisplay);
  // 0 when nothing was reported.
  int ReportedCols = 0;
  int ReportedRows = 0;
  bool ReportedMonochrome = false;

  // constexpr, so that the production instance is built by the compiler: its pages are only
  // read in as rows are used, rather than all of them written at every start.
  constexpr ScreenState() {
    for (int r = 0; r < MaxScreenRows; ++r) RowSlot[r] = DrawnSlot[r] = static_cast<std::uint8_t>(r);
  }
};

extern ScreenState TheScreen;
inline ScreenState& Screen() { return TheScreen; }
// Fresh state: 80 x 25, colour, every cell a blank in attribute 7, whole-screen window.
void ResetScreenState();

// Sets AdapterType, ScreenCols and ScreenRows from the terminal size the backend reported
// (SetTerminalSize), else 80 x 25, under the clamps: columns below 40 or above 132 become 80,
// rows below 8 or above 66 become 25. AdapterType is 1 when monochrome was asked for, else 8.
// Resets the window to the whole screen and the cursor to its top-left cell.
void DetectScreen();
// What the backend knows about the real terminal, given before DetectScreen runs.
void SetTerminalSize(int cols, int rows);
void SetMonochromeDisplay(bool monochrome);

// Window coordinates; right and bottom clamp to the window. The rows of the rectangle move up
// (down) n rows; the opened rows are blanks in DisplayAttr. n = 0 or n >= height blanks all.
// The cursor does not move.
void ScrollUp(int left, int top, int right, int bottom, int n);
void ScrollDown(int left, int top, int right, int bottom, int n);

// The extra word of the blanks made from now on (while the plane is on; 0 again after the
// erase that needs it).
void SetBlankExtra(CellExtra extra);

// Screen coordinates. SetCursor outside the screen leaves the cursor where it is.
void SetCursor(int col, int row);
struct CursorPos {
  int col = 1, row = 1;
  friend bool operator==(const CursorPos&, const CursorPos&) = default;
};
inline CursorPos GetCursor() { return {TheScreen.CursorCol, TheScreen.CursorRow}; }

// Screen coordinates; the cursor does not move. Outside the grid: ReadCell gives a blank in
// DisplayAttr, WriteCell stores nothing. WriteCell, the fills, the scrolls and the cell shifts
// never leave half of a wide character: the other half of one they cut becomes a blank (its
// attribute kept), and a scroll of columns moves only whole ones (one across the edges of its
// rectangle becomes blanks first). StoreCells, StoreExtras and WriteCellExtra leave that to
// their callers.
Cell ReadCell(int col, int row);
void WriteCell(int col, int row, Cell cell);
// The cell's extra word (0 while the plane is off or outside the grid); WriteCellExtra stores
// the cell with its extra word (the word is dropped while the plane is off).
CellExtra ReadCellExtra(int col, int row);
void WriteCellExtra(int col, int row, Cell cell, CellExtra extra);
// A combining mark over the cell's character (while the plane is on and the cell has room for
// it, MaxCellMarks; a mark outside the Basic Multilingual Plane is not kept); ReadCellMarks
// gives the cell's marks (0 for none).
void AddCellMark(int col, int row, char32_t mark);
CellMarks ReadCellMarks(int col, int row);

// Screen coordinates; the cursor does not move. The cells from col on in the row become the
// codes in the attribute (StoreCells, StoreCellRun; their extra words are the caller's, see
// StoreExtras), or n copies of the cell (FillCells, extra words cleared); cells that would lie
// outside the grid are not stored. StoreExtras sets the extra words of n cells.
void StoreCellRun(int col, int row, const std::uint8_t* codes, std::size_t n, std::uint8_t attr);
// StoreCells of one code, for a lone glyph (common between sequences).
inline void StoreGlyph(int col, int row, std::uint8_t code, std::uint8_t attr) {
  ScreenState& s = TheScreen;
  if (static_cast<unsigned>(col - 1) >= s.ScreenCols ||
      static_cast<unsigned>(row - 1) >= s.ScreenRows) [[unlikely]] {
    ++s.OutOfGridAccesses;
    return;
  }
  const std::uint8_t slot = s.RowSlot[row - 1];
  s.SlotDirty[slot] = true;
  s.Cells[slot][col - 1] = Cell{code, attr};
}
inline void StoreCells(int col, int row, const std::uint8_t* codes, std::size_t n,
                       std::uint8_t attr) {
  if (n == 1)
    StoreGlyph(col, row, codes[0], attr);
  else
    StoreCellRun(col, row, codes, n, attr);
}
void FillCells(int col, int row, std::size_t n, Cell cell);
void StoreExtraRun(int col, int row, std::size_t n, CellExtra extra);
inline void StoreExtras(int col, int row, std::size_t n, CellExtra extra) {
  const ScreenState& s = TheScreen;
  // Zeros into a row that holds only zeros (most text) change nothing.
  if (extra == 0 && static_cast<unsigned>(row - 1) < s.ScreenRows &&
      static_cast<unsigned>(col - 1) < s.ScreenCols && n <= static_cast<std::size_t>(s.ScreenCols - col + 1) &&
      !s.SlotExtras[s.RowSlot[row - 1]])
    return;
  StoreExtraRun(col, row, n, extra);
}
// Screen coordinates, clipped to the grid: every cell of the rectangle becomes the cell.
void FillScreenRect(int left, int top, int right, int bottom, Cell cell);

// Screen coordinates, with R the window's right column: DeleteChar moves cells col+1..R one left
// and blanks R in DisplayAttr (a wide character with its left half in R and its right half
// beyond becomes blanks); InsertChar moves col..R-1 one right and stores the character in
// DisplayAttr at col; a wide character it would split (its right half at col) or push half out
// past R becomes blanks. With col right of R, or outside the screen, nothing changes.
void DeleteChar(int col, int row);
void InsertChar(int col, int row, std::uint8_t character);

// What n InsertChar at col do, the cells moved at once where the extra plane is off.
void InsertChars(int col, int row, std::size_t n, std::uint8_t character);

// Window coordinates, right and bottom clamped to the window: every cell of the rectangle
// becomes the character in DisplayAttr. Nothing happens when left > right or top > bottom.
void FillRect(int left, int top, int right, int bottom, std::uint8_t character);

// Decimal text, a minus sign for negative values, no leading blanks or zeros.
std::string IntToText(std::int32_t value);

// For the backend: the cells of a row (ScreenCols of them), nullptr outside the screen.
const Cell* ScreenRowCells(int row);
// Their extra words, nullptr while the plane is off or outside the screen.
const CellExtra* ScreenRowExtras(int row);
// Their combining marks (for cells whose extra word has ExtraMarks), nullptr while none was
// ever stored or outside the screen.
const CellMarks* ScreenRowMarks(int row);
// True when the row may show something else than when the backend last drew it.
bool RowChanged(int row);
// Forgets the change set after the backend has drawn it.
void ClearScreenChanges();
// Marks every row changed (after the real terminal was cleared or resized).
void MarkScreenChanged();

}  // namespace halyard
