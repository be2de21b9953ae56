// Received text that needs more than the console's teletype: character sets and the deferred
// wrap of the VT102 emulation, UTF-8 decoding into Unicode cells, wide characters. Cells are
// written through the screen layer (WriteCellExtra), the cursor through the screen state.
#include "term/text.h"

#include <string_view>

#include "term/console.h"
#include "term/printer.h"
#include "term/screen.h"
#include "term/sequences.h"
#include "term/unicode.h"

namespace halyard {
namespace {

constexpr std::uint8_t Del = 0x7F;
// What a Unicode cell keeps as its code for readers of codes (the printer's screen copy).
constexpr std::uint8_t UnicodeStandIn = '?';

// One character to place: the code the cell keeps and, for a Unicode cell, its character.
struct Glyph {
  std::uint8_t code = ' ';
  char32_t unicode = 0;
};

// DEC special graphics for 0x5F..0x7E: the PC glyph of the same shape (or the nearest one) and
// the Unicode character (VT102 manual, table of the special graphics set).
struct SpecialGraphic {
  std::uint8_t pc;
  char32_t unicode;
};
constexpr SpecialGraphic SpecialGraphics[] = {
    {' ', 0},         // _ blank
    {0x04, 0x25C6},   // ` diamond
    {0xB1, 0x2592},   // a checkerboard
    {0xFE, 0x2409},   // b HT
    {0xFE, 0x240C},   // c FF
    {0xFE, 0x240D},   // d CR
    {0xFE, 0x240A},   // e LF
    {0xF8, 0x00B0},   // f degree
    {0xF1, 0x00B1},   // g plus or minus
    {0xFE, 0x2424},   // h NL
    {0xFE, 0x240B},   // i VT
    {0xD9, 0x2518},   // j lower right corner
    {0xBF, 0x2510},   // k upper right corner
    {0xDA, 0x250C},   // l upper left corner
    {0xC0, 0x2514},   // m lower left corner
    {0xC5, 0x253C},   // n crossing lines
    {0xC4, 0x23BA},   // o scan line 1
    {0xC4, 0x23BB},   // p scan line 3
    {0xC4, 0x2500},   // q scan line 5, the horizontal line
    {0xC4, 0x23BC},   // r scan line 7
    {'_', 0x23BD},    // s scan line 9
    {0xC3, 0x251C},   // t left tee
    {0xB4, 0x2524},   // u right tee
    {0xC1, 0x2534},   // v bottom tee
    {0xC2, 0x252C},   // w top tee
    {0xB3, 0x2502},   // x vertical line
    {0xF3, 0x2264},   // y less than or equal
    {0xF2, 0x2265},   // z greater than or equal
    {0xE3, 0x03C0},   // { pi
    {'=', 0x2260},    // | not equal
    {0x9C, 0x00A3},   // } pound sign
    {0xFA, 0x00B7},   // ~ centred dot
};

// A byte below 0x80 through the character set in use (G0, or G1 after SO).
Glyph Designated(const TermState& t, std::uint8_t byte) {
  const std::uint8_t set = t.Charsets[t.Shift];
  if (set == '0' && byte >= 0x5F && byte <= 0x7E) {
    const SpecialGraphic& g = SpecialGraphics[byte - 0x5F];
    return t.Modes.Utf8 && g.unicode != 0 ? Glyph{g.pc, g.unicode} : Glyph{g.pc, 0};
  }
  if (set == 'A' && byte == '#') return t.Modes.Utf8 ? Glyph{0x9C, 0x00A3} : Glyph{0x9C, 0};
  return Glyph{byte, 0};
}

// The other half of a wide character at col becomes a blank (its cell is about to be
// overwritten).
void BreakWideAt(int col, int row) {
  const ScreenState& s = Screen();
  if (!s.WideCells || col < 1 || col > s.ScreenCols) return;
  const CellExtra extra = ReadCellExtra(col, row);
  if ((extra & ExtraWideLeft) && col < s.ScreenCols) {
    WriteCell(col + 1, row, Cell{' ', ReadCell(col + 1, row).attr});
  } else if ((extra & ExtraWideRight) && col > 1) {
    WriteCell(col - 1, row, Cell{' ', ReadCell(col - 1, row).attr});
  }
}

// The VT102 emulation's glyph: the pending wrap first, insert mode, then the cell (two for a
// wide character); in the window's right column the cursor stays and the wrap becomes pending.
void PutVt102(TermState& t, Glyph g, int width) {
  ScreenState& s = Screen();
  const int left = s.WindowLeft, right = s.WindowRight;
  if (width == 2 && right == left) width = 1;
  if (t.WrapPending) {
    t.WrapPending = false;
    if (t.AutoWrap) NextLine();
  }
  int col = s.CursorCol < right ? s.CursorCol : right;
  if (width == 2 && col == right) {
    // A wide character never splits: it wraps first, or without wrapping takes the last two.
    if (t.AutoWrap) {
      NextLine();
      col = left;
    } else {
      col = right - 1;
    }
  }
  const int row = s.CursorRow;
  if (t.InsertMode)
    for (int i = 0; i < width; ++i) InsertChar(col, row, ' ');
  if (s.ExtraCells) {
    BreakWideAt(col, row);
    if (width == 2) BreakWideAt(col + 1, row);
  }
  const std::uint8_t attr = s.DisplayAttr;
  if (width == 2) s.WideCells = true;
  WriteCellExtra(col, row, Cell{g.code, attr},
                 s.DisplayExtra | g.unicode | (width == 2 ? ExtraWideLeft : 0));
  if (width == 2) WriteCellExtra(col + 1, row, Cell{' ', attr}, s.DisplayExtra | ExtraWideRight);
  const int last = col + width - 1;
  if (last >= right) {
    s.CursorCol = static_cast<std::uint8_t>(right);
    t.WrapPending = t.AutoWrap;
  } else {
    s.CursorCol = static_cast<std::uint8_t>(last + 1);
  }
}

// A Unicode character in the other emulation: where DisplayChar would store a glyph, with the
// character in the extra plane; a wide character is two such stores, wrapping first in the
// window's right column so that it never splits.
void PutAnsiUnicode(TermState& t, char32_t unicode, int width) {
  ScreenState& s = Screen();
  const CellExtra saved = s.DisplayExtra;
  const auto store = [&](std::uint8_t code, CellExtra extra) {
    if (t.InsertMode) InsertChar(s.CursorCol, s.CursorRow, ' ');
    const bool atEdge =
        s.CursorCol == s.ScreenCols && (!t.AutoWrap || s.CursorRow == t.RegionBottom);
    if (s.ExtraCells) BreakWideAt(s.CursorCol, s.CursorRow);
    if (atEdge) {
      WriteCellExtra(s.CursorCol, s.CursorRow, Cell{code, s.DisplayAttr}, saved | extra);
      return;
    }
    s.DisplayExtra = saved | extra;
    ConsoleWrite(std::string_view(reinterpret_cast<const char*>(&code), 1));
    s.DisplayExtra = saved;
  };
  if (width == 2) {
    s.WideCells = true;
    if (s.CursorCol >= s.WindowRight && t.AutoWrap) store(' ', 0);
    // Where the teletype would not wrap, the last two columns take it.
    if (s.CursorCol >= s.WindowRight && s.WindowRight > s.WindowLeft)
      s.CursorCol = static_cast<std::uint8_t>(s.WindowRight - 1);
    store(UnicodeStandIn, unicode | ExtraWideLeft);
    store(' ', ExtraWideRight);
  } else {
    store(unicode < 0x80 ? static_cast<std::uint8_t>(unicode) : UnicodeStandIn, unicode);
  }
}

// A zero-width character (a combining mark) goes over the character left of the cursor (the
// cursor's own while a wrap is pending; a wide character's left half), as tmux combines them. In
// the window's left column there is no such character and the mark is dropped.
void AttachMark(const TermState& t, char32_t mark) {
  const ScreenState& s = Screen();
  int col = s.CursorCol;
  const int row = s.CursorRow;
  if (!t.WrapPending) {
    if (col <= s.WindowLeft) return;
    --col;
  }
  if ((ReadCellExtra(col, row) & ExtraWideRight) && col > s.WindowLeft) --col;
  AddCellMark(col, row, mark);
}

// A decoded character: C1 controls are not shown, zero-width characters join the character
// before them.
void PutUnicode(TermState& t, char32_t unicode) {
  if (unicode < 0xA0) return;  // C1 controls (U+0080..U+009F); below them nothing comes here
  const int width = CharWidth(unicode);
  if (width == 0) {
    AttachMark(t, unicode);
    return;
  }
  if (t.Modes.Vt102)
    PutVt102(t, Glyph{UnicodeStandIn, unicode}, width);
  else
    PutAnsiUnicode(t, unicode, width);
}

}  // namespace

void NextLine() {
  ScreenState& s = Screen();
  Term().WrapPending = false;
  s.CursorCol = s.WindowLeft;
  TermLineFeed();
}

void PutReceivedByte(TermState& t, std::uint8_t byte) {
  if (t.PrinterController) PrintString(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  if (byte >= 0x80 && t.Modes.Utf8) {
    const Utf8Output out = Utf8Feed(t.Decoder, byte);
    for (int i = 0; i < out.Count; ++i) PutUnicode(t, out.Chars[i]);
    return;
  }
  if (byte < 0x20 || byte == Del) return;  // controls the VT102 does not act on, and DEL
  PutVt102(t, byte < 0x80 ? Designated(t, byte) : Glyph{byte, 0}, 1);
}

void FlushUtf8(TermState& t) {
  Utf8Abandon(t.Decoder);
  PutUnicode(t, ReplacementCharacter);
}


void BreakWideCharacterRun(int col, int row, std::size_t n) {
  BreakWideAt(col, row);
  BreakWideAt(col + static_cast<int>(n) - 1, row);
}

}  // namespace halyard
