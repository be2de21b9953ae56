// The PC's 256-glyph character set (code page 437) as Unicode, UTF-8 and, for terminals that
// cannot show Unicode, the VT100 line-drawing set or the nearest ASCII character. Pure tables.
#pragma once

#include <cstdint>
#include <string_view>

namespace halyard {

// The Unicode code point of the PC glyph; control codes too (0x01 a smiling face, 0x1B a left
// arrow, 0x7F a house). 0x00 is a blank.
char32_t Cp437ToUnicode(std::uint8_t code);
// The same glyph as UTF-8 bytes (1 to 3 of them), from a static table.
std::string_view Cp437Utf8(std::uint8_t code);
// The PC code whose glyph is the code point, -1 when the set has none. Only codes 0x80-0xFF and
// ASCII map back: typed text never turns into control codes.
int UnicodeToCp437(char32_t codePoint);
// The nearest printable ASCII character (box corners '+', lines '-' and '|', blocks '#').
char Cp437Ascii(std::uint8_t code);
// The VT100 line-drawing letter ('q' a horizontal line, 'x' a vertical one ...) for glyphs that
// set has, else ' '.
char Cp437LineDrawing(std::uint8_t code);

}  // namespace halyard
