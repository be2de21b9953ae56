// The emulator's state, TermInit and TermReset, the character parser (one call per byte, no
// allocation) and DisplayChar. Writes to the screen only through the screen layer and console.
#include "term/emulator.h"

#include <cstring>

#include "support/session_flags.h"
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
  LocalEcho() = false;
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

void TermWriteText(std::string_view text) {
  for (char c : text) TermWriteChar(static_cast<std::uint8_t>(c));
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
