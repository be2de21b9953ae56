// The emulator's state, TermInit and TermReset, the character parser (one call per byte, no
// allocation), its block entry, DisplayChar, tab and line feed. Writes to the screen only
// through the screen layer and the console.
#include "term/emulator.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "term/avatar.h"
#include "term/byte_runs.h"
#include "term/console.h"
#include "term/printer.h"
#include "term/screen.h"
#include "term/sequences.h"

namespace halyard {

TermState TheTerm;

namespace {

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

// A character in Ground that is not a glyph above ESC.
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

void StartControlSequence(TermState& t) {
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

bool IsParamChar(std::uint8_t c) { return static_cast<unsigned>(c - '0') < 10 || c == ';'; }

// Bit 7 of every byte of the word that is not a decimal digit.
std::uint64_t NonDigitBytes(std::uint64_t word) {
  const std::uint64_t t = word ^ 0x3030303030303030u;
  return (((t & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | t) & 0x8080808080808080u;
}

// The value modulo 256 of the first n (0..3) bytes of the word, decimal digits, the first the
// most significant: one multiply gathers them in bits 16..23 (for three digits 100 * b0 +
// 10 * b1 + b2; nothing from below carries into those bits, and the bytes after the digits
// land above them).
std::uint8_t DigitsValue(std::uint64_t word, unsigned n) {
  static constexpr std::uint32_t Gather[4] = {0, 0x010000, 0x0A0100, 0x640A01};
  const std::uint32_t digits = static_cast<std::uint32_t>(word) & 0x000F0F0Fu;
  return static_cast<std::uint8_t>((digits * Gather[n]) >> 16);
}

// The parameter characters of ESC [ from p on: a digit is folded into the parameter being
// collected (modulo 256 as it arrives), ";" moves to the next one (the eleventh and later fold
// into the tenth). Returns the first byte that is neither, or end.
//
// At the start of a sequence the common shapes, one number or two numbers separated by ";"
// of up to three digits each, followed by another byte, are read from one eight-byte word
// without a branch per digit.
[[gnu::always_inline]] inline const std::uint8_t* CollectParams(TermState& t, const std::uint8_t* p, const std::uint8_t* end) {
  if (std::endian::native == std::endian::little && end - p >= 8 && t.ParamIndex == 1 &&
      (t.Params[1] | t.Params[2]) == 0) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);  // p[0] in the low byte
    const std::uint64_t ends = NonDigitBytes(word);
    const unsigned n1 = static_cast<unsigned>(std::countr_zero(ends)) >> 3;  // 8 when none
    if (n1 <= 3 && p[n1] != ';') {
      t.Params[1] = DigitsValue(word, n1);
      return p + n1;
    }
    const std::uint64_t secondEnds = ends & (ends - 1);  // without the first non-digit
    const unsigned last = static_cast<unsigned>(std::countr_zero(secondEnds)) >> 3;
    if (n1 <= 3 && last <= n1 + 4 && last < 8 && p[last] != ';') {
      t.Params[1] = DigitsValue(word, n1);
      t.Params[2] = DigitsValue(word >> (8 * (n1 + 1)), last - n1 - 1);
      t.ParamIndex = 2;
      return p + last;
    }
  }
  unsigned index = t.ParamIndex;
  std::uint32_t value = t.Params[index];  // folded modulo 256 when stored
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (digit < 10) {
      value = value * 10 + digit;
    } else if (*p == ';') {
      t.Params[index] = static_cast<std::uint8_t>(value);
      if (index < MaxParams) ++index;
      value = t.Params[index];
    } else {
      break;
    }
  }
  t.Params[index] = static_cast<std::uint8_t>(value);
  t.ParamIndex = static_cast<std::uint8_t>(index);
  return p;
}

void CsiChar(TermState& t, std::uint8_t c) {
  if (IsParamChar(c)) {
    CollectParams(t, &c, &c + 1);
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
    default:
      t.ParserState = ParserStates::Ground;
      CsiFinal(c);
  }
}

// Glyphs in Ground from p on with the cursor at the edge, where DisplayChar overwrites the edge
// cell and the cursor stays: only the last of them is stored. Returns how many, 0 when
// DisplayChar has more to do (insert mode, printer controller).
std::size_t EdgeRun(const TermState& t, const std::uint8_t* p, const std::uint8_t* end) {
  const ScreenState& s = Screen();
  if (t.InsertMode | t.PrinterController) return 0;
  const std::size_t left = static_cast<std::size_t>(end - p);
  const std::size_t n = RunAbove(p, left, left, Esc);
  WriteCell(s.CursorCol, s.CursorRow, Cell{p[n - 1], s.DisplayAttr});
  return n;
}

// Glyphs (codes above ESC) in Ground from p on, written as DisplayChar writes them one by one:
// to the console in one go while the cursor stays left of the window's right column, or only
// the last one at the edge. Returns how many, 0 when DisplayChar has more to do (insert mode,
// printer controller, the cursor at the window's right column short of the edge).
std::size_t GlyphRun(const TermState& t, const std::uint8_t* p, const std::uint8_t* end) {
  const ScreenState& s = Screen();
  const unsigned col = s.CursorCol;
  if (col >= s.WindowRight || (t.InsertMode | t.PrinterController)) {
    const bool atEdge = col == s.ScreenCols && (!t.AutoWrap || s.CursorRow == t.RegionBottom);
    return atEdge ? EdgeRun(t, p, end) : 0;
  }
  const std::size_t room = s.WindowRight - col;
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (left == 1 || p[1] <= Esc) {  // common between sequences: no scan
    ConsoleWriteGlyph(p[0]);
    return 1;
  }
  const std::size_t n = RunAbove(p, room < left ? room : left, left, Esc);
  ConsoleWriteGlyphs(std::string_view(reinterpret_cast<const char*>(p), n));
  return n;
}

// The glyphs in Ground from p on (p[0] is one) as DisplayChar writes them; returns where they
// end.
const std::uint8_t* Glyphs(const TermState& t, const std::uint8_t* p, const std::uint8_t* end) {
  if (const std::size_t n = GlyphRun(t, p, end)) return p + n;
  DisplayChar(*p);
  return p + 1;
}

bool InAvatarCode(ParserStates state) {
  return state >= ParserStates::AvRepeatChar && state <= ParserStates::AvCollect;
}

}  // namespace

void ResetTermState() { TheTerm = TermState(); }

bool DiscardAnswer(std::string_view) { return false; }

void TermInit() {
  TermState& t = TheTerm;
  t.SendToHost = DiscardAnswer;
  t.RegionLeft = 1;
  t.RegionTop = 1;
  t.RegionRight = SessionCols;
  t.RegionBottom = SessionRows;
  t.SavedPosition = SavedPositionState{0, 0};
  t.ParserState = ParserStates::Ground;
  t.CurAttr = ResetAttr;
  DisplayAttr() = ResetAttr;
  t.FullScreen = false;
  DefaultModes(t);
  DefaultTabStops(t);
  t.PrinterFileName = DefaultPrinterFileName;
  t.SavedCursor = SavedCursorState{1, 1, t.CurAttr};
  DisplayAttr() = t.CurAttr;
  ConsoleClear();
  t.EmuOptions = DefaultEmuOptions;
  t.AutoWrap = false;
}

void TermReset() {
  TermState& t = TheTerm;
  const ScreenState& s = Screen();
  t.ParserState = ParserStates::Ground;
  t.CurAttr = ResetAttr;
  DisplayAttr() = ResetAttr;
  DefaultTabStops(t);
  ConsoleWindow(1, 1, SessionCols, SessionScreenRows);
  ConsoleClear();  // the status row too
  ConsoleWindow(1, 1, SessionCols, SessionRows);
  if (t.FullScreen) ConsoleWindow(1, 1, SessionCols, SessionScreenRows);
  DefaultModes(t);
  t.RegionLeft = 1;
  t.RegionTop = 1;
  t.RegionRight = s.ScreenCols;
  t.RegionBottom = s.ScreenRows;
  t.SavedCursor = SavedCursorState{1, 1, t.CurAttr};
  if (t.EmuOptions & EmuResetNoWrap) t.AutoWrap = false;
}

void TermWriteChar(std::uint8_t c) {
  TermState& t = TheTerm;
  switch (t.ParserState) {
    case ParserStates::Ground:
      if (c > Esc)
        DisplayChar(c);
      else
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

void TermWriteBlock(const std::uint8_t* characters, std::size_t count) {
  TermState& t = TheTerm;
  const std::uint8_t* p = characters;
  const std::uint8_t* const end = characters + count;
  while (p != end) {
    const std::uint8_t c = *p;
    if (t.ParserState == ParserStates::Ground) {
      if (c > Esc) {
        p = Glyphs(t, p, end);
      } else if (c == Esc && end - p >= 2 && p[1] == '[') {
        StartControlSequence(t);
        p = CollectParams(t, p + 2, end);
        if (p == end) continue;
        const std::uint8_t final = *p++;
        if (final == 'H') {  // the commonest final, without the dispatch of CsiChar and CsiFinal
          t.ParserState = ParserStates::Ground;
          CursorPosition(t.Params[1], t.Params[2]);
          if (p != end && *p > Esc) p = Glyphs(t, p, end);  // what a cursor position is for
        } else if (final >= '@') {  // a letter or symbol: a final, as CsiChar would find
          t.ParserState = ParserStates::Ground;
          CsiFinal(final);
        } else {
          CsiChar(t, final);
        }
      } else if (std::size_t n = (c == CtrlV || c == CtrlY) && AvatarOn(t) ? AvatarRun(p, end) : 0) {
        p += n;
      } else {
        if (c == Cr)
          DisplayChar(c);  // the commonest control but LF, without the dispatch
        else
          GroundControl(t, c);
        ++p;
      }
    } else if (t.ParserState == ParserStates::CsiParams) {
      p = CollectParams(t, p, end);
      if (p != end) CsiChar(t, *p++);
    } else if (InAvatarCode(t.ParserState)) {
      AvatarChar(c);
      ++p;
    } else {
      TermWriteChar(c);
      ++p;
    }
  }
}

void TermWriteText(std::string_view text) {
  TermWriteBlock(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void DisplayChar(std::uint8_t c) {
  const TermState& t = TheTerm;
  const ScreenState& s = Screen();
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
  const TermState& t = TheTerm;
  const CursorPos pos = GetCursor();
  int col = pos.col;
  if (col <= TabColumns && t.TabStops[col]) ++col;
  while (col < TabColumns && !t.TabStops[col]) ++col;
  if (col > Screen().ScreenCols) col = Screen().ScreenCols;
  SetCursor(col, pos.row);
}

void TermLineFeed() {
  const TermState& t = TheTerm;
  const CursorPos pos = GetCursor();
  if (t.PrinterController) PrintString("\n");
  if (pos.row < t.RegionBottom) {
    ConsoleWrite(Lf);
  } else {
    ScrollUp(t.RegionLeft, t.RegionTop, t.RegionRight, t.RegionBottom, 1);
    if (pos.row != t.RegionBottom) SetCursor(pos.col, t.RegionBottom);  // from below the region
  }
}

}  // namespace halyard
