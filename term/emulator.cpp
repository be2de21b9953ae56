// The emulator's state, TermInit and TermReset, the character parser (one call per byte, no
// allocation), its block entry, DisplayChar, tab and line feed. Writes to the screen only
// through the screen layer and the console.
#include "term/emulator.h"

#include <cstddef>
#include <cstring>

#include "term/avatar.h"
#include "term/byte_runs.h"
#include "term/console.h"
#include "term/printer.h"
#include "term/screen.h"
#include "term/sequences.h"
#include "term/terminal_mode.h"
#include "term/text.h"

namespace halyard {

TermState TheTerm;

namespace {

constexpr std::uint8_t Nul = 0, Bel = 7, Bs = 8, Tab = 9, Lf = 10, Vt = 11, Ff = 12, Cr = 13,
                       So = 14, Si = 15, Can = 24, Sub = 26, CtrlV = 22, CtrlY = 25, Esc = 27;

bool AvatarOn(const TermState& t) { return (t.EmuOptions & EmuAvatarCodes) != 0; }

// Tab stops at every eighth column from 9.
void DefaultTabStops(TermState& t) {
  for (int col = 0; col <= MaxScreenCols; ++col) t.TabStops[col] = col >= 9 && (col - 9) % 8 == 0;
}

// Modes that TermInit and TermReset set alike.
void DefaultModes(TermState& t) {
  t.InsertMode = t.AppCursorKeys = t.NewLineMode = t.AutoRepeat = t.AutoPrint = false;
  t.PrinterController = false;
  t.LocalEcho = false;
  t.AutoWrap = t.PrintFormFeed = t.PrintFullScreen = true;
}

// The other emulation's line feed (TermLineFeed's), inline where the parser takes LF.
inline void AnsiLineFeed(const TermState& t) {
  const CursorPos pos = GetCursor();
  if (t.PrinterController) PrintString("\n");
  if (pos.row < t.RegionBottom) {
    ConsoleWrite(Lf);
  } else {
    ScrollUp(t.RegionLeft, t.RegionTop, t.RegionRight, t.RegionBottom, 1);
    if (pos.row != t.RegionBottom) SetCursor(pos.col, t.RegionBottom);  // from below the region
  }
}

// DisplayChar of the PC console emulation with code page 437 text.
__attribute__((noinline)) void AnsiDisplayChar(const TermState& t, std::uint8_t c) {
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

// A control of the VT102 emulation in Ground: those a VT102 acts on; the rest are ignored.
void Vt102Control(TermState& t, std::uint8_t c) {
  switch (c) {
    case Esc:
      t.ParserState = ParserStates::Escape;
      return;
    case Tab:
      TermTab();
      return;
    case Lf:
    case Vt:
    case Ff:  // a VT102 takes VT and FF as LF
      if (t.NewLineMode) CarriageReturn();
      TermLineFeed();
      return;
    case Cr:
      CarriageReturn();
      return;
    case Bs:
      t.WrapPending = false;
      ConsoleWrite(Bs);
      return;
    case Bel:
      ConsoleWrite(Bel);
      return;
    case So:
      t.Shift = 1;
      return;
    case Si:
      t.Shift = 0;
      return;
    case CtrlV:
      if (AvatarOn(t)) t.ParserState = ParserStates::AvCommand;
      return;
    case CtrlY:
      if (AvatarOn(t)) t.ParserState = ParserStates::AvRepeatChar;
      return;
    default:
      return;
  }
}

// A character in Ground that is not a glyph above ESC (Vt102: in the VT102 emulation, so that
// the other one's path has no mode test).
template <bool Vt102>
void GroundControlAs(TermState& t, std::uint8_t c) {
  if constexpr (Vt102) {
    Vt102Control(t, c);
    return;
  }
  switch (c) {
    case Esc:
      t.ParserState = ParserStates::Escape;
      return;
    case Tab:
      TermTab();
      return;
    case Lf:
      AnsiLineFeed(t);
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
      DisplayChar(c);  // which also cuts a wide character the glyph lands on
  }
}

void GroundControl(TermState& t, std::uint8_t c) {
  if (t.Modes.Vt102)
    GroundControlAs<true>(t, c);
  else
    GroundControlAs<false>(t, c);
}

void StartControlString(TermState& t) {
  t.ParserState = ParserStates::ControlString;
  t.ControlStringLength = 0;
}

// No parameters collected yet.
void ClearParams(TermState& t) {
  t.ParamIndex = 1;
  std::memset(t.Params + 1, 0, MaxParams);
  std::memset(t.ParamPrefix + 1, 0, MaxParams);
}

void StartControlSequence(TermState& t) {
  t.ParserState = ParserStates::CsiParams;
  ClearParams(t);
}

// A control inside a sequence of the VT102 emulation: CAN and SUB end the sequence, ESC starts
// a new one, and any other is acted on as in Ground, the sequence going on after it.
void ControlInSequence(TermState& t, std::uint8_t c) {
  if (c == Can || c == Sub) {
    t.ParserState = ParserStates::Ground;
    return;
  }
  if (c == Esc) {
    t.ParserState = ParserStates::Escape;
    return;
  }
  const ParserStates state = t.ParserState;
  t.ParserState = ParserStates::Ground;
  GroundControl(t, c);
  if (t.ParserState == ParserStates::Ground) t.ParserState = state;
}

void EscapeChar(TermState& t, std::uint8_t c) {
  t.ParserState = ParserStates::Ground;
  const bool vt = t.Modes.Vt102;
  if (vt && c < 0x20 && c != CtrlV && c != CtrlY) {
    t.ParserState = ParserStates::Escape;
    ControlInSequence(t, c);
    return;
  }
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
      break;
  }
  if (!vt) {
    DisplayChar(Esc);
    DisplayChar(c);
    return;
  }
  switch (c) {
    case 'E':  // NEL
    case 'c':  // RIS
    case 'Z':  // DECID
      EscapeAction(c);
      return;
    case ']':  // OSC
    case 'P':  // DCS
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
      StartControlString(t);
      return;
    default:
      // An intermediate byte: the sequence ends with the next byte that is not one.
      if (c >= 0x20 && c <= 0x2F) t.ParserState = ParserStates::EscIntermediate;
      return;  // any other final: ignored
  }
}

bool IsDigit(std::uint8_t c) { return static_cast<unsigned>(c - '0') < 10; }
bool IsParamChar(std::uint8_t c) { return IsDigit(c) || c == ';'; }

// A number of at most Most decimal digits from p on (p[0] .. p[Most] readable): its value, where
// its digits end, and the byte there less '0' (below 10 for a digit; the value is 0 and end is p
// when p[0] is no digit).
struct ShortNumber {
  unsigned value;
  const std::uint8_t* end;
  unsigned next;
};
template <unsigned Most>
[[gnu::always_inline]] inline ShortNumber ReadShortNumber(const std::uint8_t* p) {
  unsigned value = 0;
  for (unsigned i = 0; i < Most; ++i) {
    const unsigned digit = static_cast<unsigned>(p[i] - '0');
    if (digit >= 10) return {value, p + i, digit};
    value = value * 10 + digit;
  }
  return {value, p + Most, static_cast<unsigned>(p[Most] - '0')};
}

// The parameter characters of ESC [ from p on: a digit is folded into the parameter being
// collected (modulo 256 as it arrives), ";" moves to the next one (the eleventh and later fold
// into the tenth). Returns the first byte that is neither, or end.
//
// At the start of a sequence the common shapes, one number or two separated by ";" (either may
// be empty) of up to three digits each and followed by another byte, are read without the
// general loop.
//
// In the VT102 emulation a value stops at 255 instead (Saturate), so that mode 1049 is not taken
// for mode 25, nor a count of 300 for 44; the short shapes then take numbers of up to two digits.
// Fresh: called right after ClearParams, so that the sequence is known to be at its start.
template <bool Saturate, bool Fresh = false>
[[gnu::always_inline]] inline const std::uint8_t* CollectParamsAs(TermState& t, const std::uint8_t* p,
                                                                  const std::uint8_t* end) {
  constexpr unsigned MostDigits = Saturate ? 2 : 3;
  constexpr unsigned Semicolon = ';' - '0';
  if (end - p > 2 * MostDigits + 1 && (Fresh || (t.ParamIndex == 1 && (t.Params[1] | t.Params[2]) == 0))) {
    const ShortNumber first = ReadShortNumber<MostDigits>(p);
    if (first.end == p && first.next != Semicolon) return p;  // no parameters (ESC [ m)
    if (first.next == Semicolon) {
      const ShortNumber second = ReadShortNumber<MostDigits>(first.end + 1);
      if (second.next >= 10 && second.next != Semicolon) {
        t.Params[1] = static_cast<std::uint8_t>(first.value);
        t.Params[2] = static_cast<std::uint8_t>(second.value);
        t.ParamIndex = 2;
        return second.end;
      }
    } else if (first.next >= 10) {
      t.Params[1] = static_cast<std::uint8_t>(first.value);
      return first.end;
    }
  }
  unsigned index = t.ParamIndex;
  std::uint32_t value = t.Params[index];  // folded modulo 256 when stored
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (digit < 10) {
      value = value * 10 + digit;
      if constexpr (Saturate) value = value > 255 ? 255 : value;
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

// A byte of ESC [ ... that is not a digit or ";" (Vt102: of the VT102 emulation, so that the
// other one's path has no mode test).
template <bool Vt102>
void CsiCharAs(TermState& t, std::uint8_t c) {
  if (IsParamChar(c)) {
    CollectParamsAs<Vt102>(t, &c, &c + 1);
    return;
  }
  if constexpr (Vt102) {
    // Finals 0x40..0x7E; private markers as in the other emulation; intermediates, ":" and "<"
    // make a sequence nothing acts on; controls are acted on inside it.
    if (c >= 0x40 && c <= 0x7E) {
      t.ParserState = ParserStates::Ground;
      CsiFinal(c);
    } else if (c == '?' || c == '=' || c == '>') {
      t.ParamPrefix[t.ParamIndex] = c;
    } else if (c < 0x20) {
      ControlInSequence(t, c);
    } else if (c != 0x7F) {
      t.ParserState = ParserStates::CsiIgnore;
    }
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
      CsiFinalShared(c);
  }
}

void CsiChar(TermState& t, std::uint8_t c) {
  if (t.Modes.Vt102)
    CsiCharAs<true>(t, c);
  else
    CsiCharAs<false>(t, c);
}

// Glyphs in Ground from p on where the cursor is at the window's right column or beyond it, or a
// mode is on, as DisplayChar writes them. At the edge it overwrites the edge cell and the cursor
// stays: only the last of them is stored. In insert mode (the cursor left of the window's right
// column) it moves the row's cells right of the cursor one on for each glyph before it writes
// it: as many are moved at once, then the glyphs written in one go. Returns how many, 0 when
// DisplayChar has more to do (the printer controller, the right column short of the edge).
[[gnu::noinline]] std::size_t EdgeOrInsertedGlyphs(const TermState& t, const std::uint8_t* p, const std::uint8_t* end) {
  const ScreenState& s = Screen();
  const unsigned col = s.CursorCol;
  if (t.PrinterController) return 0;
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (t.InsertMode) {
    if (col >= s.WindowRight) return 0;
    const std::size_t room = s.WindowRight - col;
    const std::size_t n = RunAbove(p, room < left ? room : left, left, Esc);
    InsertChars(static_cast<int>(col), s.CursorRow, n, ' ');
    ConsoleWriteGlyphs(std::string_view(reinterpret_cast<const char*>(p), n));
    return n;
  }
  if (col != s.ScreenCols || (t.AutoWrap && s.CursorRow != t.RegionBottom)) return 0;
  const std::size_t n = RunAbove(p, left, left, Esc);
  WriteCell(s.CursorCol, s.CursorRow, Cell{p[n - 1], s.DisplayAttr});
  return n;
}

// Glyphs (codes above ESC) in Ground from p on (p[0] is one), written as DisplayChar writes them
// one by one: to the console in one go while the cursor stays left of the window's right column;
// in the other cases as EdgeOrInsertedGlyphs does, or by DisplayChar. Returns where they end.
// Code page 437 text of the PC console emulation, inline in its block loop.
[[gnu::always_inline]] inline const std::uint8_t* Cp437Glyphs(const TermState& t, const std::uint8_t* p,
                                                              const std::uint8_t* end) {
  const ScreenState& s = Screen();
  const unsigned col = s.CursorCol;
  if (col >= s.WindowRight || (t.InsertMode | t.PrinterController)) {
    if (const std::size_t n = EdgeOrInsertedGlyphs(t, p, end)) return p + n;
    DisplayChar(*p);
    return p + 1;
  }
  const std::size_t room = s.WindowRight - col;
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (left == 1 || p[1] <= Esc) {  // common between sequences: no scan
    ConsoleWriteGlyph(p[0]);
    return p + 1;
  }
  const std::size_t n = RunAbove(p, room < left ? room : left, left, Esc);
  ConsoleWriteGlyphs(std::string_view(reinterpret_cast<const char*>(p), n));
  return p + n;
}

// The same with UTF-8 text or in the VT102 emulation: the plain glyphs among them, while the
// cursor stays left of the window's right column and no mode is on (the rest are DisplayChar's).
template <bool Vt102>
std::size_t ExtendedGlyphRun(const TermState& t, const std::uint8_t* p, const std::uint8_t* end) {
  const ScreenState& s = Screen();
  const unsigned col = s.CursorCol;
  if (col >= s.WindowRight || (t.InsertMode | t.PrinterController)) return 0;
  const std::size_t room = s.WindowRight - col;
  const std::size_t left = static_cast<std::size_t>(end - p);
  const std::size_t n = PlainGlyphs<Vt102>(t, p, room < left ? room : left);
  if (n == 0) return 0;
  const int row = s.CursorRow;
  BreakWideCharacters(static_cast<int>(col), row, n);
  ConsoleWriteGlyphs(std::string_view(reinterpret_cast<const char*>(p), n));
  StoreExtras(static_cast<int>(col), row, n, s.DisplayExtra);
  return n;
}

template <bool Vt102>
const std::uint8_t* ExtendedGlyphs(const TermState& t, const std::uint8_t* p, const std::uint8_t* end) {
  if (const std::size_t n = ExtendedGlyphRun<Vt102>(t, p, end)) return p + n;
  DisplayChar(*p);
  return p + 1;
}

// The glyphs in Ground from p on (p[0] is one) as DisplayChar writes them; returns where they
// end. Code page 437 text of the PC console emulation inline in its block loop, whatever the
// compiler's size limits.
template <bool Extended, bool Vt102>
[[gnu::always_inline]] inline const std::uint8_t* Glyphs(const TermState& t, const std::uint8_t* p,
                                                         const std::uint8_t* end) {
  if constexpr (Extended) {
    return ExtendedGlyphs<Vt102>(t, p, end);
  } else {
    return Cp437Glyphs(t, p, end);
  }
}

// Params, ParamPrefix and ParamIndex as ESC [ first ; second leaves them.
void SetTwoParams(TermState& t, unsigned first, unsigned second) {
  ClearParams(t);
  t.Params[1] = static_cast<std::uint8_t>(first);  // folded modulo 256, as the collector folds
  t.Params[2] = static_cast<std::uint8_t>(second);
  t.ParamIndex = 2;
}

// Cursor positions of the PC console emulation with code page 437 text, each but the last
// followed by one glyph and then the next (ESC [ r ; c H g ESC [ r ; c H ...), from p on (at
// ESC [), as the parser and DisplayChar take them: the parameters as collected, the position and
// its glyph stored in one console call. Returns where the first sequence that is not
// ESC [ r ; c H starts, or the byte after the H of the last position when what follows is not
// one glyph and a control, or the console did not store the glyph (there it is DisplayChar's).
const std::uint8_t* CursorPositionGlyphs(TermState& t, const std::uint8_t* p,
                                         const std::uint8_t* end) {
  constexpr unsigned MostDigits = 3;
  // ESC [, two numbers and ";", the final, the glyph and the byte after it.
  constexpr std::ptrdiff_t Room = 2 + 2 * MostDigits + 1 + 1 + 2;
  if (t.InsertMode | t.PrinterController) return p;  // DisplayChar has more to do
  while (end - p >= Room && p[0] == Esc && p[1] == '[') {
    const ShortNumber row = ReadShortNumber<MostDigits>(p + 2);
    if (*row.end != ';') break;
    const ShortNumber col = ReadShortNumber<MostDigits>(row.end + 1);
    if (*col.end != 'H') break;
    SetTwoParams(t, row.value, col.value);
    const auto p1 = static_cast<std::uint8_t>(row.value), p2 = static_cast<std::uint8_t>(col.value);
    const std::uint8_t* after = col.end + 1;
    if (after[0] <= Esc || after[1] > Esc) {
      AnsiCursorPosition(p1, p2);
      return after;
    }
    if (!AnsiCursorPositionGlyph(p1, p2, after[0])) return after;
    p = after + 1;
  }
  return p;
}

bool InAvatarCode(ParserStates state) {
  return state >= ParserStates::AvRepeatChar && state <= ParserStates::AvCollect;
}

}  // namespace

void ResetTermState() { TheTerm = TermState(); }

bool DiscardAnswer(std::string_view) { return false; }

namespace {

// The VT102 emulation's state after start-up and after a reset: normal rendition, ASCII in G0
// and G1, wrapping on, origin and keypad modes off, the region the whole window, Avatar codes
// off (the user may turn them on again).
void Vt102Defaults(TermState& t) {
  ScreenState& s = Screen();
  t.Pen = Rendition{};
  t.CurAttr = PenAttr(t.Pen);
  s.DisplayAttr = t.CurAttr;
  s.DisplayExtra = 0;
  s.ReverseScreen = false;
  t.Charsets[0] = t.Charsets[1] = 'B';
  t.Shift = 0;
  t.WrapPending = t.OriginMode = t.AppKeypad = false;
  t.VtSaved = Vt102Saved{};
  t.SavedCursor = SavedCursorState{1, 1, t.CurAttr};
  Utf8Abandon(t.Decoder);
  t.AutoWrap = true;
  t.EmuOptions = static_cast<std::uint8_t>(t.EmuOptions & ~(EmuAvatarCodes | EmuResetNoWrap));
  t.RegionLeft = 1;
  t.RegionTop = 1;
  t.RegionRight = static_cast<std::uint8_t>(s.WindowRight - s.WindowLeft + 1);
  t.RegionBottom = static_cast<std::uint8_t>(s.WindowBottom - s.WindowTop + 1);
}

}  // namespace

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
  TermSetModes();
}

void TermSetModes() {
  TermState& t = TheTerm;
  t.Modes = EmulatorModes{TermMode().EmulationMode == Emulation::Vt102,
                          TermMode().HostCharset == Charset::Utf8};
  Screen().ExtraCells = t.Modes.Vt102 || t.Modes.Utf8;
  Utf8Abandon(t.Decoder);
  if (t.Modes.Vt102) {
    Vt102Defaults(t);
    t.RegionRight = SessionCols;  // the session's window is set after start-up
    t.RegionBottom = SessionRows;
  }
}

void TermReset() {
  TermState& t = TheTerm;
  const ScreenState& s = Screen();
  t.ParserState = ParserStates::Ground;
  if (t.Modes.Vt102) {
    // RIS: the window stays as it is and only it is cleared.
    DefaultTabStops(t);
    DefaultModes(t);
    t.FullScreen = false;
    Screen().Cursor = CursorShape{};
    Vt102Defaults(t);
    ConsoleClear();
    return;
  }
  t.CurAttr = ResetAttr;
  DisplayAttr() = ResetAttr;
  DefaultTabStops(t);
  ConsoleWindow(1, 1, t.WindowCols, t.WindowRows + 1);
  ConsoleClear();  // the status row too
  ConsoleWindow(1, 1, t.WindowCols, t.WindowRows);
  if (t.FullScreen) ConsoleWindow(1, 1, t.WindowCols, t.WindowRows + 1);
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
      if (c < 0x80 && Utf8Pending(t.Decoder)) FlushUtf8(t);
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
      if (t.Modes.Vt102 && c < 0x20) {
        ControlInSequence(t, c);
        return;
      }
      // The other emulation never switches character sets.
      if (t.Modes.Vt102) Designate(t, t.ParserState == ParserStates::EscG0 ? 0 : 1, c);
      t.ParserState = ParserStates::Ground;
      return;
    case ParserStates::CsiIgnore:
      if (c >= 0x40 && c <= 0x7E)
        t.ParserState = ParserStates::Ground;
      else if (c < 0x20)
        ControlInSequence(t, c);
      return;
    case ParserStates::EscIntermediate:
      if (c < 0x20)
        ControlInSequence(t, c);
      else if (c > 0x2F)
        t.ParserState = ParserStates::Ground;
      return;
    case ParserStates::ControlString:
      // Taken whole and dropped, up to BEL or ST, ended by CAN and SUB, and given up after
      // MaxControlString bytes so that a lost terminator cannot swallow the session.
      if (c == Bel || c == Can || c == Sub || ++t.ControlStringLength > MaxControlString)
        t.ParserState = ParserStates::Ground;
      else if (c == Esc)
        t.ParserState = ParserStates::ControlStringEsc;
      return;
    case ParserStates::ControlStringEsc:
      // ESC \ is ST; ESC and anything else end the string and begin a new escape.
      t.ParserState = ParserStates::Ground;
      if (c != '\\') EscapeChar(t, c);
      return;
    default:
      AvatarChar(c);
  }
}

namespace {

// The block loop, once for the PC console emulation with code page 437 text (Extended false),
// once for it with UTF-8 text, once for the VT102 emulation, so that the modes cost the first
// nothing.
template <bool Extended, bool Vt102>
void WriteBlock(TermState& t, const std::uint8_t* p, const std::uint8_t* const end) {
  // Known to be in Ground: the glyphs, the common controls and the finals taken straight to
  // their actions leave the parser there, so after them the loop does not test its state again;
  // after the general actions and the sequences that go on (known false) it does.
  bool inGround = false;
  while (p != end) {
    const std::uint8_t c = *p;
    if (inGround || t.ParserState == ParserStates::Ground) {
      inGround = true;
      if constexpr (Extended) {
        if (c < 0x80 && Utf8Pending(t.Decoder)) FlushUtf8(t);
      }
      if (c > Esc) {
        p = Glyphs<Extended, Vt102>(t, p, end);
      } else if (c == Esc && end - p >= 2 && p[1] == '[') {
        // The sequence as StartControlSequence, CsiChar and CsiFinal take it; the parser's
        // state stays Ground unless the sequence goes on past its parameters' first run.
        // A cursor position and its glyph are often followed straight by the next one, and
        // that by more of them (CursorPositionGlyphs).
        bool next;
        do {
          next = false;
          ClearParams(t);
          p = CollectParamsAs<Vt102, true>(t, p + 2, end);
          if (p == end) {
            t.ParserState = ParserStates::CsiParams;
            inGround = false;
            break;
          }
          const std::uint8_t final = *p++;
          if (final == 'H') {  // the commonest final, without the dispatch of CsiChar and CsiFinal
            if constexpr (Vt102) {
              Vt102CursorPosition(t.Params[1], t.Params[2]);
            } else if (!Extended && end - p >= 2 && p[0] > Esc && p[1] <= Esc &&
                       !(t.InsertMode | t.PrinterController)) {
              // The common shape: one glyph, then the next sequence; stored with the position
              // when it is a plain console write, as DisplayChar would store it.
              if (AnsiCursorPositionGlyph(t.Params[1], t.Params[2], p[0])) {
                p = CursorPositionGlyphs(t, p + 1, end);
                next = end - p >= 2 && p[0] == Esc && p[1] == '[';
                continue;
              }
            } else {
              AnsiCursorPosition(t.Params[1], t.Params[2]);
            }
            // What a cursor position is for.
            if (p != end && *p > Esc) p = Glyphs<Extended, Vt102>(t, p, end);
          } else if (final == 'm') {  // the next commonest
            if constexpr (Vt102)
              Vt102SelectGraphics(t);
            else
              AnsiSelectGraphics(t);
          } else if (!Vt102 && final == 'K') {  // and the next
            AnsiEraseInLine();
          } else if (!Vt102 && final == 'r') {
            AnsiSetRegion(t);
          } else if (final >= '@' && (!Vt102 || final <= '~')) {  // a final, as CsiChar would find
            if constexpr (Vt102)
              CsiFinal(final);
            else
              CsiFinalShared(final);
            inGround = false;
          } else {
            t.ParserState = ParserStates::CsiParams;
            CsiCharAs<Vt102>(t, final);
            inGround = false;
          }
        } while (next);
      } else if (std::size_t n = (c == CtrlV || c == CtrlY) && AvatarOn(t) ? AvatarRun(p, end) : 0) {
        p += n;
        inGround = false;
      } else {
        if (!Vt102 && c == Cr && !(t.InsertMode | t.PrinterController)) {
          ConsoleWrite(Cr);  // all that DisplayChar does with it then
        } else if (!Vt102 && c == Lf) {
          AnsiLineFeed(t);  // the commonest control, without the dispatch
        } else {
          GroundControlAs<Vt102>(t, c);
          inGround = false;
        }
        ++p;
      }
    } else if (t.ParserState == ParserStates::CsiParams) {
      p = CollectParamsAs<Vt102>(t, p, end);
      if (p != end) CsiCharAs<Vt102>(t, *p++);
    } else if (InAvatarCode(t.ParserState)) {
      AvatarChar(c);
      ++p;
    } else {
      TermWriteChar(c);
      ++p;
    }
  }
}

}  // namespace

void TermWriteBlock(const std::uint8_t* characters, std::size_t count) {
  TermState& t = TheTerm;
  if (t.Modes.Vt102)
    WriteBlock<true, true>(t, characters, characters + count);
  else if (t.Modes.Utf8)
    WriteBlock<true, false>(t, characters, characters + count);
  else
    WriteBlock<false, false>(t, characters, characters + count);
}

void TermWriteText(std::string_view text) {
  TermWriteBlock(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void DisplayChar(std::uint8_t c) {
  TermState& t = TheTerm;
  const ScreenState& s = Screen();
  if (s.ExtraCells) {  // either mode is on
    if (t.Modes.Vt102 || c >= 0x80) {
      PutReceivedByte(t, c);
      return;
    }
    // A stored glyph cuts a wide character as the block path's glyph runs do; in insert mode
    // the cells move instead, and the insertion cuts only a character it splits.
    if (c != Nul && c != Bel && c != Bs && c != Lf && c != Cr && !t.InsertMode)
      BreakWideCharacters(s.CursorCol, s.CursorRow, 1);
  }
  AnsiDisplayChar(t, c);
}

void TermTab() {
  TermState& t = TheTerm;
  const CursorPos pos = GetCursor();
  int col = pos.col;
  const int limit = TabLimit(t);
  if (col <= limit && t.TabStops[col]) ++col;
  if (col < limit)  // past the columns without a stop, sixteen at a time
    col += static_cast<int>(RunInRange(reinterpret_cast<const std::uint8_t*>(t.TabStops + col),
                                       static_cast<std::size_t>(limit - col), 0, 0));
  // The VT102 stops at the window's right column (where a pending wrap stays pending).
  const int last = t.Modes.Vt102 ? Screen().WindowRight : Screen().ScreenCols;
  if (col > last) col = last;
  if (col != pos.col) t.WrapPending = false;
  SetCursor(col, pos.row);
}

void CarriageReturn() {
  TheTerm.WrapPending = false;
  ConsoleWrite(Cr);
}

namespace {

// The VT102's line feed: in the region's bottom row the region scrolls (the new row blank in
// the background colour); below the region the cursor only moves, down to the window's bottom
// row.
__attribute__((noinline)) void Vt102LineFeed(TermState& t, CursorPos pos) {
  t.WrapPending = false;
  const ScreenState& s = Screen();
  if (pos.row == t.RegionBottom) {
    const EraseColours erase;
    ScrollUp(t.RegionLeft, t.RegionTop, t.RegionRight, t.RegionBottom, 1);
  } else if (pos.row < s.WindowBottom) {
    SetCursor(pos.col, pos.row + 1);
  }
}

}  // namespace

void TermLineFeed() {
  TermState& t = TheTerm;
  if (!t.Modes.Vt102) {
    AnsiLineFeed(t);
    return;
  }
  const CursorPos pos = GetCursor();
  if (t.PrinterController) PrintString("\n");
  Vt102LineFeed(t, pos);
}

}  // namespace halyard
