// The actions of the escape and control sequences, called by the parser in emulator.cpp once it
// has collected a sequence. Each runs with ParserState already back at Ground.
#pragma once

#include <cstdint>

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

}  // namespace halyard
