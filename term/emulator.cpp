// The emulator's state, TermInit and TermReset, the character parser (one call per byte, no
// allocation), its block entry with the fast paths for the common runs, and DisplayChar. Writes to the screen only through the screen layer and console.
#include "term/emulator.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "term/avatar.h"
#include "term/console.h"
#include "term/grid_access.h"
#include "term/printer.h"
#include "term/screen.h"
#include "term/sequences.h"

namespace halyard {
namespace {

TermState theTerm;

constexpr std::uint8_t Nul = 0, Bel = 7, Bs = 8, Tab = 9, Lf = 10, Ff = 12, Cr = 13, Si = 15,
                       CtrlV = 22, CtrlY = 25, Esc = 27;

bool AvatarOn(const TermState& t) { return (t.EmuOptions & EmuAvatarCodes) != 0; }

// Tab stops at every eighth column from 9.
void DefaultTabStops(TermState& t) {
  for (int col = 0; col <= TabColumns; ++col) t.TabStops[col] = col >= 9 && (col - 9) % 8 == 0;
}

// Modes that TermInit and TermReset set alike.
void DefaultModes(TermState& t) {
  t.InsertMode = t.AppCursorKeys = t.NewLineMode = t.AutoRepeat = t.AutoPrint = false;
  t.PrinterController = false;
  t.LocalEcho = false;
  t.AutoWrap = t.PrintFormFeed = t.PrintFullScreen = true;
}

void GroundControl(TermState& t, std::uint8_t c) {
  switch (c) {
    case Esc:
      t.ParserState = ParserStates::Escape;
      return;
    case Tab:
      TermTab();
      return;
    case Lf:
      TermLineFeed();
      return;
    case Ff:
      TermReset();
      return;
    case Si:
      if (AvatarOn(t)) DisplayChar(c);
      return;
    case CtrlV:
      if (AvatarOn(t))
        t.ParserState = ParserStates::AvCommand;
      else
        DisplayChar(c);
      return;
    case CtrlY:
      if (AvatarOn(t))
        t.ParserState = ParserStates::AvRepeatChar;
      else
        DisplayChar(c);
      return;
    default:
      DisplayChar(c);
  }
}

inline void StartControlSequence(TermState& t) {
  t.ParserState = ParserStates::CsiParams;
  t.ParamIndex = 1;
  std::memset(t.Params + 1, 0, MaxParams);
  std::memset(t.ParamPrefix + 1, 0, MaxParams);
}

void EscapeChar(TermState& t, std::uint8_t c) {
  t.ParserState = ParserStates::Ground;
  switch (c) {
    case Esc:  // both dropped
      return;
    case '[':
      StartControlSequence(t);
      return;
    case '#':
      t.ParserState = ParserStates::EscHash;
      return;
    case '(':
      t.ParserState = ParserStates::EscG0;
      return;
    case ')':
      t.ParserState = ParserStates::EscG1;
      return;
    case Ff:
      ConsoleClear();
      if (AvatarOn(t)) TermReset();
      return;
    case CtrlV:
    case CtrlY:
      // With Avatar codes on the ESC is shown and the ^V or ^Y starts its Avatar code, so that
      // a stray ESC does not swallow the command that follows it.
      if (AvatarOn(t)) {
        DisplayChar(Esc);
        t.ParserState = c == CtrlV ? ParserStates::AvCommand : ParserStates::AvRepeatChar;
      }
      return;
    case '7':
    case '8':
    case '<':
    case '=':
    case '>':
    case 'D':
    case 'H':
    case 'M':
      EscapeAction(c);
      return;
    default:
      DisplayChar(Esc);
      DisplayChar(c);
  }
}

void CsiChar(TermState& t, std::uint8_t c) {
  if (c >= '0' && c <= '9') {
    std::uint8_t& p = t.Params[t.ParamIndex];
    p = static_cast<std::uint8_t>(p * 10 + (c - '0'));  // folded modulo 256 as it arrives
    return;
  }
  switch (c) {
    case Esc:
      // The collected parameters are dropped; ESC and "[" are shown and a new escape begins.
      t.ParserState = ParserStates::Escape;
      DisplayChar(Esc);
      DisplayChar('[');
      return;
    case '?':
    case '=':
    case '>':
      t.ParamPrefix[t.ParamIndex] = c;
      return;
    case ';':
      if (t.ParamIndex < MaxParams) ++t.ParamIndex;  // the eleventh folds into the tenth
      return;
    default:
      t.ParserState = ParserStates::Ground;
      CsiFinal(c);
  }
}

}  // namespace

TermState& Term() { return theTerm; }

void ResetTermState() { theTerm = TermState(); }

bool DiscardAnswer(std::string_view) { return false; }

void TermInit() {
  TermState& t = theTerm;
  t.SendToHost = DiscardAnswer;
  t.RegionLeft = 1;
  t.RegionTop = 1;
  t.RegionRight = 80;
  t.RegionBottom = 24;
  t.SavedPosition = SavedPositionState{0, 0};
  t.ParserState = ParserStates::Ground;
  t.CurAttr = 3;
  DisplayAttr() = 3;
  t.FullScreen = false;
  DefaultModes(t);
  DefaultTabStops(t);
  t.PrinterFileName = "PRCAP.PRN";
  t.SavedCursor = SavedCursorState{1, 1, t.CurAttr};
  DisplayAttr() = t.CurAttr;
  ConsoleClear();
  t.EmuOptions = EmuAvatarCodes | EmuReserved | EmuResetNoWrap;
  t.AutoWrap = false;
}

void TermReset() {
  TermState& t = theTerm;
  const ScreenState& s = Screen();
  t.ParserState = ParserStates::Ground;
  t.CurAttr = 3;
  DisplayAttr() = 3;
  DefaultTabStops(t);
  ConsoleWindow(1, 1, 80, 25);
  ConsoleClear();  // the status row too
  ConsoleWindow(1, 1, 80, 24);
  if (t.FullScreen) ConsoleWindow(1, 1, 80, 25);
  DefaultModes(t);
  t.RegionLeft = 1;
  t.RegionTop = 1;
  t.RegionRight = s.ScreenCols;
  t.RegionBottom = s.ScreenRows;
  t.SavedCursor = SavedCursorState{1, 1, t.CurAttr};
  if (t.EmuOptions & EmuResetNoWrap) t.AutoWrap = false;
}

// Everything but the two fast paths of TermWriteChar.
__attribute__((noinline)) static void TermWriteSlow(std::uint8_t c) {
  TermState& t = theTerm;
  if (t.ParserState == ParserStates::Ground && c > Esc) {
    DisplayChar(c);
    return;
  }
  switch (t.ParserState) {
    case ParserStates::Ground:
      GroundControl(t, c);
      return;
    case ParserStates::Escape:
      EscapeChar(t, c);
      return;
    case ParserStates::CsiParams:
      CsiChar(t, c);
      return;
    case ParserStates::EscHash:
      t.ParserState = ParserStates::Ground;
      EscHashAction(c);
      return;
    case ParserStates::EscG0:
    case ParserStates::EscG1:
      t.ParserState = ParserStates::Ground;  // character sets are never switched
      return;
    default:
      AvatarChar(c);
  }
}


void TermWriteChar(std::uint8_t c) {
  TermState& t = theTerm;
  ScreenState& s = TheScreen;
  if (t.ParserState == ParserStates::Ground && c > Esc) [[likely]] {
    // DisplayChar for a glyph left of the window's right column: the teletype's cell store and
    // cursor step, inline. (Left of that column the cursor cannot be at the edge, ScreenCols.)
    const unsigned col = s.CursorCol;
    const unsigned row = s.CursorRow;
    if (col < s.WindowRight && !(t.InsertMode | t.PrinterController) && grid::PlainTeletype()) {
      const std::uint8_t attr = s.DisplayAttr;
      Cell* cells = s.Cells[s.RowSlot[row - 1]];
      s.CursorCol = static_cast<std::uint8_t>(col + 1);
      s.RowDirty[row - 1] = true;
      cells[col - 1] = Cell{c, attr};
      return;
    }
  } else if (t.ParserState == ParserStates::CsiParams) {
    // The common parameter characters and the cursor position final, inline; the rest (and
    // every other final) through CsiChar.
    if (static_cast<unsigned>(c - '0') < 10) {
      std::uint8_t& p = t.Params[t.ParamIndex];
      p = static_cast<std::uint8_t>(p * 10 + (c - '0'));  // folded modulo 256 as it arrives
      return;
    }
    if (c == ';') {
      if (t.ParamIndex < MaxParams) ++t.ParamIndex;
      return;
    }
    if (c == 'H') {  // CUP, as CsiFinal does it
      t.ParserState = ParserStates::Ground;
      grid::Goto(s, t.Params[2] ? t.Params[2] : 1, t.Params[1] ? t.Params[1] : 1);
      return;
    }
  } else if (c == Esc && t.ParserState == ParserStates::Ground) {
    t.ParserState = ParserStates::Escape;
    return;
  } else if (c == '[' && t.ParserState == ParserStates::Escape) {
    StartControlSequence(t);
    return;
  }
  TermWriteSlow(c);
}

namespace {

// Glyphs in Ground from p on with the cursor in the screen's right column where it stays
// (auto wrap off, or the region's bottom row): each overwrites that cell, so only the last one
// is stored. Returns how many, 0 when this does not apply (insert mode, printer controller).
__attribute__((noinline)) std::size_t EdgeRun(const TermState& t, ScreenState& s,
                                              const std::uint8_t* p, const std::uint8_t* end) {
  if (s.CursorCol != s.ScreenCols || (t.AutoWrap && s.CursorRow != t.RegionBottom) ||
      (t.InsertMode | t.PrinterController))
    return 0;
  std::size_t n = 1;  // p[0] is a glyph
  while (p + n != end && p[n] > Esc) ++n;
  WriteCell(s.CursorCol, s.CursorRow, Cell{p[n - 1], s.DisplayAttr});
  return n;
}

// Glyphs (codes above ESC) in Ground from p on, stored as DisplayChar would store them while the
// cursor stays left of the window's right column; returns how many, 0 when that store does not
// apply (insert mode, printer controller, console tap or break, the cursor at that column).
inline std::size_t GlyphRun(const TermState& t, ScreenState& s, const std::uint8_t* p,
                            const std::uint8_t* end) {
  const unsigned col = s.CursorCol;
  if (col >= s.WindowRight || (t.InsertMode | t.PrinterController) || !grid::PlainTeletype())
    return EdgeRun(t, s, p, end);
  const std::size_t room = s.WindowRight - col;
  const std::size_t left = static_cast<std::size_t>(end - p);
  const std::size_t limit = room < left ? room : left;
  const std::uint8_t attr = s.DisplayAttr;
  const unsigned row = s.CursorRow;
  Cell* cells = grid::RowCells(s, static_cast<int>(row)) + (col - 1);
  cells[0] = Cell{p[0], attr};  // p[0] is a glyph and limit at least 1
  std::size_t n = 1;
  if (n < limit && p[n] > Esc) {  // a longer run (a lone glyph skips the loops' set-up)
#if defined(__SSE2__)
    // Sixteen glyphs at a time: a byte is a glyph when it stays above ESC after a saturating
    // subtraction of ESC; glyph and attribute bytes interleaved make the sixteen cells.
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, code) == 0);
    const __m128i escs = _mm_set1_epi8(static_cast<char>(Esc));
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    while (n + 16 <= limit) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
      const __m128i controls = _mm_cmpeq_epi8(_mm_subs_epu8(bytes, escs), _mm_setzero_si128());
      if (_mm_movemask_epi8(controls) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + n), _mm_unpacklo_epi8(bytes, attrs));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + n + 8),
                       _mm_unpackhi_epi8(bytes, attrs));
      n += 16;
    }
#endif
    while (n < limit && p[n] > Esc) {
      cells[n] = Cell{p[n], attr};
      ++n;
    }
  }
  s.CursorCol = static_cast<std::uint8_t>(col + n);
  s.RowDirty[row - 1] = true;
  return n;
}

// ^V ^A attr, ^V ^H row col, ^V ^G and ^Y char count in Ground with Avatar codes on, whole in
// [p, end), with the effect of the Avatar states byte by byte; returns the bytes taken, 0 for
// anything else (left to TermWriteChar).
inline std::size_t AvatarRun(TermState& t, ScreenState& s, const std::uint8_t* p,
                             const std::uint8_t* end) {
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (left < 2) return 0;
  if (p[0] == CtrlY) {
    if (left < 3) return 0;
    const std::uint8_t c = p[1];
    // Only a repeat of a character the teletype stores.
    if (t.InsertMode || !grid::PlainTeletype() || c == Bel || c == Bs || c == Lf || c == Cr)
      return 0;
    t.Params[1] = c;
    grid::TeletypeRepeat(s, c, p[2]);
    return 3;
  }
  switch (p[1]) {  // after ^V
    case 1:
      if (left < 3) return 0;
      t.InsertMode = false;
      t.CurAttr = p[2];
      s.DisplayAttr = p[2];
      return 3;
    case 7:
      ConsoleClearEol();
      t.InsertMode = false;
      return 2;
    case 8:
      if (left < 4) return 0;
      t.InsertMode = false;
      t.Params[1] = p[2];
      grid::Goto(s, p[3], p[2]);
      return 4;
    default:
      return 0;
  }
}

// Bit 7 of every byte of the word that is not a decimal digit.
inline std::uint64_t NonDigitBytes(std::uint64_t word) {
  const std::uint64_t t = word ^ 0x3030303030303030u;
  return (((t & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | t) & 0x8080808080808080u;
}

// The value modulo 256 of the first n (0..3) bytes of the word, decimal digits, the first the
// most significant: the digits are moved to bytes 0..2 (leading zeros above) and one multiply
// gathers 100 * b0 + 10 * b1 + b2 in bits 16..23 (nothing from below carries into them).
inline std::uint8_t DigitsValue(std::uint64_t word, unsigned n) {
  const std::uint32_t digits =
      ((static_cast<std::uint32_t>(word) & 0x0F0F0F0Fu) << (8 * (3 - n))) & 0x000F0F0Fu;
  return static_cast<std::uint8_t>((digits * 0x00640A01u) >> 16);
}

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;  // little-endian: p[0] in the low byte
}

// ESC [ row ; col H at p (p[0] is ESC) with at most three digits in each number, taken from one
// word without a branch per digit, and a glyph after it; returns the bytes taken, 0 when the
// bytes are anything else or too near the end (left to the general path). The parameters are
// folded modulo 256 as CsiChar folds them.
inline std::size_t CursorPositionRun(TermState& t, ScreenState& s, const std::uint8_t* p,
                                     const std::uint8_t* end) {
  if constexpr (std::endian::native != std::endian::little) return 0;  // the words below
  if (end - p < 11 || p[1] != '[') return 0;
  const std::uint64_t word = Load8(p + 2);
  const std::uint64_t ends = NonDigitBytes(word);
  const std::uint64_t secondEnds = ends & (ends - 1);  // without the first non-digit
  if (secondEnds == 0) return 0;
  const unsigned n1 = static_cast<unsigned>(__builtin_ctzll(ends)) >> 3;
  const unsigned last = static_cast<unsigned>(__builtin_ctzll(secondEnds)) >> 3;
  const unsigned n2 = last - n1 - 1;
  if (n1 > 3 || n2 > 3 || p[2 + n1] != ';' || p[2 + last] != 'H') return 0;
  StartControlSequence(t);
  const std::uint8_t row = DigitsValue(word, n1);
  const std::uint8_t col = DigitsValue(word >> (8 * (n1 + 1)), n2);
  t.Params[1] = row;
  t.Params[2] = col;
  t.ParamIndex = 2;
  t.ParserState = ParserStates::Ground;
  grid::Goto(s, col ? col : 1, row ? row : 1);
  const std::uint8_t* next = p + 3 + last;  // before end: last is at most 7
  return 3 + last + (*next > Esc ? GlyphRun(t, s, next, end) : 0);
}

}  // namespace

void TermWriteBlock(const std::uint8_t* characters, std::size_t count) {
  TermState& t = theTerm;
  ScreenState& s = TheScreen;
  const std::uint8_t* p = characters;
  const std::uint8_t* const end = characters + count;
  while (p != end) {
    if (t.ParserState == ParserStates::Ground) {
      const std::uint8_t c = *p;
      std::size_t used = 0;
      if (c > Esc) {
        used = GlyphRun(t, s, p, end);
      } else if (c == Esc) {
        used = CursorPositionRun(t, s, p, end);
        if (used == 0 && end - p >= 2 && p[1] == '[') {
          StartControlSequence(t);
          used = 2;
        }
      } else if ((c == CtrlV || c == CtrlY) && AvatarOn(t)) {
        used = AvatarRun(t, s, p, end);
      }
      if (used != 0) {
        p += used;
        continue;
      }
    } else if (t.ParserState == ParserStates::CsiParams) {
      // Digits and separators as CsiChar takes them; the parameter is folded modulo 256.
      unsigned index = t.ParamIndex;
      std::uint8_t value = t.Params[index];
      std::uint8_t c = 0;
      for (; p != end; ++p) {
        c = *p;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (digit < 10) {
          value = static_cast<std::uint8_t>(value * 10 + digit);
        } else if (c == ';') {
          t.Params[index] = value;
          if (index < MaxParams) ++index;  // the eleventh folds into the tenth
          value = t.Params[index];
        } else {
          break;
        }
      }
      t.Params[index] = value;
      t.ParamIndex = static_cast<std::uint8_t>(index);
      if (p == end) return;
      if (c == 'H') {  // CUP, as CsiFinal does it
        t.ParserState = ParserStates::Ground;
        grid::Goto(s, t.Params[2] ? t.Params[2] : 1, t.Params[1] ? t.Params[1] : 1);
        ++p;
        continue;
      }
    }
    TermWriteChar(*p++);
  }
}

void TermWriteText(std::string_view text) {
  TermWriteBlock(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void DisplayChar(std::uint8_t c) {
  const TermState& t = theTerm;
  ScreenState& s = Screen();
  if (t.InsertMode) InsertChar(s.CursorCol, s.CursorRow, c);
  if (c != Nul) {
    const bool atEdge =
        s.CursorCol == s.ScreenCols && (!t.AutoWrap || s.CursorRow == t.RegionBottom);
    // At the edge the controls the console interprets (CR, LF, and also BEL and BS, so that the
    // bell sounds and a backspace moves back) go to it; any other character overwrites the
    // edge cell and the cursor stays.
    if (!atEdge || c == Cr || c == Lf || c == Bel || c == Bs)
      ConsoleWrite(c);
    else
      WriteCell(s.CursorCol, s.CursorRow, Cell{c, s.DisplayAttr});
  }
  if (t.PrinterController) PrintString(std::string_view(reinterpret_cast<const char*>(&c), 1));
}

void TermTab() {
  const TermState& t = theTerm;
  const CursorPos pos = GetCursor();
  int col = pos.col;
  if (col <= TabColumns && t.TabStops[col]) ++col;
  while (col < TabColumns && !t.TabStops[col]) ++col;
  if (col > Screen().ScreenCols) col = Screen().ScreenCols;
  SetCursor(col, pos.row);
}

void TermLineFeed() {
  const TermState& t = theTerm;
  const CursorPos pos = GetCursor();
  if (t.PrinterController) PrintString("\n");
  if (pos.row < t.RegionBottom) {
    ConsoleWrite(Lf);
  } else {
    ScrollUp(t.RegionLeft, t.RegionTop, t.RegionRight, t.RegionBottom, 1);
    SetCursor(pos.col, t.RegionBottom);
  }
}

}  // namespace halyard
