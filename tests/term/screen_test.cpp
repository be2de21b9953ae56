// The screen layer and the console over the grid: scrolling, fills, cell shifts, the window,
// the teletype write, colours, keys and break checking, and cell access outside the grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/console.h"
#include "term/screen.h"

namespace halyard {
namespace {

// Screen and console state are global, shared through Screen() and DisplayAttr(), so each test
// starts by resetting both. DetectScreen() has to follow the resets: with no terminal size set it
// falls back to 80 x 25, the size that the coordinates in these tests assume.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreenState();
    ResetConsoleState();
    DetectScreen();  // 80 x 25
    DisplayAttr() = 0x07;
  }
  // Tests install pointers to local key sources, taps and break actions. Resetting the console
  // here drops them before the next test could call through a pointer to an object that no longer
  // exists.
  void TearDown() override { ResetConsoleState(); }

  // Writes a distinct letter into every cell of a row: "A..." for row 1, "B..." for row 2.
  static void MarkRows() {
    // Row 1 gets 'A' and row 25 gets 'Y', so a letter found after a scroll tells which row it came
    // from. Attribute 0x1F differs from the fixture's 0x07, which separates old cells from newly
    // blanked ones.
    for (int r = 1; r <= Screen().ScreenRows; ++r)
      for (int c = 1; c <= Screen().ScreenCols; ++c)
        WriteCell(c, r, Cell{static_cast<std::uint8_t>('A' + r - 1), 0x1F});
  }
  // Both ends are inclusive, and a `to` of 0 stands for the last screen column. The text holds
  // character codes alone; attributes need a separate ReadCell check.
  static std::string RowText(int row, int from = 1, int to = 0) {
    if (to == 0) to = Screen().ScreenCols;
    std::string text;
    for (int c = from; c <= to; ++c) text.push_back(static_cast<char>(ReadCell(c, row).code));
    return text;
  }
};

// A count of 0 clears the rectangle instead of leaving it alone. The blanks take the attribute
// current at the call, 0x4E, not that of the cells they replace.
TEST_F(ScreenTest, ScrollUpZeroBlanksWholeRectangle) {
  MarkRows();
  DisplayAttr() = 0x4E;
  ScrollUp(1, 3, 80, 5, 0);
  EXPECT_EQ(ReadCell(1, 2).code, 'B');
  for (int r = 3; r <= 5; ++r) EXPECT_EQ(ReadCell(40, r), (Cell{' ', 0x4E})) << r;
  EXPECT_EQ(ReadCell(1, 6).code, 'F');
}

// Rows 2 to 10 move up by 3: old row 5 lands in row 2, old row 10 in row 7, and rows 8 to 10 open
// as blanks. Scrolling leaves the cursor where it was.
TEST_F(ScreenTest, ScrollUpMovesRowsAndOpensBlankAtBottom) {
  MarkRows();
  ScrollUp(1, 2, 80, 10, 3);
  EXPECT_EQ(ReadCell(1, 1).code, 'A');
  EXPECT_EQ(ReadCell(80, 2).code, 'E');  // old row 5
  EXPECT_EQ(ReadCell(1, 7).code, 'J');   // old row 10
  EXPECT_EQ(ReadCell(1, 8), (Cell{' ', 0x07}));
  EXPECT_EQ(ReadCell(1, 10), (Cell{' ', 0x07}));
  EXPECT_EQ(ReadCell(1, 11).code, 'K');
  EXPECT_EQ(Screen().CursorRow, 1);
}

TEST_F(ScreenTest, ScrollDownPartialWidthMovesOnlyThoseColumns) {
  MarkRows();
  // The text slices start at column 4 and end at column 11, one column beyond the rectangle on
  // each side, so their outer letters show that the neighbours stayed. Old row 4 is lost inside
  // columns 5 to 10, replaced by row 3.
  ScrollDown(5, 1, 10, 4, 1);
  EXPECT_EQ(RowText(1, 4, 11), "A      A");
  EXPECT_EQ(RowText(2, 4, 11), "BAAAAAAB");
  EXPECT_EQ(RowText(4, 4, 11), "DCCCCCCD");
  EXPECT_EQ(ReadCell(5, 5).code, 'E');
}

TEST_F(ScreenTest, ScrollClampsToWindowAndMarksOnlyItsRows) {
  MarkRows();
  ASSERT_TRUE(ConsoleWindow(1, 1, 80, 24));
  // MarkRows() wrote to every row, so the change set must be emptied here for the final loop to
  // see the scroll's rows alone.
  ClearScreenChanges();
  ScrollUp(1, 20, 200, 200, 1);  // bottom clamps to row 24: row 25 stays
  EXPECT_EQ(ReadCell(1, 20).code, 'U');
  EXPECT_EQ(ReadCell(1, 24).code, ' ');
  EXPECT_EQ(ReadCell(1, 25).code, 'Y');
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(RowChanged(r), r >= 20 && r <= 24) << r;
}

// The right edge of 132 is clamped to the window's 80. Column 80 therefore receives row 2's 'B',
// while column 81 keeps its 'A'.
TEST_F(ScreenTest, WideScreenScrollOfWindowKeepsColumnsRightOfIt) {
  SetTerminalSize(132, 30);
  DetectScreen();
  MarkRows();
  ASSERT_TRUE(ConsoleWindow(1, 1, 80, 24));
  ScrollUp(1, 1, 132, 24, 1);
  EXPECT_EQ(ReadCell(80, 1).code, 'B');
  EXPECT_EQ(ReadCell(81, 1).code, 'A');
  EXPECT_EQ(ReadCell(132, 24).code, 'X');
}

TEST_F(ScreenTest, FillRectClampsToWindowAndIgnoresInvertedRectangles) {
  ASSERT_TRUE(ConsoleWindow(1, 1, 80, 24));
  DisplayAttr() = 0x21;
  // The rectangle shrinks to columns 79 to 80 and rows 23 to 24. The two later calls have right
  // below left and bottom below top; they are dropped, not swapped into valid rectangles.
  FillRect(79, 23, 90, 30, '#');
  EXPECT_EQ(ReadCell(80, 24), (Cell{'#', 0x21}));
  EXPECT_EQ(ReadCell(78, 24).code, ' ');
  EXPECT_EQ(ReadCell(80, 25).code, ' ');
  FillRect(10, 1, 9, 1, '*');
  FillRect(1, 5, 1, 4, '*');
  EXPECT_EQ(ReadCell(9, 1).code, ' ');
  EXPECT_EQ(ReadCell(1, 4).code, ' ');
}

TEST_F(ScreenTest, DeleteAndInsertCharShiftUpToWindowRightColumn) {
  ASSERT_TRUE(ConsoleWindow(1, 1, 40, 24));
  // Each cell holds the last digit of its column number, so column 40 holds '0' and column 41
  // holds '1'. After the delete, that '0' sits in column 39 and a blank in column 40; the insert
  // then pushes the '0' back to column 40.
  for (int c = 1; c <= 41; ++c) WriteCell(c, 1, Cell{static_cast<std::uint8_t>('0' + c % 10), 7});
  DisplayAttr() = 0x30;
  DeleteChar(2, 1);
  EXPECT_EQ(RowText(1, 1, 4), "1345");
  EXPECT_EQ(ReadCell(40, 1), (Cell{' ', 0x30}));
  EXPECT_EQ(ReadCell(41, 1).code, '1');  // right of the window: untouched
  InsertChar(1, 1, 'x');
  EXPECT_EQ(RowText(1, 1, 4), "x134");
  EXPECT_EQ(ReadCell(40, 1).code, '0');  // old column 39 moved in, the blank fell off
  EXPECT_EQ(ReadCell(41, 1).code, '1');
}

// At the right column there is no cell to shift in from beyond it, so a delete simply blanks the
// cell and an insert simply replaces it.
TEST_F(ScreenTest, DeleteAndInsertCharAtRightColumnTouchOnlyIt) {
  for (int c = 1; c <= 80; ++c) WriteCell(c, 3, Cell{'z', 7});
  DeleteChar(80, 3);
  EXPECT_EQ(ReadCell(80, 3).code, ' ');
  EXPECT_EQ(ReadCell(79, 3).code, 'z');
  InsertChar(80, 3, 'q');
  EXPECT_EQ(ReadCell(80, 3).code, 'q');
  EXPECT_EQ(ReadCell(79, 3).code, 'z');
}

// Regression: a column right of the window's right column changes nothing (DeleteChar had
// blanked the window's last cell, InsertChar had stored its character there).
TEST_F(ScreenTest, DeleteAndInsertCharRightOfTheWindowChangeNothing) {
  ASSERT_TRUE(ConsoleWindow(1, 1, 40, 24));
  for (int c = 1; c <= 50; ++c) WriteCell(c, 2, Cell{'z', 7});
  DeleteChar(45, 2);
  InsertChar(46, 2, 'q');
  for (int c = 1; c <= 50; ++c) EXPECT_EQ(ReadCell(c, 2).code, 'z') << c;
}

// DeleteChar never leaves half of a wide character: one with a half at the deleted cell becomes
// a blank, one whose left half is in the window's right column and right half beyond it (which
// does not move) becomes blanks, one wholly inside moves whole. Row pictures: '[' and ']' are a
// wide character's halves, the window is columns 1..8 of the screen.
struct WideDelete {
  const char* name;
  const char* before;
  int col;
  const char* after;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in
// failures; without it, it would dump the struct's raw bytes.
void PrintTo(const WideDelete& c, std::ostream* os) { *os << c.name; }
// Columns are 1-based, and the last two characters of each picture lie outside the window. In
// StraddlingRightColumn the character in columns 8 and 9 first becomes two blanks; then columns 2
// to 8 shift left and column 8 is blanked, giving "bcdefg", three blanks and the unmoved 'h'.
const WideDelete kWideDeletes[] = {
    {"AtLeftHalf", "ab[]cdefgh", 3, "ab cdef gh"},
    {"AtRightHalf", "ab[]cdefgh", 4, "ab cdef gh"},
    {"BeforeMovesWhole", "ab[]cdefgh", 1, "b[]cdef gh"},
    {"LastTwoMoveWhole", "abcdef[]gh", 1, "bcdef[] gh"},
    {"StraddlingRightColumn", "abcdefg[]h", 1, "bcdefg   h"},
    {"StraddlingAtRightColumn", "abcdefg[]h", 8, "abcdefg  h"},
};

// ScreenTest already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class WideDeleteTest : public ScreenTest, public ::testing::WithParamInterface<WideDelete> {};

TEST_P(WideDeleteTest, LeavesNoHalfAlone) {
  const WideDelete& c = GetParam();
  ASSERT_TRUE(ConsoleWindow(1, 1, 8, 24));
  ScreenState& s = Screen();
  s.ExtraCells = s.WideCells = true;
  const std::string before = c.before;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const char k = before[i];
    const CellExtra extra = k == '[' ? ExtraWideLeft | 0x4E2D : k == ']' ? ExtraWideRight : 0;
    // The right half is stored with a space as its code, so the extra value is what marks it as
    // part of a wide character.
    WriteCellExtra(static_cast<int>(i) + 1, 1, Cell{static_cast<std::uint8_t>(k == ']' ? ' ' : k), 7}, extra);
  }
  DeleteChar(c.col, 1);
  std::string after;
  for (int col = 1; col <= 10; ++col) {
    const CellExtra extra = ReadCellExtra(col, 1);
    // The extra flags are looked at before the code, so a half left behind appears as a bracket in
    // the picture and fails the comparison, even where its code is a space.
    after.push_back(extra & ExtraWideLeft ? '[' : extra & ExtraWideRight ? ']' : static_cast<char>(ReadCell(col, 1).code));
  }
  EXPECT_EQ(after, c.after);
}

INSTANTIATE_TEST_SUITE_P(Screen, WideDeleteTest, ::testing::ValuesIn(kWideDeletes),
                         [](const ::testing::TestParamInfo<WideDelete>& info) { return info.param.name; });

// Regression: cell operations with coordinates outside the grid must not touch memory beyond
// it; they are ignored and counted.
// Runs are stored in pieces of two, four, eight and sixteen cells that may overlap: every length
// stores exactly its cells, in its attribute, leaving its neighbours.
TEST_F(ScreenTest, CellRunsOfEveryLengthStoreOnlyTheirCells) {
  std::string codes;
  // The 75 codes, 0x80 to 0xCA, are all different, so a piece stored twice or at the wrong offset
  // changes the text. Starting in column 5, the longest run ends in column 79 and leaves column 80
  // as a neighbour to check.
  for (int i = 0; i < 75; ++i) codes.push_back(static_cast<char>(0x80 + i));
  for (std::size_t n = 1; n <= codes.size(); ++n) {
    // The rows are marked again for each length; otherwise cells stored by the previous pass would
    // remain in the row being compared.
    MarkRows();
    StoreCellRun(5, 3, reinterpret_cast<const std::uint8_t*>(codes.data()), n, 0x4E);
    EXPECT_EQ(RowText(3), std::string(4, 'C') + codes.substr(0, n) + std::string(76 - n, 'C')) << n;
    EXPECT_EQ(ReadCell(5, 3).attr, 0x4E) << n;
    EXPECT_EQ(ReadCell(static_cast<int>(4 + n), 3).attr, 0x4E) << n;
    EXPECT_EQ(ReadCell(static_cast<int>(5 + n), 3).attr, 0x1F) << n;
    EXPECT_EQ(ReadCell(4, 3).attr, 0x1F) << n;
  }
}

// Fills go by 32 and 8 cells, the last eight overlapping: every length fills exactly its cells,
// in one row and in several.
TEST_F(ScreenTest, FillsOfEveryLengthFillOnlyTheirCells) {
  for (int n = 1; n <= 75; ++n) {
    MarkRows();
    FillCells(5, 3, static_cast<std::size_t>(n), Cell{'.', 0x4E});
    // The right edge is inclusive, so columns 5 to 4 + n are n cells. Two rows are filled, and row
    // 8 is compared afterwards to catch a fill that runs on too far.
    FillScreenRect(5, 6, 4 + n, 7, Cell{'-', 0x4E});
    EXPECT_EQ(RowText(3), std::string(4, 'C') + std::string(n, '.') + std::string(76 - n, 'C')) << n;
    for (int r : {6, 7})
      EXPECT_EQ(RowText(r), std::string(4, 'A' + r - 1) + std::string(n, '-') + std::string(76 - n, 'A' + r - 1))
          << n << " row " << r;
    EXPECT_EQ(RowText(8), std::string(80, 'H')) << n;
  }
}

TEST_F(ScreenTest, CellOperationsOutsideGridAreIgnored) {
  struct Pos { int col, row; };
  const Pos outside[] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, 300}, {133, 1}, {1, 67}};
  const Cell before = ReadCell(80, 25);
  // The count is taken after the valid read of the last cell. Each of the 7 positions then makes
  // five counted calls, WriteCell, DeleteChar, InsertChar, SetCursor and ReadCell, so the counter
  // must rise by 35.
  const std::uint32_t start = Screen().OutOfGridAccesses;
  for (const Pos& p : outside) {
    WriteCell(p.col, p.row, Cell{'!', 0x4F});
    DeleteChar(p.col, p.row);
    InsertChar(p.col, p.row, '!');
    SetCursor(p.col, p.row);
    EXPECT_EQ(ReadCell(p.col, p.row), (Cell{' ', DisplayAttr()}));
  }
  EXPECT_EQ(Screen().OutOfGridAccesses - start, 5 * std::size(outside));
  EXPECT_EQ(GetCursor(), (CursorPos{1, 1}));
  EXPECT_EQ(ReadCell(80, 25), before);
  // Column 1 is read in each row because a column of 81 that wrapped round would land at the start
  // of the next row.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(ReadCell(1, r).code, ' ');
}

struct DetectCase {
  const char* name;
  int cols, rows;
  bool mono;
  int wantCols, wantRows, wantAdapter;
};
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }
// Width and height are judged separately, and a value out of range becomes the default, not the
// nearest limit: 39 x 30 gives 80 x 30, and 80 x 7 gives 80 x 25. Widths of 40 and 132 and heights
// of 8 and 66 are still kept.
const DetectCase kDetect[] = {
    {"NoTerminalGives80x25", 0, 0, false, 80, 25, 8},
    {"Largest", 132, 66, false, 132, 66, 8},
    {"NarrowBecomes80", 39, 30, false, 80, 30, 8},
    {"WideBecomes80", 133, 30, false, 80, 30, 8},
    {"FewRowsBecome25", 80, 7, false, 80, 25, 8},
    {"EightRowsKept", 40, 8, false, 40, 8, 8},
    {"ManyRowsBecome25", 80, 70, false, 80, 25, 8},
    {"Rows43", 80, 43, false, 80, 43, 8},
    {"MonochromeAdapter", 80, 25, true, 80, 25, 1},
};
class DetectTest : public ::testing::TestWithParam<DetectCase> {};
TEST_P(DetectTest, ClampsSize) {
  const DetectCase& c = GetParam();
  ResetScreenState();
  // The terminal size and display kind are inputs that DetectScreen() reads, so they are set after
  // the reset and before the call. Detection also opens the window to the whole screen.
  SetTerminalSize(c.cols, c.rows);
  SetMonochromeDisplay(c.mono);
  DetectScreen();
  EXPECT_EQ(Screen().ScreenCols, c.wantCols);
  EXPECT_EQ(Screen().ScreenRows, c.wantRows);
  EXPECT_EQ(Screen().AdapterType, c.wantAdapter);
  EXPECT_EQ(Screen().WindowRight, c.wantCols);
  EXPECT_EQ(Screen().WindowBottom, c.wantRows);
}
INSTANTIATE_TEST_SUITE_P(Screen, DetectTest, ::testing::ValuesIn(kDetect),
                         [](const auto& info) { return std::string(info.param.name); });

struct WindowCase {
  const char* name;
  int left, top, right, bottom;
  bool accepted;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
// Edges are inclusive, so equal left and right edges make a valid one-column window. A right edge
// one below the left is refused.
const WindowCase kWindows[] = {
    {"Whole", 1, 1, 80, 25, true},
    {"Inner", 11, 5, 20, 10, true},
    {"OneCell", 3, 3, 3, 3, true},
    {"EmptyColumns", 5, 1, 4, 24, false},
    {"EmptyRows", 1, 9, 80, 8, false},
    {"PastRight", 1, 1, 81, 24, false},
    {"PastBottom", 1, 1, 80, 26, false},
    {"ZeroLeft", 0, 1, 80, 24, false},
    {"ZeroTop", 1, 0, 80, 24, false},
};
class WindowTest : public ScreenTest, public ::testing::WithParamInterface<WindowCase> {};
TEST_P(WindowTest, RefusesBadWindowsAndHomesCursor) {
  const WindowCase& c = GetParam();
  ASSERT_TRUE(ConsoleWindow(2, 2, 60, 20));
  // Position 5,5 is relative to the window at 2,2, which makes it 6,6 on the screen. A refused
  // window must leave both that cursor and the old edges; an accepted one moves the cursor to its
  // top left corner.
  ConsoleGoto(5, 5);
  EXPECT_EQ(ConsoleWindow(c.left, c.top, c.right, c.bottom), c.accepted);
  const ScreenState& s = Screen();
  if (c.accepted) {
    EXPECT_EQ((CursorPos{s.WindowLeft, s.WindowTop}), (CursorPos{c.left, c.top}));
    EXPECT_EQ((CursorPos{s.WindowRight, s.WindowBottom}), (CursorPos{c.right, c.bottom}));
    EXPECT_EQ(GetCursor(), (CursorPos{c.left, c.top}));
  } else {
    EXPECT_EQ((CursorPos{s.WindowRight, s.WindowBottom}), (CursorPos{60, 20}));
    EXPECT_EQ(GetCursor(), (CursorPos{6, 6}));
  }
}
INSTANTIATE_TEST_SUITE_P(Console, WindowTest, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, GotoOutsideWindowLeavesCursor) {
  ASSERT_TRUE(ConsoleWindow(1, 1, 80, 24));
  ConsoleGoto(7, 3);
  for (auto [c, r] : {std::pair{1, 25}, {81, 1}, {0, 3}, {7, 0}}) ConsoleGoto(c, r);
  EXPECT_EQ(GetCursor(), (CursorPos{7, 3}));
  ASSERT_TRUE(ConsoleWindow(11, 5, 20, 10));
  // Goto coordinates are 1-based within the window: column 11 + 10 - 1 = 20 and row 5 + 6 - 1 =
  // 10. ConsoleCursorX() and ConsoleCursorY() convert back to window coordinates.
  ConsoleGoto(10, 6);
  EXPECT_EQ(GetCursor(), (CursorPos{20, 10}));
  EXPECT_EQ(ConsoleCursorX(), 10);
  EXPECT_EQ(ConsoleCursorY(), 6);
}

TEST_F(ScreenTest, ClearAndClearEolStayInsideWindow) {
  MarkRows();
  ASSERT_TRUE(ConsoleWindow(11, 5, 20, 10));
  DisplayAttr() = 0x52;
  // Window position 4,2 is screen column 14, row 6. Clearing to the end of the line blanks columns
  // 14 to 20 without moving the cursor, whereas ConsoleClear() sends it to the window's corner.
  ConsoleGoto(4, 2);
  ConsoleClearEol();
  EXPECT_EQ(RowText(6, 10, 21), "FFFF       F");
  EXPECT_EQ(ReadCell(14, 6), (Cell{' ', 0x52}));
  EXPECT_EQ(GetCursor(), (CursorPos{14, 6}));
  ConsoleClear();
  EXPECT_EQ(RowText(5, 10, 21), "E          E");
  EXPECT_EQ(RowText(11, 10, 21), "KKKKKKKKKKKK");
  EXPECT_EQ(GetCursor(), (CursorPos{11, 5}));
}

TEST_F(ScreenTest, TeletypeInterpretsControlsInsideWindow) {
  ASSERT_TRUE(ConsoleWindow(11, 5, 20, 7));
  // The first backspace has no effect at the left edge. The second steps back onto 'B', which 'C'
  // overwrites; the bell is counted without taking a cell; and the carriage return lets 'D'
  // replace 'A', leaving "DC" with the cursor in column 2.
  ConsoleWrite(std::string_view("\bAB\bC\x07\rD"));
  EXPECT_EQ(RowText(5, 11, 14), "DC  ");
  EXPECT_EQ(Screen().BellsPending, 1u);
  EXPECT_EQ(ConsoleCursorX(), 2);
  ConsoleWrite(std::string_view("\r0123456789X"));  // wraps after the window's right column
  EXPECT_EQ(RowText(5, 11, 20), "0123456789");
  EXPECT_EQ(ReadCell(21, 5).code, ' ');
  EXPECT_EQ(ReadCell(11, 6).code, 'X');
  EXPECT_EQ(GetCursor(), (CursorPos{12, 6}));
}

TEST_F(ScreenTest, TeletypeScrollsOnlyWindowAtItsBottom) {
  MarkRows();
  ASSERT_TRUE(ConsoleWindow(1, 1, 80, 24));
  ConsoleGoto(5, 24);
  DisplayAttr() = 0x17;
  // A line feed keeps the column and moves down a row. On the window's last row it scrolls the
  // window instead, so the cursor stays at 5,24 and row 25 is untouched.
  ConsoleWrite('\n');
  EXPECT_EQ(GetCursor(), (CursorPos{5, 24}));
  EXPECT_EQ(ReadCell(1, 1).code, 'B');
  EXPECT_EQ(ReadCell(1, 24), (Cell{' ', 0x17}));
  EXPECT_EQ(ReadCell(1, 25).code, 'Y');
  ConsoleGoto(80, 24);
  // The wrap happens as soon as the right column is filled, not at the next character: 'z' has
  // already scrolled up to row 23 when the call returns.
  ConsoleWrite('z');  // past the right column: next row, scrolling
  EXPECT_EQ(ReadCell(80, 23), (Cell{'z', 0x17}));
  EXPECT_EQ(GetCursor(), (CursorPos{1, 24}));
}

struct ColourCase {
  const char* name;
  int start;
  bool background;
  int colour;
  int want;
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }
// Text colour 0x1E on 0x17 keeps background 1, takes 0xE as foreground and sets the top bit
// because it is above 15, giving 0x9E. Background 9 on 0x8F is cut to 1 and keeps both the top bit
// and the foreground, giving 0x9F.
const ColourCase kColours[] = {
    {"TextKeepsBackground", 0x47, false, 14, 0x4E},
    {"TextClearsBlink", 0xC7, false, 2, 0x42},
    {"TextAbove15SetsBlink", 0x17, false, 0x1E, 0x9E},
    {"BackgroundLowThreeBits", 0x8F, true, 9, 0x9F},
    {"BackgroundKeepsForeground", 0x0C, true, 4, 0x4C},
};
class ColourTest : public ScreenTest, public ::testing::WithParamInterface<ColourCase> {};
TEST_P(ColourTest, SetsAttributeBits) {
  const ColourCase& c = GetParam();
  DisplayAttr() = static_cast<std::uint8_t>(c.start);
  if (c.background)
    ConsoleTextBackground(c.colour);
  else
    ConsoleTextColor(c.colour);
  EXPECT_EQ(DisplayAttr(), c.want);
}
INSTANTIATE_TEST_SUITE_P(Console, ColourTest, ::testing::ValuesIn(kColours),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, NormalColorRestoresStartupAttribute) {
  Screen().NormalAttr = 0x1E;
  DisplayAttr() = 0x40;
  ConsoleNormalColor();
  EXPECT_EQ(DisplayAttr(), 0x1E);
}

TEST(IntToText, DecimalWithoutPadding) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(42), "42");
  EXPECT_EQ(IntToText(-7), "-7");
  EXPECT_EQ(IntToText(2147483647), "2147483647");
  // The smallest int has no positive counterpart, so a conversion that negated it as an int first
  // would overflow. It is written as a subtraction because 2147483648 does not fit in an int.
  EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
}

// A scripted key source.
class ScriptedInput : public ConsoleInput {
 public:
  std::vector<ConsoleKey> keys;
  int discards = 0;
  bool KeyWaiting() override { return !keys.empty(); }
  // This never blocks: it takes the first scripted key, so the list must not be empty when it is
  // called.
  ConsoleKey WaitKey() override {
    ConsoleKey k = keys.front();
    keys.erase(keys.begin());
    return k;
  }
  void DiscardKeys() override {
    keys.clear();
    ++discards;
  }
};

TEST_F(ScreenTest, ExtendedKeyComesInTwoReads) {
  ScriptedInput in;
  // An extended key has character 0 and its scan code in the second field. The first read returns
  // 0 and the console holds 0x48 for the next one, so a key still counts as pressed after the
  // source has run out.
  in.keys = {{0, 0x48}, {'a', 0}};
  SetConsoleInput(&in);
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 0);
  in.keys.erase(in.keys.begin());  // the source is empty now; the scan code is still pending
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 0x48);
  EXPECT_FALSE(ConsoleKeyPressed());
}

// Kept at namespace scope so that break actions written as lambdas without captures can change it.
int breaksActed = 0;
TEST_F(ScreenTest, BreakWithCheckingOnDiscardsKeysWritesCaretC) {
  ScriptedInput in;
  in.keys = {{'x', 0}};
  SetConsoleInput(&in);
  breaksActed = 0;
  SetBreakAction([] { ++breaksActed; });
  NoteBreak();
  EXPECT_EQ(breaksActed, 0);  // nothing happens in the handler itself
  // The noted break is handled by this write: waiting keys are discarded, "^C" fills row 1 and the
  // action runs. Because the action returns, the write then goes on and puts 'A' at the start of
  // row 2.
  ConsoleWrite('A');
  EXPECT_EQ(breaksActed, 1);
  EXPECT_EQ(in.discards, 1);
  EXPECT_EQ(RowText(1, 1, 3), "^C ");
  EXPECT_EQ(ReadCell(1, 2).code, 'A');
}

// With checking off, the write passes over the noted break and the action never runs. The break
// waits as a key with code 3 instead, and reading it once uses it up.
TEST_F(ScreenTest, BreakWithCheckingOffReadsAsEtx) {
  breaksActed = 0;
  SetBreakAction([] { ++breaksActed; });
  BreakChecking() = false;
  NoteBreak();
  ConsoleWrite('A');
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 3);
  EXPECT_FALSE(ConsoleKeyPressed());
  EXPECT_EQ(breaksActed, 0);
}

// With no break action set, a noted break ends the process. EXPECT_EXIT runs the read in a child
// process, so the break is still pending in this one and the second reset is needed to clear it.
TEST(BreakDeath, BreakEndsProgramWithCode255) {
  ResetConsoleState();
  NoteBreak();
  EXPECT_EXIT(ConsoleReadKey(), ::testing::ExitedWithCode(255), "");
  ResetConsoleState();
}

std::string tapped;
TEST_F(ScreenTest, TapAndSinkSeeTeletypeText) {
  tapped.clear();
  SetConsoleTap([](std::string_view text) { tapped.append(text); });
  // The sink writes through the same teletype path as ConsoleWrite(), so the tap sees both in
  // order. NewLine() arrives as "\r\n", which puts the '!' in column 1 of row 2.
  ScreenConsoleSink sink;
  sink.Write("net");
  sink.NewLine();
  ConsoleWrite('!');
  EXPECT_EQ(tapped, "net\r\n!");
  EXPECT_EQ(RowText(1, 1, 3), "net");
  EXPECT_EQ(ReadCell(1, 2).code, '!');
}

TEST_F(ScreenTest, ChangeSetNamesWrittenRows) {
  // Starting from an empty change set, a direct cell write and a teletype write each mark their
  // own row. Row 1, which the cursor merely leaves, stays unmarked.
  ClearScreenChanges();
  WriteCell(3, 7, Cell{'x', 7});
  ConsoleGoto(1, 12);
  ConsoleWrite('y');
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(RowChanged(r), r == 7 || r == 12) << r;
  ClearScreenChanges();
  EXPECT_FALSE(RowChanged(7));
}

}  // namespace
}  // namespace halyard
