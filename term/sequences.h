// The actions of the escape and control sequences, called by the parser in emulator.cpp once it
// has collected a sequence. Each runs with ParserState already back at Ground.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "term/console.h"
#include "term/emulator.h"

namespace halyard {

// The character after ESC, for "7", "8", "<", "=", ">", "D", "H" and "M".
void EscapeAction(std::uint8_t character);
// The byte after ESC #.
void EscHashAction(std::uint8_t character);
// The final character of ESC [ ..., with Params, ParamPrefix and ParamIndex as collected.
void CsiFinal(std::uint8_t character);
// The finals as the PC console emulation acts on them (the VT102 emulation acts on some of them
// alike): CsiFinal without the VT102 emulation's own.
void CsiFinalShared(std::uint8_t character);

// The attribute codes of the PC console emulation's SGR as changes of the attribute byte: most
// keep some of its bits and set others; the rest (reverse video, the colours that differ on the
// monochrome adapter) are marked to be taken by their code.
struct alignas(4) AttributeChange {  // four bytes, so that an entry is a scaled index
  std::uint8_t keep = 0xFF, set = 0;
  bool byCode = false;
};
extern const std::array<AttributeChange, 256> AttributeChanges;

// ESC [ ... m (SGR) with the collected parameters: the attribute codes in order on CurAttr and
// DisplayAttr (the PC console emulation), or on the rendition (the VT102 emulation's). The PC
// console emulation's commonest cases, one code of keep and set masks or reverse video, are
// taken inline; AnsiSelectGraphicsCodes takes any.
void AnsiSelectGraphicsCodes(TermState& t);
// Reverse video: the colours exchanged, bright and blink kept.
constexpr std::uint8_t ReversedAttr(std::uint8_t attr) {
  return static_cast<std::uint8_t>((attr & (AttrBright | AttrBlink)) | ((attr & AttrForegroundMask) << 4) |
                                   ((attr & AttrBackgroundMask) >> 4));
}
inline void AnsiSelectGraphics(TermState& t) {
  const std::uint8_t code = t.Params[1];
  const AttributeChange& change = AttributeChanges[code];
  if (t.ParamIndex != 1 || change.byCode) [[unlikely]] {
    if (t.ParamIndex != 1 || code != 7) return AnsiSelectGraphicsCodes(t);
    t.CurAttr = ReversedAttr(t.CurAttr);
  } else {
    t.CurAttr = static_cast<std::uint8_t>((t.CurAttr & change.keep) | change.set);
  }
  DisplayAttr() = t.CurAttr;
}
void Vt102SelectGraphics(TermState& t);
// ESC [ ... r (DECSTBM) of the PC console emulation: with two parameters (outside full-screen
// mode) rows p1 to p2 of the screen when they make a region, the whole screen otherwise.
void AnsiSetRegion(TermState& t);
// ESC [ ... K (EL) of the PC console emulation: the cursor to the window's right column is
// cleared, whatever the parameter.
inline void AnsiEraseInLine() { ConsoleClearEol(); }

// Tab, line feed and carriage return, shared by the parser and the sequences (each ends a
// pending wrap of the VT102 emulation).
void TermTab();
void TermLineFeed();
void CarriageReturn();

// The VT102 emulation's attribute byte for a rendition: colours (exchanged for reverse video),
// bold or a bright colour as the bright bit, blink; and the renditions the byte has no room for
// (underline, faint, the bright background, also exchanged for reverse video).
std::uint8_t PenAttr(const Rendition& pen);
CellExtra PenExtra(const Rendition& pen);
// ESC ( c or ESC ) c in the VT102 emulation: G0 (set 0) or G1 (set 1) becomes ASCII ("B",
// also "1"), DEC special graphics ("0", also "2") or the United Kingdom set ("A"); any other
// final leaves it.
void Designate(TermState& t, int set, std::uint8_t final);

// While one lives, blanks that the VT102 emulation makes (erasing, scrolling, inserting) take
// the background colour of the rendition (bright too) and nothing else, as a VT102 blanks
// cells; in the other emulation it does nothing.
class EraseColours {
 public:
  EraseColours() : active_(Term().Modes.Vt102), saved_(DisplayAttr()) {
    if (!active_) return;
    DisplayAttr() = static_cast<std::uint8_t>((Term().Pen.Bg << 4) | 7);
    if (Term().Pen.BrightBg) [[unlikely]] SetBlankExtra(ExtraBrightBackground);
  }
  ~EraseColours() {
    if (!active_) return;
    DisplayAttr() = saved_;
    Screen().BlankExtra = 0;  // the rows it flagged may keep their flags
  }
  EraseColours(const EraseColours&) = delete;
  EraseColours& operator=(const EraseColours&) = delete;

 private:
  bool active_;
  std::uint8_t saved_;
};

// Cursor motion in window coordinates, for the sequences and the Avatar codes. CursorTo goes to
// the cell; a target outside the window leaves the cursor where it is. CursorStep moves n cells
// in the direction but not past the limit (a row for Up and Down, a column for Left and Right),
// then goes there as CursorTo does.
enum class CursorDirection : std::uint8_t { Up, Down, Right, Left };
inline constexpr int NoCursorLimit = 1 << 16;
inline void CursorTo(int col, int row) {
  Term().WrapPending = false;
  ConsoleGoto(col, row);
}
// CUP, HVP, VPA of the VT102 emulation (window coordinates, col and row from 1): a row of the
// window, or of the region with origin mode on, and a column, both clamped to where the cursor
// may go.
inline void PositionCursor(const TermState& t, int col, int row) {
  const ScreenState& s = Screen();
  const int top = t.OriginMode ? t.RegionTop : 1;
  const int bottom = t.OriginMode ? t.RegionBottom : s.WindowBottom - s.WindowTop + 1;
  CursorTo(std::clamp(col, 1, s.WindowRight - s.WindowLeft + 1), std::clamp(top + row - 1, top, bottom));
}
// ESC [ p1 ; p2 H of the VT102 emulation: clamped to the window, relative to the region in
// origin mode.
inline void Vt102CursorPosition(std::uint8_t p1, std::uint8_t p2) {
  PositionCursor(Term(), p2 + (p2 == 0), p1 + (p1 == 0));  // 0 counts as 1
}
// The other emulation's: window coordinates, a position outside the window ignored.
inline void AnsiCursorPosition(std::uint8_t p1, std::uint8_t p2) {
  ConsoleGoto(p2 + (p2 == 0), p1 + (p1 == 0));  // 0 counts as 1
}
// AnsiCursorPosition, then the glyph written there as ConsoleGotoGlyph writes it: true when
// written, false when the cursor landed in the window's right column or stayed (not written).
inline bool AnsiCursorPositionGlyph(std::uint8_t p1, std::uint8_t p2, std::uint8_t glyph) {
  return ConsoleGotoGlyph(p2 + (p2 == 0), p1 + (p1 == 0), glyph);  // 0 counts as 1
}
// The action of ESC [ p1 ; p2 H and f (CUP, HVP): column p2, row p1, 0 counting as 1.
inline void CursorPosition(std::uint8_t p1, std::uint8_t p2) {
  if (Term().Modes.Vt102)
    Vt102CursorPosition(p1, p2);
  else
    AnsiCursorPosition(p1, p2);
}
void CursorStep(CursorDirection direction, int n, int limit);

}  // namespace halyard
