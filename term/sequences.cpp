// Actions of the escape and control sequences: cursor motion, erase, scrolling region, line
// insert/delete, attributes, modes, tab stops, the ESC # markers. They change the screen only
// through the console and the screen layer; every cursor motion goes through CursorTo and
// CursorStep, which leave the cursor in place for a target outside the window.
#include "term/sequences.h"

#include <algorithm>
#include <array>

#include "term/console.h"
#include "term/emulator.h"
#include "term/printer.h"
#include "term/reports.h"
#include "term/screen.h"
#include "term/text.h"

namespace halyard {
namespace {

// A count parameter: 0 counts as 1.
int Count(std::uint8_t value) { return value == 0 ? 1 : value; }

// The window's size; the VT102 emulation's positions and limits are taken from it.
int WindowCols() { return Screen().WindowRight - Screen().WindowLeft + 1; }
int WindowRows() { return Screen().WindowBottom - Screen().WindowTop + 1; }

// The attribute byte of the normal rendition: light grey on black.
constexpr std::uint8_t NormalPenAttr = 0x07;

void UsePen(TermState& t) {
  t.CurAttr = PenAttr(t.Pen);
  DisplayAttr() = t.CurAttr;
  Screen().DisplayExtra = PenExtra(t.Pen);
}

constexpr std::uint8_t WithForeground(std::uint8_t attr, int colour) {
  return static_cast<std::uint8_t>((attr & ~AttrForegroundMask) | colour);
}
constexpr std::uint8_t WithBackground(std::uint8_t attr, int colour) {
  return static_cast<std::uint8_t>((attr & ~AttrBackgroundMask) | (colour << 4));
}

// ANSI colour order (black red green yellow blue magenta cyan white) to PC colour numbers.
constexpr int AnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t ApplyAttributeCode(std::uint8_t attr, std::uint8_t code, bool monochrome) {
  switch (code) {
    case 0:
      return 7;
    case 1:
      return attr | AttrBright;
    case 4:  // underline is shown as blue
      return WithForeground(attr, 1);
    case 5:
    case 6:
      return attr | AttrBlink;
    case 7:
      return ReversedAttr(attr);
    case 8:
      return WithBackground(WithForeground(attr, 0), 0);
    case 21:
    case 22:
      return attr & ~AttrBright;
    case 24:
      return WithForeground(attr, 7);
    case 25:
    case 26:
      return attr & ~AttrBlink;
    case 27:
      return WithBackground(WithForeground(attr, 7), 0);
    case 30:
      // Black on black would be invisible on the monochrome adapter.
      if (monochrome) return WithForeground(attr, 7) & ~AttrBright;
      return WithForeground(attr, 0);
    case 47:
      if (monochrome && AttrForeground(attr) == 7) attr = WithForeground(attr, 0);
      return WithBackground(attr, 7);
    default:
      if (code >= 31 && code <= 37) return WithForeground(attr, AnsiToPc[code - 30]);
      if (code >= 40 && code <= 46) return WithBackground(attr, AnsiToPc[code - 40]);
      return attr;
  }
}

}  // namespace

// The masks of most codes are taken from ApplyAttributeCode itself and checked against it on
// attributes that tell every bit apart, on either adapter; where they do not hold, the code is
// marked to go through ApplyAttributeCode.
constexpr std::array<AttributeChange, 256> AttributeChanges = [] {
  constexpr std::uint8_t Probes[] = {0x00, 0xFF, 0x0F, 0xF0, 0x33, 0xCC, 0x55, 0xAA};
  std::array<AttributeChange, 256> changes{};
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    AttributeChange& change = changes[c];
    change.keep = ApplyAttributeCode(0xFF, c, false);
    change.set = ApplyAttributeCode(0, c, false);
    for (const std::uint8_t a : Probes) {
      const auto masked = static_cast<std::uint8_t>((a & change.keep) | change.set);
      if (masked != ApplyAttributeCode(a, c, false) || masked != ApplyAttributeCode(a, c, true))
        change.byCode = true;
    }
  }
  return changes;
}();
static_assert(AttributeChanges[7].byCode && AttributeChanges[30].byCode &&
              AttributeChanges[47].byCode && !AttributeChanges[0].byCode &&
              !AttributeChanges[31].byCode && !AttributeChanges[27].byCode);

namespace {

[[gnu::noinline]] std::uint8_t AttributeByCode(std::uint8_t attr, std::uint8_t code, bool monochrome) {
  return ApplyAttributeCode(attr, code, monochrome);
}

// One code on the attribute: from the table, reverse video inline, the rest by the switch.
[[gnu::always_inline]] inline std::uint8_t ApplyAttributeChange(std::uint8_t attr, std::uint8_t code) {
  const AttributeChange& change = AttributeChanges[code];
  if (change.byCode) [[unlikely]] {
    if (code == 7) return ReversedAttr(attr);
    return AttributeByCode(attr, code, Screen().AdapterType == AdapterMda);
  }
  return static_cast<std::uint8_t>((attr & change.keep) | change.set);
}

}  // namespace

void AnsiSelectGraphicsCodes(TermState& t) {
  // There is always a first code (0 when none was given).
  std::uint8_t attr = ApplyAttributeChange(t.CurAttr, t.Params[1]);
  for (int i = 2; i <= t.ParamIndex; ++i) attr = ApplyAttributeChange(attr, t.Params[i]);
  t.CurAttr = attr;
  DisplayAttr() = attr;
}

void AnsiSetRegion(TermState& t) {
  const int rows = Screen().ScreenRows;
  const int p1 = Count(t.Params[1]);
  const int p2 = Count(t.Params[2]);
  if (t.ParamIndex == 2 && !t.FullScreen) {
    t.RegionLeft = 1;
    t.RegionTop = static_cast<std::uint8_t>(p1 < p2 && p1 < rows ? p1 : 1);
    t.RegionRight = t.WindowCols;
    t.RegionBottom = static_cast<std::uint8_t>(p2 > p1 && p2 < rows ? p2 : rows);
  } else {
    t.RegionLeft = 1;
    t.RegionTop = 1;
    t.RegionRight = Screen().ScreenCols;
    t.RegionBottom = static_cast<std::uint8_t>(rows);
  }
}

// The codes in order on the rendition. The arguments of the extended colours 38 and 48 are
// taken with them (a colour of the first sixteen is used).
void Vt102SelectGraphics(TermState& t) {
  Rendition& pen = t.Pen;
  if (t.ParamIndex == 1 && t.Params[1] == 0) {  // ESC [ m and ESC [ 0 m, the commonest
    pen = Rendition{};
    t.CurAttr = DisplayAttr() = NormalPenAttr;
    Screen().DisplayExtra = 0;
    return;
  }
  for (int i = 1; i <= t.ParamIndex; ++i) {
    const std::uint8_t code = t.Params[i];
    switch (code) {
      case 0:
        pen = Rendition{};
        break;
      case 1:
        pen.Bold = true;
        break;
      case 2:
        pen.Faint = true;
        break;
      case 22:
        pen.Bold = pen.Faint = false;
        break;
      case 4:
        pen.Underline = true;
        break;
      case 24:
        pen.Underline = false;
        break;
      case 5:
        pen.Blink = true;
        break;
      case 25:
        pen.Blink = false;
        break;
      case 7:
        pen.Reverse = true;
        break;
      case 27:
        pen.Reverse = false;
        break;
      case 39:
        pen.Fg = 7;
        pen.BrightFg = false;
        break;
      case 49:
        pen.Bg = 0;
        pen.BrightBg = false;
        break;
      case 38:
      case 48: {
        const bool indexed = i + 1 <= t.ParamIndex && t.Params[i + 1] == 5;
        if (indexed && i + 2 <= t.ParamIndex && t.Params[i + 2] < 16) {
          const std::uint8_t n = t.Params[i + 2];
          if (code == 38) {
            pen.Fg = static_cast<std::uint8_t>(AnsiToPc[n & 7]);
            pen.BrightFg = n >= 8;
          } else {
            pen.Bg = static_cast<std::uint8_t>(AnsiToPc[n & 7]);
            pen.BrightBg = n >= 8;
          }
        }
        i += indexed ? 2 : (i + 1 <= t.ParamIndex && t.Params[i + 1] == 2 ? 4 : 0);
        break;
      }
      default:
        if (code >= 30 && code <= 37) {
          pen.Fg = static_cast<std::uint8_t>(AnsiToPc[code - 30]);
          pen.BrightFg = false;
        } else if (code >= 90 && code <= 97) {
          pen.Fg = static_cast<std::uint8_t>(AnsiToPc[code - 90]);
          pen.BrightFg = true;
        } else if (code >= 40 && code <= 47) {
          pen.Bg = static_cast<std::uint8_t>(AnsiToPc[code - 40]);
          pen.BrightBg = false;
        } else if (code >= 100 && code <= 107) {
          pen.Bg = static_cast<std::uint8_t>(AnsiToPc[code - 100]);
          pen.BrightBg = true;
        }
        break;
    }
  }
  UsePen(t);
}

namespace {

// The cursor to column 1 of the window's top row, or of the region's with origin mode on.
void HomeCursor(const TermState& t) { CursorTo(1, t.OriginMode ? t.RegionTop : 1); }

// DECCOLM: 132 or 80 columns, never wider than the screen; the window is cleared, the region
// reset and the cursor homed.
void SetColumns(TermState& t, bool wide) {
  ScreenState& s = Screen();
  const int cols = std::min(wide ? 132 : 80, s.ScreenCols - s.WindowLeft + 1);
  ConsoleWindow(s.WindowLeft, s.WindowTop, s.WindowLeft + cols - 1, s.WindowBottom);
  t.RegionLeft = 1;
  t.RegionTop = 1;
  t.RegionRight = static_cast<std::uint8_t>(WindowCols());
  t.RegionBottom = static_cast<std::uint8_t>(WindowRows());
  {
    const EraseColours erase;
    ConsoleClear();
  }
  HomeCursor(t);
}

// Modes of the VT102 emulation; the marker is the sequence's first one.
void SetVt102Mode(TermState& t, std::uint8_t mode, bool dec, bool on) {
  switch (dec ? 1000 + mode : mode) {
    case 1001:  // DECCKM
      t.AppCursorKeys = on;
      return;
    case 1003:  // DECCOLM
      SetColumns(t, on);
      return;
    case 4:  // IRM
      t.InsertMode = on;
      return;
    case 1005:  // DECSCNM
      Screen().ReverseScreen = on;
      return;
    case 1006:  // DECOM
      t.OriginMode = on;
      HomeCursor(t);
      return;
    case 1007:  // DECAWM
      t.AutoWrap = on;
      if (!on) t.WrapPending = false;
      return;
    case 1008:  // DECARM
      t.AutoRepeat = on;
      return;
    case 1018:
      t.PrintFormFeed = on;
      return;
    case 1019:
      t.PrintFullScreen = on;
      return;
    case 20:  // LNM
      t.NewLineMode = on;
      return;
    case 1025: {
      CursorShape& shape = Screen().Cursor;
      shape.visible = on;
      return;
    }
    default:
      return;
  }
}

void SetMode(TermState& t, std::uint8_t mode, std::uint8_t marker, bool on) {
  const bool query = marker == '?';
  switch (mode) {
    case 1:
      if (query) t.AppCursorKeys = on;
      return;
    case 2:  // only the text: the keyboard is never locked and there is no VT52 mode
      if (query)
        ConsoleWrite(on ? "[ANSI=TRUE(NOVT52)]" : "[ANSI=FALSE(VT52)]");
      else
        ConsoleWrite(on ? "[KEYB=LOCK]" : "[KEYB=UNLOCK]");
      return;
    case 4:
      if (!query) t.InsertMode = on;
      return;
    case 7:
      if (query) t.AutoWrap = on;
      return;
    case 8:
      if (query) t.AutoRepeat = on;
      return;
    case 12:
      if (!query) t.LocalEcho = on;
      return;
    case 18:
      if (query) t.PrintFormFeed = on;
      return;
    case 19:
      if (query) t.PrintFullScreen = on;
      return;
    case 20:
      if (!query) t.NewLineMode = on;
      return;
    case 25:
      if (query) {
        CursorShape& shape = Screen().Cursor;
        shape.visible = on;
        if (on) {
          const bool mda = Screen().AdapterType == AdapterMda;
          shape.startLine = mda ? 12 : 6;
          shape.endLine = mda ? 13 : 7;
        }
      }
      return;
    case 255:
      if (marker != '=') return;
      // The options are saved only when full-screen mode starts and restored only when it
      // ends, so a repeated or unmatched sequence cannot lose them.
      if (on && !t.FullScreen) {
        t.SavedEmuOptions = t.EmuOptions;
        t.EmuOptions &= static_cast<std::uint8_t>(~EmuAvatarCodes);
      } else if (!on && t.FullScreen) {
        t.EmuOptions = t.SavedEmuOptions;
      }
      t.FullScreen = on;
      return;
    default:
      return;
  }
}

// ESC [ ... h and l: each parameter's mode, out of line so that the dispatch of the other finals
// needs no frame.
[[gnu::noinline]] void SetModes(TermState& t, bool on) {
  for (int i = 1; i <= t.ParamIndex; ++i) SetMode(t, t.Params[i], t.ParamPrefix[i], on);
}

// DECSTBM in the VT102 emulation: top and bottom rows of the window (a missing bottom is the
// window's last row, one beyond it is clamped); a region of less than two rows is refused.
// The cursor goes home.
void SetVt102Region(TermState& t) {
  const int rows = WindowRows();
  const int top = Count(t.Params[1]);
  int bottom = t.ParamIndex >= 2 && t.Params[2] != 0 ? t.Params[2] : rows;
  if (bottom > rows) bottom = rows;
  if (top >= bottom) return;
  t.RegionLeft = 1;
  t.RegionRight = static_cast<std::uint8_t>(WindowCols());
  t.RegionTop = static_cast<std::uint8_t>(top);
  t.RegionBottom = static_cast<std::uint8_t>(bottom);
  HomeCursor(t);
}

void SetRegion(TermState& t) {
  if (t.Modes.Vt102)
    SetVt102Region(t);
  else
    AnsiSetRegion(t);
}

void TabClear(TermState& t) {
  if (t.ParamIndex != 1) return;
  const std::uint8_t p1 = t.Params[1];
  if (t.Modes.Vt102) {
    if (p1 == 3) std::fill(std::begin(t.TabStops), std::end(t.TabStops), false);
    if (p1 != 0) return;
  }
  if (t.ParamPrefix[1] == '>') {
    if (p1 >= 1)
      for (int col = 1; col <= TabLimit(t); ++col) t.TabStops[col] = col % p1 == 0;
  } else if (p1 == 0) {
    const int col = ConsoleCursorX();
    if (col >= 1 && col <= TabLimit(t)) t.TabStops[col] = false;
  }
}

// Insert (down) or delete (up) lines at the cursor row. Ignored with the cursor outside the
// scrolling region, as the VT102 does: the rectangle would otherwise leave the region.
// In the VT102 emulation the cursor also goes to column 1.
void InsertDeleteLines(TermState& t, bool insert) {
  const int row = ConsoleCursorY();
  if (row < t.RegionTop || row > t.RegionBottom) return;
  const int n = Count(t.Params[1]);
  const EraseColours erase;
  if (t.Modes.Vt102) CursorTo(1, row);
  if (insert)
    ScrollDown(t.RegionLeft, row, t.RegionRight, t.RegionBottom, n);
  else
    ScrollUp(t.RegionLeft, row, t.RegionRight, t.RegionBottom, n);
}

// The cells col .. col + n - 1 of the cursor row (window coordinates, n >= 1, inside the
// window) become blanks; the fill blanks a wide character cut at either end.
void EraseCells(int col, int n) {
  const int row = ConsoleCursorY();
  FillRect(col, row, col + n - 1, row, ' ');
}

// ED and EL of the VT102 emulation: 0 from the cursor to the end, 1 from the start to the
// cursor, 2 all; the cursor stays.
void EraseInDisplay(std::uint8_t mode) {
  const EraseColours erase;
  const int col = ConsoleCursorX(), row = ConsoleCursorY();
  const int cols = WindowCols(), rows = WindowRows();
  switch (mode) {
    case 0:
      EraseCells(col, cols - col + 1);
      if (row < rows) FillRect(1, row + 1, cols, rows, ' ');
      return;
    case 1:
      if (row > 1) FillRect(1, 1, cols, row - 1, ' ');
      EraseCells(1, col);
      return;
    case 2:
      FillRect(1, 1, cols, rows, ' ');
      return;
    default:
      return;
  }
}

void EraseInLine(std::uint8_t mode) {
  const EraseColours erase;
  const int col = ConsoleCursorX(), cols = WindowCols();
  switch (mode) {
    case 0:
      EraseCells(col, cols - col + 1);
      return;
    case 1:
      EraseCells(1, col);
      return;
    case 2:
      EraseCells(1, cols);
      return;
    default:
      return;
  }
}

// ICH, DCH and ECH: n blanks in at the cursor (the cells beyond the right column lost), n
// cells out (blanks in at the right), n cells blanked; the cursor stays.
void InsertBlanks(int n) {
  const EraseColours erase;
  const ScreenState& s = Screen();
  const int col = s.CursorCol, row = s.CursorRow, right = s.WindowRight;
  n = std::min(n, right - col + 1);
  for (int i = 0; i < n; ++i) InsertChar(col, row, ' ');  // which cuts the wide characters it splits
}

void DeleteCells(int n) {
  const EraseColours erase;
  const ScreenState& s = Screen();
  const int col = s.CursorCol, row = s.CursorRow;
  n = std::min(n, s.WindowRight - col + 1);
  for (int i = 0; i < n; ++i) DeleteChar(col, row);  // which cuts the wide characters it splits
}

void EraseCharacters(int n) {
  const EraseColours erase;
  const int col = ConsoleCursorX();
  EraseCells(col, std::min(n, WindowCols() - col + 1));
}

// DECSC and DECRC of the VT102 emulation: position, rendition, character sets, origin mode and
// wrapping (DEC STD 070's list).
void SaveCursor(TermState& t) {
  t.VtSaved = Vt102Saved{static_cast<std::uint8_t>(ConsoleCursorX()),
                         static_cast<std::uint8_t>(ConsoleCursorY()),
                         t.Pen,
                         {t.Charsets[0], t.Charsets[1]},
                         t.Shift,
                         t.OriginMode,
                         t.AutoWrap};
}

void RestoreCursor(TermState& t) {
  const Vt102Saved& saved = t.VtSaved;
  t.Pen = saved.Pen;
  t.Charsets[0] = saved.Charsets[0];
  t.Charsets[1] = saved.Charsets[1];
  t.Shift = saved.Shift;
  t.OriginMode = saved.OriginMode;
  t.AutoWrap = saved.AutoWrap;
  UsePen(t);
  CursorTo(std::min<int>(saved.col, WindowCols()), std::min<int>(saved.row, WindowRows()));
}

// DECALN of the VT102 emulation: the window full of E in the normal attribute, the region
// reset, the cursor home.
void AlignmentPattern(TermState& t) {
  const std::uint8_t attr = DisplayAttr();
  DisplayAttr() = PenAttr(Rendition{});
  FillRect(1, 1, WindowCols(), WindowRows(), 'E');
  DisplayAttr() = attr;
  t.RegionTop = 1;
  t.RegionBottom = static_cast<std::uint8_t>(WindowRows());
  t.OriginMode = false;
  CursorTo(1, 1);
}

}  // namespace

std::uint8_t PenAttr(const Rendition& pen) {
  int fg = pen.Fg, bg = pen.Bg;
  bool bright = pen.Bold || pen.BrightFg;
  if (pen.Reverse) {
    std::swap(fg, bg);
    bright = pen.BrightBg;
  }
  return static_cast<std::uint8_t>(fg | (bright ? AttrBright : 0) | (bg << 4) |
                                   (pen.Blink ? AttrBlink : 0));
}

CellExtra PenExtra(const Rendition& pen) {
  const bool brightBg = pen.Reverse ? pen.Bold || pen.BrightFg : pen.BrightBg;
  return (pen.Underline ? ExtraUnderline : 0) | (pen.Faint ? ExtraFaint : 0) |
         (brightBg ? ExtraBrightBackground : 0);
}

void Designate(TermState& t, int set, std::uint8_t final) {
  switch (final) {
    case 'B':
    case '1':
      t.Charsets[set] = 'B';
      return;
    case '0':
    case '2':
      t.Charsets[set] = '0';
      return;
    case 'A':
      t.Charsets[set] = 'A';
      return;
    default:
      return;
  }
}

void CursorStep(CursorDirection direction, int n, int limit) {
  int col = ConsoleCursorX(), row = ConsoleCursorY();
  switch (direction) {
    case CursorDirection::Up:
      row = std::max(row - n, limit);
      break;
    case CursorDirection::Down:
      row = std::min(row + n, limit);
      break;
    case CursorDirection::Right:
      col = std::min(col + n, limit);
      break;
    case CursorDirection::Left:
      col = std::max(col - n, limit);
      break;
  }
  CursorTo(col, row);
}

void EscapeAction(std::uint8_t c) {
  TermState& t = Term();
  if (t.Modes.Vt102) {
    switch (c) {
      case '7':  // DECSC
        SaveCursor(t);
        return;
      case '8':  // DECRC
        RestoreCursor(t);
        return;
      case '=':  // DECKPAM
      case '>':  // DECKPNM
        t.AppKeypad = c == '=';
        return;
      case 'E':  // NEL
        NextLine();
        return;
      case 'M': {  // RI: in the region's top row the region scrolls down
        const int row = ConsoleCursorY();
        if (row == t.RegionTop) {
          const EraseColours erase;
          t.WrapPending = false;
          ScrollDown(t.RegionLeft, t.RegionTop, t.RegionRight, t.RegionBottom, 1);
        } else if (row > 1) {
          CursorTo(ConsoleCursorX(), row - 1);
        }
        return;
      }
      case 'c':  // RIS
        TermReset();
        return;
      case 'Z':  // DECID, answered as DA
        TermReport('c');
        return;
      default:
        break;  // IND and HTS as in the other emulation
    }
  }
  switch (c) {
    case '7':  // DECSC
      t.SavedCursor = SavedCursorState{static_cast<std::uint8_t>(ConsoleCursorX()),
                                       static_cast<std::uint8_t>(ConsoleCursorY()),
                                       DisplayAttr()};
      return;
    case '8':  // DECRC; CurAttr is not changed
      CursorTo(t.SavedCursor.col, t.SavedCursor.row);
      DisplayAttr() = t.SavedCursor.attr;
      return;
    case '=':  // DECKPAM
      t.AppCursorKeys = true;
      return;
    case '>':  // DECKPNM
      t.AppCursorKeys = false;
      return;
    case 'D':  // IND
      TermLineFeed();
      return;
    case 'H': {  // HTS
      const int col = ConsoleCursorX();
      if (col >= 1 && col <= TabLimit(t)) t.TabStops[col] = true;
      return;
    }
    case 'M':  // RI
      if (ConsoleCursorY() > t.RegionTop)
        CursorStep(CursorDirection::Up, 1, t.RegionTop);
      else
        ScrollDown(t.RegionLeft, t.RegionTop, t.RegionRight, t.RegionBottom, 1);
      return;
    default:  // "<": nothing
      return;
  }
}

void EscHashAction(std::uint8_t c) {
  if (Term().Modes.Vt102) {
    // Double-size lines are not shown: their rows stay single size, without markers.
    if (c == '8') AlignmentPattern(Term());
    return;
  }
  switch (c) {
    case '3':
      ConsoleWrite("[Double-Height:TopHalf]");
      return;
    case '4':
      ConsoleWrite("[Double-Height:BottomHalf]");
      return;
    case '5':
      ConsoleWrite("[Single-Width:SingleHeight]");
      return;
    case '6':
      ConsoleWrite("[Double-Width]");
      return;
    case '8':  // DECALN
      FillRect(1, 1, Term().WindowCols, Term().WindowRows, 'E');
      return;
    default:
      return;
  }
}

// The finals of the VT102 emulation that act otherwise than in the other one; false for those
// that act alike.
bool CsiFinalVt102(TermState& t, std::uint8_t c) {
  const std::uint8_t p1 = t.Params[1];
  const std::uint8_t marker = t.ParamPrefix[1];
  // Sequences of later terminals (ESC [ > ..., ESC [ = ..., secondary DA included) are ignored:
  // a VT102 has no answer for them.
  for (int i = 1; i <= t.ParamIndex; ++i)
    if (t.ParamPrefix[i] == '>' || t.ParamPrefix[i] == '=') return true;
  if (marker == '?' && c != 'h' && c != 'l' && c != 'n' && c != 'i') return true;
  const int row = ConsoleCursorY();
  switch (c) {
    case 'A':  // CUU: stops at the region's top row when it starts inside the region
      CursorStep(CursorDirection::Up, Count(p1), row >= t.RegionTop ? t.RegionTop : 1);
      return true;
    case 'B':  // CUD
      CursorStep(CursorDirection::Down, Count(p1), row <= t.RegionBottom ? t.RegionBottom : WindowRows());
      return true;
    case 'C':  // CUF
      CursorStep(CursorDirection::Right, Count(p1), WindowCols());
      return true;
    case 'H':  // CUP
    case 'f':  // HVP
      PositionCursor(t, Count(t.Params[2]), Count(p1));
      return true;
    case 'G':  // CHA
    case '`':  // HPA
      CursorTo(std::min(Count(p1), WindowCols()), row);
      return true;
    case 'd':  // VPA
      PositionCursor(t, ConsoleCursorX(), Count(p1));
      return true;
    case 'J':  // ED
      EraseInDisplay(p1);
      return true;
    case 'K':  // EL
      EraseInLine(p1);
      return true;
    case '@':  // ICH
      InsertBlanks(Count(p1));
      return true;
    case 'P':  // DCH
      DeleteCells(Count(p1));
      return true;
    case 'X':  // ECH
      EraseCharacters(Count(p1));
      return true;
    case 'S':  // SU
    case 'T': {  // SD
      const EraseColours erase;
      if (c == 'S')
        ScrollUp(t.RegionLeft, t.RegionTop, t.RegionRight, t.RegionBottom, Count(p1));
      else
        ScrollDown(t.RegionLeft, t.RegionTop, t.RegionRight, t.RegionBottom, Count(p1));
      return true;
    }
    case 'h':  // SM
    case 'l':  // RM
      for (int i = 1; i <= t.ParamIndex; ++i) SetVt102Mode(t, t.Params[i], marker == '?', c == 'h');
      return true;
    case 'm':  // SGR
      Vt102SelectGraphics(t);
      return true;
    default:
      return false;
  }
}

void CsiFinal(std::uint8_t c) {
  if (Term().Modes.Vt102 && CsiFinalVt102(Term(), c)) return;
  CsiFinalShared(c);
}

void CsiFinalShared(std::uint8_t c) {
  TermState& t = Term();
  const std::uint8_t p1 = t.Params[1];
  switch (c) {
    case 'A':  // CUU
      CursorStep(CursorDirection::Up, Count(p1), t.RegionTop);
      return;
    case 'B':  // CUD: a cursor below the region moves up to its bottom row
      CursorStep(CursorDirection::Down, Count(p1), t.RegionBottom);
      return;
    case 'C':  // CUF
      CursorStep(CursorDirection::Right, Count(p1), Screen().ScreenCols);
      return;
    case 'D':  // CUB
      CursorStep(CursorDirection::Left, Count(p1), 1);
      return;
    case 'H':  // CUP
    case 'f':  // HVP
      CursorPosition(p1, t.Params[2]);
      return;
    case 'J':  // ED
      if (p1 == 0 || p1 == 1) {
        const int col = ConsoleCursorX(), row = ConsoleCursorY();
        ConsoleClear();
        CursorTo(col, row);
      } else if (p1 == 2) {
        DisplayAttr() = t.CurAttr;
        ConsoleClear();
      }
      return;
    case 'K':  // EL
      AnsiEraseInLine();
      return;
    case 'L':  // IL
      InsertDeleteLines(t, true);
      return;
    case 'M':  // DL
      InsertDeleteLines(t, false);
      return;
    case 'g':  // TBC
      TabClear(t);
      return;
    case 'h':  // SM
    case 'l':  // RM
      SetModes(t, c == 'h');
      return;
    case 'm':  // SGR
      AnsiSelectGraphics(t);
      return;
    case 'r':  // DECSTBM
      SetRegion(t);
      return;
    case 's':
      t.SavedPosition = SavedPositionState{static_cast<std::uint8_t>(ConsoleCursorX()),
                                           static_cast<std::uint8_t>(ConsoleCursorY())};
      return;
    case 'u':
      CursorTo(t.SavedPosition.col, t.SavedPosition.row);
      return;
    case 'c':  // DA
    case 'n':  // DSR
    case 'x':  // DECREQTPARM
      TermReport(c);
      return;
    case 'i':  // MC
      MediaCopy();
      return;
    default:
      return;
  }
}

}  // namespace halyard
