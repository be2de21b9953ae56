// The actions of the escape and control sequences, called by the parser in emulator.cpp once it
// has collected a sequence. Each runs with ParserState already back at Ground.
#pragma once

#include <cstdint>

#include "term/console.h"

namespace halyard {

// The character after ESC, for "7", "8", "<", "=", ">", "D", "H" and "M".
void EscapeAction(std::uint8_t character);
// The byte after ESC #.
void EscHashAction(std::uint8_t character);
// The final character of ESC [ ..., with Params, ParamPrefix and ParamIndex as collected.
void CsiFinal(std::uint8_t character);


// Tab and line feed, shared by the parser and the sequences.
void TermTab();
void TermLineFeed();

// Cursor motion in window coordinates, for the sequences and the Avatar codes. CursorTo goes to
// the cell; a target outside the window leaves the cursor where it is. CursorStep moves n cells
// in the direction but not past the limit (a row for Up and Down, a column for Left and Right),
// then goes there as CursorTo does.
enum class CursorDirection : std::uint8_t { Up, Down, Right, Left };
inline constexpr int NoCursorLimit = 1 << 16;
inline void CursorTo(int col, int row) { ConsoleGoto(col, row); }
// The action of ESC [ p1 ; p2 H and f (CUP, HVP): column p2, row p1, 0 counting as 1.
inline void CursorPosition(std::uint8_t p1, std::uint8_t p2) { CursorTo(p2 ? p2 : 1, p1 ? p1 : 1); }
void CursorStep(CursorDirection direction, int n, int limit);

}  // namespace halyard
