// Actions of the escape and control sequences: cursor motion, erase, scrolling region, line
// insert/delete, attributes, modes, tab stops, the ESC # markers. They change the screen only
// through the console and the screen layer; every cursor motion goes through CursorTo and
// CursorStep, which leave the cursor in place for a target outside the window.
#include "term/sequences.h"

#include <algorithm>

#include "term/console.h"
#include "term/emulator.h"
#include "term/printer.h"
#include "term/reports.h"
#include "term/screen.h"

namespace halyard {
namespace {

// A count parameter: 0 counts as 1.
int Count(std::uint8_t value) { return value == 0 ? 1 : value; }

std::uint8_t WithForeground(std::uint8_t attr, int colour) {
  return static_cast<std::uint8_t>((attr & ~AttrForegroundMask) | colour);
}
std::uint8_t WithBackground(std::uint8_t attr, int colour) {
  return static_cast<std::uint8_t>((attr & ~AttrBackgroundMask) | (colour << 4));
}

// ANSI colour order (black red green yellow blue magenta cyan white) to PC colour numbers.
constexpr int AnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::uint8_t ApplyAttributeCode(std::uint8_t attr, std::uint8_t code, bool monochrome) {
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
    case 7:  // reverse: exchange the colours, keep bright and blink
      return static_cast<std::uint8_t>((attr & (AttrBright | AttrBlink)) |
                                       ((attr & AttrForegroundMask) << 4) |
                                       ((attr & AttrBackgroundMask) >> 4));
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

void SetRegion(TermState& t) {
  const int rows = Screen().ScreenRows;
  const int p1 = Count(t.Params[1]);
  const int p2 = Count(t.Params[2]);
  if (t.ParamIndex == 2 && !t.FullScreen) {
    t.RegionLeft = 1;
    t.RegionTop = static_cast<std::uint8_t>(p1 < p2 && p1 < rows ? p1 : 1);
    t.RegionRight = SessionCols;
    t.RegionBottom = static_cast<std::uint8_t>(p2 > p1 && p2 < rows ? p2 : rows);
  } else {
    t.RegionLeft = 1;
    t.RegionTop = 1;
    t.RegionRight = Screen().ScreenCols;
    t.RegionBottom = static_cast<std::uint8_t>(rows);
  }
}

void TabClear(TermState& t) {
  if (t.ParamIndex != 1) return;
  const std::uint8_t p1 = t.Params[1];
  if (t.ParamPrefix[1] == '>') {
    if (p1 >= 1)
      for (int col = 1; col <= TabColumns; ++col) t.TabStops[col] = col % p1 == 0;
  } else if (p1 == 0) {
    const int col = ConsoleCursorX();
    if (col >= 1 && col <= TabColumns) t.TabStops[col] = false;
  }
}

// Insert (down) or delete (up) lines at the cursor row. Ignored with the cursor outside the
// scrolling region, as the VT102 does: the rectangle would otherwise leave the region.
void InsertDeleteLines(const TermState& t, bool insert) {
  const int row = ConsoleCursorY();
  if (row < t.RegionTop || row > t.RegionBottom) return;
  const int n = Count(t.Params[1]);
  if (insert)
    ScrollDown(t.RegionLeft, row, t.RegionRight, t.RegionBottom, n);
  else
    ScrollUp(t.RegionLeft, row, t.RegionRight, t.RegionBottom, n);
}

}  // namespace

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
      if (col >= 1 && col <= TabColumns) t.TabStops[col] = true;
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
      FillRect(1, 1, SessionCols, SessionRows, 'E');
      return;
    default:
      return;
  }
}

void CsiFinal(std::uint8_t c) {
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
    case 'K':  // EL, whatever p1 is
      ConsoleClearEol();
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
      for (int i = 1; i <= t.ParamIndex; ++i) SetMode(t, t.Params[i], t.ParamPrefix[i], c == 'h');
      return;
    case 'm': {  // SGR
      const bool monochrome = Screen().AdapterType == AdapterMda;
      for (int i = 1; i <= t.ParamIndex; ++i)
        t.CurAttr = ApplyAttributeCode(t.CurAttr, t.Params[i], monochrome);
      DisplayAttr() = t.CurAttr;
      return;
    }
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
