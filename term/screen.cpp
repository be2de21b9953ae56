// The screen layer over the in-memory grid: detection, scrolling, cell access, fills.
// Rows are stored through a slot map so that scrolling whole rows costs a rotation of slots;
// the change set marks written slots and keeps the slot map the backend drew last.
// Coordinates that lie outside the grid are counted and ignored, never used as an index.
#include "term/screen.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halyard {

constinit ScreenState TheScreen;

namespace {

bool InGrid(const ScreenState& s, int col, int row) {
  return static_cast<unsigned>(col - 1) < s.ScreenCols &&
         static_cast<unsigned>(row - 1) < s.ScreenRows;
}

// The cells of a row inside the grid, marked as written.
Cell* WrittenRow(ScreenState& s, int row) {
  const std::uint8_t slot = s.RowSlot[row - 1];
  s.SlotDirty[slot] = true;
  return s.Cells[slot];
}

// The extra words of a row inside the grid for reading or clearing: nullptr while the plane is
// off or the row holds none but zeros.
CellExtra* ExtraRow(ScreenState& s, int row) {
  if (!s.ExtraCells) [[likely]]
    return nullptr;
  const std::uint8_t slot = s.RowSlot[row - 1];
  return s.SlotExtras[slot] ? s.Extras[slot] : nullptr;
}

// The same for storing the word: the row is marked as holding extra words when it is not zero.
CellExtra* ExtraRowFor(ScreenState& s, int row, CellExtra extra) {
  if (!s.ExtraCells) [[likely]]
    return nullptr;
  const std::uint8_t slot = s.RowSlot[row - 1];
  if (extra != 0) s.SlotExtras[slot] = true;
  return s.SlotExtras[slot] ? s.Extras[slot] : nullptr;
}

// n copies of the cell from cells on, 32 at a time and then by eights (the last eight may
// overlap the ones before them). FillRun is the out-of-line copy.
[[gnu::always_inline]] inline void FillCellRun(Cell* cells, std::size_t n, Cell cell) {
#if defined(__SSE2__)
  if (n >= 8) {
    std::uint16_t bits;
    std::memcpy(&bits, &cell, sizeof bits);
    const __m128i eight = _mm_set1_epi16(static_cast<short>(bits));
    const auto store = [eight](Cell* at) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), eight); };
    std::size_t i = 0;  // an index, so that the bounds do not depend on where the cells are
    for (; i + 32 <= n; i += 32) {
      store(cells + i);
      store(cells + i + 8);
      store(cells + i + 16);
      store(cells + i + 24);
    }
    const std::size_t last = n - 8;
    for (; i < last; i += 8) store(cells + i);
    store(cells + last);
    return;
  }
#endif
  std::fill_n(cells, n, cell);
}
[[gnu::noinline]] void FillRun(Cell* cells, std::size_t n, Cell cell) { FillCellRun(cells, n, cell); }

#if defined(__SSE2__)
// Sixteen, eight, four codes from codes with the attribute interleaved, as cells.
inline void StoreSixteen(Cell* cells, const std::uint8_t* codes, __m128i attrs) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), _mm_unpacklo_epi8(bytes, attrs));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 8), _mm_unpackhi_epi8(bytes, attrs));
}
inline void StoreEight(Cell* cells, const std::uint8_t* codes, __m128i attrs) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), _mm_unpacklo_epi8(bytes, attrs));
}
inline void StoreFour(Cell* cells, const std::uint8_t* codes, __m128i attrs) {
  std::uint32_t four;
  std::memcpy(&four, codes, sizeof four);
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(four));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cells), _mm_unpacklo_epi8(bytes, attrs));
}
#endif
// Two codes as two cells.
inline void StoreTwo(Cell* cells, const std::uint8_t* codes, std::uint8_t attr) {
  cells[0] = Cell{codes[0], attr};
  cells[1] = Cell{codes[1], attr};
}

// The n codes (n >= 1) in the attribute from cells on, in two stores of the largest size that fits (the
// second may overlap the first, storing the same cells again), runs of sixteen or more in
// whole vectors.
void StoreRun(Cell* cells, const std::uint8_t* codes, std::size_t n, std::uint8_t attr) {
#if defined(__SSE2__)
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, code) == 0);
  if (n >= 8) {
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    if (n < 16) {
      StoreEight(cells, codes, attrs);
      StoreEight(cells + n - 8, codes + n - 8, attrs);
      return;
    }
    for (std::size_t i = 0; i + 16 < n; i += 16) StoreSixteen(cells + i, codes + i, attrs);
    StoreSixteen(cells + n - 16, codes + n - 16, attrs);
    return;
  }
  if (n >= 4) {
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    StoreFour(cells, codes, attrs);
    StoreFour(cells + n - 4, codes + n - 4, attrs);
    return;
  }
#else
  if (n >= 4) {
    for (std::size_t i = 0; i < n; ++i) cells[i] = Cell{codes[i], attr};
    return;
  }
#endif
  if (n >= 2) {
    StoreTwo(cells, codes, attr);
    StoreTwo(cells + n - 2, codes + n - 2, attr);
    return;
  }
  cells[0] = Cell{codes[0], attr};
}

// The cells a row holds from col on, at most n of them: false (and counted) when some lie
// outside the grid.
bool ClipToRow(ScreenState& s, int col, int row, std::size_t& n) {
  if (n == 0) return true;
  if (!InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    n = 0;
    return false;
  }
  const std::size_t room = static_cast<std::size_t>(s.ScreenCols - col + 1);
  if (n <= room) return true;
  ++s.OutOfGridAccesses;
  n = room;
  return false;
}

// Clips a rectangle in screen coordinates to the grid; false when nothing of it remains.
bool ClipToGrid(const ScreenState& s, int& left, int& top, int& right, int& bottom) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, static_cast<int>(s.ScreenCols));
  bottom = std::min(bottom, static_cast<int>(s.ScreenRows));
  return left <= right && top <= bottom;
}

// Converts a rectangle in window coordinates to screen coordinates, clamped to the window.
// False when nothing of it remains.
bool WindowRect(const ScreenState& s, int& left, int& top, int& right, int& bottom) {
  left = std::max(left, 1) + s.WindowLeft - 1;
  top = std::max(top, 1) + s.WindowTop - 1;
  right = std::min(right + s.WindowLeft - 1, static_cast<int>(s.WindowRight));
  bottom = std::min(bottom + s.WindowTop - 1, static_cast<int>(s.WindowBottom));
  return left <= right && top <= bottom;
}

// Cells from .. to of a row (screen coordinates, inside the grid) are about to be overwritten:
// a wide character with one half among them and the other outside them is never left split, so
// the other half becomes a blank (its attribute kept).
[[gnu::noinline]] void CutWideAround(ScreenState& s, int row, CellExtra* extras, int from, int to) {
  Cell* const cells = s.Cells[s.RowSlot[row - 1]];
  const auto blank = [cells, extras](int at) {
    cells[at - 1].code = ' ';
    extras[at - 1] = 0;
  };
  if ((extras[from - 1] & ExtraWideRight) && from > 1) blank(from - 1);
  if ((extras[to - 1] & ExtraWideLeft) && to < s.ScreenCols) blank(to + 1);
}

// Before the cells of a rectangle narrower than the screen (screen coordinates, inside the grid)
// move: a wide character across its left or right edge becomes blanks.
__attribute__((noinline)) void CutWideAcross(ScreenState& s, int left, int top, int right, int bottom) {
  for (int r = top; r <= bottom; ++r) {
    CellExtra* const extras = ExtraRow(s, r);
    if (!extras) continue;
    Cell* const cells = s.Cells[s.RowSlot[r - 1]];
    const auto blank = [cells, extras](int at) {
      cells[at - 1].code = cells[at].code = ' ';
      extras[at - 1] = extras[at] = 0;
    };
    if (left > 1 && (extras[left - 1] & ExtraWideRight)) blank(left - 1);
    if (right < s.ScreenCols && (extras[right - 1] & ExtraWideLeft)) blank(right);
  }
}

// The extra words of the rectangle (screen coordinates, inside the grid) become the blanks'
// (BlankExtra), a wide character cut at its left or right edge going with them; a row cleared to
// 0 across the whole screen holds none any more.
__attribute__((noinline)) void SetBlankExtras(ScreenState& s, int left, int top, int right, int bottom) {
  const std::size_t n = static_cast<std::size_t>(right - left + 1);
  for (int r = top; r <= bottom; ++r)
    if (CellExtra* extras = ExtraRow(s, r)) std::fill_n(extras + left - 1, n, s.BlankExtra);
}
__attribute__((noinline)) void ClearExtras(ScreenState& s, int left, int top, int right, int bottom) {
  if (s.WideCells && (left > 1 || right < s.ScreenCols)) [[unlikely]]
    for (int r = top; r <= bottom; ++r)
      if (CellExtra* extras = ExtraRow(s, r)) CutWideAround(s, r, extras, left, right);
  if (s.BlankExtra != 0) [[unlikely]] {
    SetBlankExtras(s, left, top, right, bottom);
    return;
  }
  const std::size_t n = static_cast<std::size_t>(right - left + 1);
  for (int r = top; r <= bottom; ++r)
    if (CellExtra* extras = ExtraRow(s, r)) {
      std::fill_n(extras + left - 1, n, 0);
      if (left == 1 && right == s.ScreenCols) s.SlotExtras[s.RowSlot[r - 1]] = false;
    }
}

// n copies of the cell from column left on in rows top to bottom, in one loop that makes the
// vector of cells once.
[[gnu::noinline]] void FillRows(ScreenState& s, int left, int top, int bottom, std::size_t n, Cell cell) {
  for (int r = top; r <= bottom; ++r) FillCellRun(WrittenRow(s, r) + left - 1, n, cell);
}

void FillRect(ScreenState& s, int left, int top, int right, int bottom, Cell cell) {
  const std::size_t n = static_cast<std::size_t>(right - left + 1);
  if (top == bottom)
    FillRun(WrittenRow(s, top) + left - 1, n, cell);
  else
    FillRows(s, left, top, bottom, n, cell);
  if (s.ExtraCells) ClearExtras(s, left, top, right, bottom);
}

// memmove of n slot numbers; 16 to 32 of them (a scroll of the usual windows by one row) in two
// sixteen-byte steps, both read before either is written.
inline void MoveSlots(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
#if defined(__SSE2__)
  if (n >= 16 && n <= 32) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), tail);
    return;
  }
#endif
  std::memmove(to, from, n);
}

// The height slots from first on move count places towards the front, the first count of them
// going to the back. A scroll by one row (either way) is one move.
void RotateSlots(std::uint8_t* first, int height, int count) {
  const auto bytes = [](int k) { return static_cast<std::size_t>(k); };
  if (count == 1) {
    const std::uint8_t front = first[0];
    MoveSlots(first, first + 1, bytes(height - 1));
    first[height - 1] = front;
  } else if (count == height - 1) {
    const std::uint8_t back = first[height - 1];
    MoveSlots(first + 1, first, bytes(height - 1));
    first[0] = back;
  } else {
    std::rotate(first, first + count, first + height);
  }
}

// Copies the cells of columns left..right from the row count rows below (count > 0) or above
// (count < 0), for every row of top..bottom that has one; screen coordinates inside the grid.
__attribute__((noinline)) void MoveCells(ScreenState& s, int left, int top, int right, int bottom, int count) {
  const std::size_t width = static_cast<std::size_t>(right - left + 1);
  const auto copy = [&](int to, int from) {
    std::memcpy(WrittenRow(s, to) + left - 1, s.Cells[s.RowSlot[from - 1]] + left - 1,
                width * sizeof(Cell));
    if (CellExtra* extras = s.ExtraCells && s.SlotExtras[s.RowSlot[from - 1]]
                                ? ExtraRowFor(s, to, 1)
                                : ExtraRow(s, to)) {
      std::memcpy(extras + left - 1, s.Extras[s.RowSlot[from - 1]] + left - 1,
                  width * sizeof(CellExtra));
      if (s.MarkCells)
        std::memcpy(s.Marks[s.RowSlot[to - 1]] + left - 1, s.Marks[s.RowSlot[from - 1]] + left - 1,
                    width * sizeof(CellMarks));
    }
  };
  if (count > 0) {
    for (int r = top; r + count <= bottom; ++r) copy(r, r + count);
  } else {
    for (int r = bottom; r + count >= top; --r) copy(r, r + count);
  }
}

// Moves the rows of the rectangle (screen coordinates, inside the grid) by n rows, up when
// n > 0 and down when n < 0, opening blank rows; |n| >= height blanks it. Whole rows move by
// rotating their slots.
void ShiftRows(ScreenState& s, int left, int top, int right, int bottom, int n, Cell blank) {
  const int height = bottom - top + 1;
  const int count = n < 0 ? -n : n;
  if (count == 0 || count >= height) {
    FillRect(s, left, top, right, bottom, blank);
    return;
  }
  if (left == 1 && right == s.ScreenCols) {
    RotateSlots(s.RowSlot + top - 1, height, n > 0 ? count : height - count);
  } else {
    // Only whole wide characters move: those across the rectangle's edges are cut first.
    if (s.WideCells) CutWideAcross(s, left, top, right, bottom);
    MoveCells(s, left, top, right, bottom, n);
  }
  if (n > 0)
    FillRect(s, left, bottom - count + 1, right, bottom, blank);
  else
    FillRect(s, left, top, right, top + count - 1, blank);
}

// WriteCell's extra word in a row that holds some, after CutWideAround (out of line and last,
// so that the write's common path keeps its registers); at and rowAt count from 0.
[[gnu::noinline]] void ClearExtraCuttingWide(std::size_t at, std::size_t rowAt) {
  ScreenState& s = TheScreen;
  const int col = static_cast<int>(at) + 1, row = static_cast<int>(rowAt) + 1;
  CellExtra* const extras = s.Extras[s.RowSlot[row - 1]];
  CutWideAround(s, row, extras, col, col);
  extras[at] = 0;
}

// FillCells' extra words (the plane on): those of the row's n cells from at on become the
// blanks', after CutWideAround (out of line and last, as above; at and rowAt count from 0).
[[gnu::noinline]] void FillBlankExtras(std::size_t at, std::size_t rowAt, std::size_t n) {
  ScreenState& s = TheScreen;
  const int row = static_cast<int>(rowAt) + 1;
  CellExtra* const extras = ExtraRow(s, row);
  if (!extras) return;
  const int col = static_cast<int>(at) + 1;
  if (s.WideCells) CutWideAround(s, row, extras, col, col + static_cast<int>(n) - 1);
  if (s.BlankExtra != 0) [[unlikely]]
    std::fill_n(extras + col - 1, n, s.BlankExtra);
  else
    std::fill_n(extras + col - 1, n, 0);
}

// Before DeleteChar removes cell col of a row and moves col + 1 .. R one left (R the window's
// right column): the other half of a wide character at col becomes a blank, and one whose left
// half is at R with its right half beyond it (which does not move) becomes blanks.
[[gnu::noinline]] void CutWideForDelete(ScreenState& s, Cell* cells, int row, int col, int right) {
  CellExtra* const extras = ExtraRow(s, row);
  if (!extras) return;
  CutWideAround(s, row, extras, col, col);
  if (col < right && right < s.ScreenCols && (extras[right - 1] & ExtraWideLeft)) {
    cells[right - 1].code = cells[right].code = ' ';
    extras[right - 1] = extras[right] = 0;
  }
}

}  // namespace

void ResetScreenState() { TheScreen = ScreenState(); }

void SetTerminalSize(int cols, int rows) {
  TheScreen.ReportedCols = cols;
  TheScreen.ReportedRows = rows;
}

void SetMonochromeDisplay(bool monochrome) { TheScreen.ReportedMonochrome = monochrome; }

void DetectScreen() {
  ScreenState& s = TheScreen;
  int cols = s.ReportedCols > 0 ? s.ReportedCols : SessionCols;
  int rows = s.ReportedRows > 0 ? s.ReportedRows : SessionScreenRows;
  if (cols < 40 || cols > DetectedMaxCols) cols = SessionCols;
  if (rows < 8 || rows > DetectedMaxRows) rows = SessionScreenRows;
  s.ScreenCols = static_cast<std::uint8_t>(cols);
  s.ScreenRows = static_cast<std::uint8_t>(rows);
  s.AdapterType = s.ReportedMonochrome ? AdapterMda : AdapterVgaColour;
  s.WindowLeft = s.WindowTop = 1;
  s.WindowRight = s.ScreenCols;
  s.WindowBottom = s.ScreenRows;
  s.CursorCol = s.CursorRow = 1;
  MarkScreenChanged();
}

void ScrollUp(int left, int top, int right, int bottom, int n) {
  ScreenState& s = TheScreen;
  const Cell blank{' ', s.DisplayAttr};
  // A line feed's scroll, the commonest: whole rows (the window and the rectangle as wide as
  // the screen) by one, so that only the rows need converting to screen coordinates.
  if (n == 1 && left <= 1 && s.WindowLeft == 1 && right >= s.ScreenCols &&
      s.WindowRight == s.ScreenCols) {
    top = std::max(top, 1) + s.WindowTop - 1;
    bottom = std::min(bottom + s.WindowTop - 1, static_cast<int>(s.WindowBottom));
    if (top >= bottom) {
      if (top == bottom) FillRect(s, 1, top, s.ScreenCols, bottom, blank);  // one row: blanked
      return;
    }
    // The slot map moves by one and the slot that comes out at the bottom is blanked.
    std::uint8_t* first = s.RowSlot + top - 1;
    const std::uint8_t opened = first[0];
    MoveSlots(first, first + 1, static_cast<std::size_t>(bottom - top));
    first[bottom - top] = opened;
    s.SlotDirty[opened] = true;
    FillCellRun(s.Cells[opened], s.ScreenCols, blank);
    if (s.SlotExtras[opened]) [[unlikely]]  // the row that left at the top had extra words
      ClearExtras(s, 1, bottom, s.ScreenCols, bottom);
    return;
  }
  if (!WindowRect(s, left, top, right, bottom)) return;
  ShiftRows(s, left, top, right, bottom, n <= 0 ? bottom - top + 1 : n, blank);
}

void ScrollDown(int left, int top, int right, int bottom, int n) {
  ScreenState& s = TheScreen;
  if (!WindowRect(s, left, top, right, bottom)) return;
  ShiftRows(s, left, top, right, bottom, n <= 0 ? -(bottom - top + 1) : -n,
            Cell{' ', s.DisplayAttr});
}

void SetBlankExtra(CellExtra extra) {
  ScreenState& s = TheScreen;
  s.BlankExtra = s.ExtraCells ? extra : 0;
  // Every row may get such blanks: flagged as holding extra words, each is found by the paths
  // that skip rows without them (a flagged row may hold only zeros).
  if (s.BlankExtra != 0) std::fill(std::begin(s.SlotExtras), std::end(s.SlotExtras), true);
}

void SetCursor(int col, int row) {
  ScreenState& s = TheScreen;
  if (!InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return;
  }
  s.CursorCol = static_cast<std::uint8_t>(col);
  s.CursorRow = static_cast<std::uint8_t>(row);
}


Cell ReadCell(int col, int row) {
  ScreenState& s = TheScreen;
  if (!InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return Cell{' ', s.DisplayAttr};
  }
  return s.Cells[s.RowSlot[row - 1]][col - 1];
}

void WriteCell(int col, int row, Cell cell) {
  ScreenState& s = TheScreen;
  if (!InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return;
  }
  WrittenRow(s, row)[col - 1] = cell;
  if (CellExtra* extras = ExtraRow(s, row)) {
    if (s.WideCells) [[unlikely]] {
      ClearExtraCuttingWide(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(row - 1));
      return;
    }
    extras[col - 1] = 0;
  }
}

CellExtra ReadCellExtra(int col, int row) {
  ScreenState& s = TheScreen;
  if (!InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return 0;
  }
  const CellExtra* extras = ExtraRow(s, row);
  return extras ? extras[col - 1] : 0;
}

void WriteCellExtra(int col, int row, Cell cell, CellExtra extra) {
  ScreenState& s = TheScreen;
  if (!InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return;
  }
  WrittenRow(s, row)[col - 1] = cell;
  if (CellExtra* extras = ExtraRowFor(s, row, extra)) extras[col - 1] = extra;
}

void AddCellMark(int col, int row, char32_t mark) {
  ScreenState& s = TheScreen;
  if (!InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return;
  }
  if (!s.ExtraCells || mark > 0xFFFF) return;
  CellExtra* extras = ExtraRowFor(s, row, ExtraMarks);
  const std::uint8_t slot = s.RowSlot[row - 1];
  CellMarks& marks = s.Marks[slot][col - 1];
  if (!(extras[col - 1] & ExtraMarks)) {
    extras[col - 1] |= ExtraMarks;
    marks = static_cast<CellMarks>(mark);
  } else if (CellMark(marks, 1) == 0) {
    marks |= static_cast<CellMarks>(mark) << 16;
  } else {
    return;  // the cell holds as many as it can
  }
  s.MarkCells = true;
  s.SlotDirty[slot] = true;
}

CellMarks ReadCellMarks(int col, int row) {
  ScreenState& s = TheScreen;
  if (!InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return 0;
  }
  const CellExtra* extras = ExtraRow(s, row);
  return extras && (extras[col - 1] & ExtraMarks) ? s.Marks[s.RowSlot[row - 1]][col - 1] : 0;
}

void StoreCellRun(int col, int row, const std::uint8_t* codes, std::size_t n, std::uint8_t attr) {
  ScreenState& s = TheScreen;
  // A run of one cell or more that fits its row, tested at once (n - 1 wraps high for none).
  const bool fits = InGrid(s, col, row) && n - 1 < static_cast<std::size_t>(s.ScreenCols - col + 1);
  if (!fits) [[unlikely]]
    ClipToRow(s, col, row, n);
  if (n != 0) StoreRun(WrittenRow(s, row) + col - 1, codes, n, attr);
}

void StoreExtraRun(int col, int row, std::size_t n, CellExtra extra) {
  ScreenState& s = TheScreen;
  ClipToRow(s, col, row, n);
  if (CellExtra* extras = n != 0 ? ExtraRowFor(s, row, extra) : nullptr)
    std::fill_n(extras + col - 1, n, extra);
}

void FillCells(int col, int row, std::size_t n, Cell cell) {
  ScreenState& s = TheScreen;
  ClipToRow(s, col, row, n);
  if (n == 0) return;
  const std::size_t at = static_cast<std::size_t>(col - 1), rowAt = static_cast<std::size_t>(row - 1);
  FillRun(WrittenRow(s, row) + at, n, cell);
  if (s.ExtraCells) FillBlankExtras(at, rowAt, n);
}

void FillScreenRect(int left, int top, int right, int bottom, Cell cell) {
  ScreenState& s = TheScreen;
  if (ClipToGrid(s, left, top, right, bottom)) FillRect(s, left, top, right, bottom, cell);
}

void DeleteChar(int col, int row) {
  ScreenState& s = TheScreen;
  if (!InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return;
  }
  const int right = s.WindowRight;
  if (col > right) return;  // right of the window: nothing moves
  Cell* cells = WrittenRow(s, row);
  if (s.WideCells) [[unlikely]]
    CutWideForDelete(s, cells, row, col, right);
  if (col < right)
    std::memmove(cells + col - 1, cells + col, static_cast<std::size_t>(right - col) * sizeof(Cell));
  cells[right - 1] = Cell{' ', s.DisplayAttr};
  if (CellExtra* extras = ExtraRow(s, row)) {
    std::memmove(extras + col - 1, extras + col, static_cast<std::size_t>(right - col) * sizeof(CellExtra));
    extras[right - 1] = s.BlankExtra;
    if (s.MarkCells) {
      CellMarks* marks = s.Marks[s.RowSlot[row - 1]];
      std::memmove(marks + col - 1, marks + col, static_cast<std::size_t>(right - col) * sizeof(CellMarks));
    }
  }
}

namespace {

// Before InsertChar moves cells col .. R - 1 of a row one right (R the window's right column):
// a wide character is never split, so one whose right half is at col, and one whose left half
// would be moved into R with its right half lost, become blanks.
[[gnu::noinline]] void CutWideForInsert(ScreenState& s, Cell* cells, int row, int col, int right) {
  CellExtra* const extras = ExtraRow(s, row);
  if (!extras) return;
  const auto blank = [cells, extras](int at) {
    cells[at - 1].code = ' ';
    extras[at - 1] = 0;
  };
  if ((extras[col - 1] & ExtraWideRight) && col > 1) {
    blank(col - 1);
    blank(col);
  }
  if (col < right && (extras[right - 2] & ExtraWideLeft)) {
    blank(right - 1);
    blank(right);
  }
}

}  // namespace

void InsertChar(int col, int row, std::uint8_t character) {
  ScreenState& s = TheScreen;
  if (!InGrid(s, col, row)) {
    ++s.OutOfGridAccesses;
    return;
  }
  const int right = s.WindowRight;
  if (col > right) return;  // right of the window: nothing moves
  Cell* cells = WrittenRow(s, row);
  if (s.WideCells) [[unlikely]]
    CutWideForInsert(s, cells, row, col, right);
  if (col < right)
    std::memmove(cells + col, cells + col - 1, static_cast<std::size_t>(right - col) * sizeof(Cell));
  cells[col - 1] = Cell{character, s.DisplayAttr};
  if (CellExtra* extras = ExtraRow(s, row)) {
    std::memmove(extras + col, extras + col - 1, static_cast<std::size_t>(right - col) * sizeof(CellExtra));
    extras[col - 1] = s.BlankExtra;
    if (s.MarkCells) {
      CellMarks* marks = s.Marks[s.RowSlot[row - 1]];
      std::memmove(marks + col, marks + col - 1, static_cast<std::size_t>(right - col) * sizeof(CellMarks));
    }
  }
}

void InsertChars(int col, int row, std::size_t n, std::uint8_t character) {
  ScreenState& s = TheScreen;
  // With the extra plane on (wide characters, marks) one cell at a time, as InsertChar moves them.
  if (s.ExtraCells || !InGrid(s, col, row)) {
    for (std::size_t i = 0; i < n; ++i) InsertChar(col, row, character);
    return;
  }
  const int right = s.WindowRight;
  if (col > right || n == 0) return;  // right of the window: nothing moves
  n = std::min(n, static_cast<std::size_t>(right - col + 1));
  Cell* cells = WrittenRow(s, row) + col - 1;
  std::memmove(cells + n, cells, (static_cast<std::size_t>(right - col + 1) - n) * sizeof(Cell));
  std::fill_n(cells, n, Cell{character, s.DisplayAttr});
}

void FillRect(int left, int top, int right, int bottom, std::uint8_t character) {
  ScreenState& s = TheScreen;
  if (!WindowRect(s, left, top, right, bottom)) return;
  FillRect(s, left, top, right, bottom, Cell{character, s.DisplayAttr});
}

std::string IntToText(std::int32_t value) { return std::to_string(value); }

const Cell* ScreenRowCells(int row) {
  const ScreenState& s = TheScreen;
  if (static_cast<unsigned>(row - 1) >= s.ScreenRows) return nullptr;
  return s.Cells[s.RowSlot[row - 1]];
}

const CellExtra* ScreenRowExtras(int row) {
  ScreenState& s = TheScreen;
  if (static_cast<unsigned>(row - 1) >= s.ScreenRows) return nullptr;
  return ExtraRow(s, row);
}

const CellMarks* ScreenRowMarks(int row) {
  const ScreenState& s = TheScreen;
  if (!s.MarkCells || static_cast<unsigned>(row - 1) >= s.ScreenRows) return nullptr;
  return s.Marks[s.RowSlot[row - 1]];
}

bool RowChanged(int row) {
  const ScreenState& s = TheScreen;
  if (static_cast<unsigned>(row - 1) >= s.ScreenRows) return false;
  const std::uint8_t slot = s.RowSlot[row - 1];
  return s.SlotDirty[slot] || slot != s.DrawnSlot[row - 1];
}

void ClearScreenChanges() {
  ScreenState& s = TheScreen;
  std::fill(std::begin(s.SlotDirty), std::end(s.SlotDirty), false);
  std::copy(std::begin(s.RowSlot), std::end(s.RowSlot), std::begin(s.DrawnSlot));
}

void MarkScreenChanged() {
  std::fill(std::begin(TheScreen.SlotDirty), std::end(TheScreen.SlotDirty), true);
}

}  // namespace halyard
