// Code page 437 glyph tables: Unicode values, UTF-8 bytes and the ASCII / line-drawing fallbacks.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace halyard {
namespace {

struct GlyphCase {
  int code;
  char32_t unicode;
  std::string_view utf8;
  char ascii;
  char lineDrawing;
};

const GlyphCase kGlyphs[] = {
    {0x00, U' ', " ", ' ', ' '},
    {0x01, U'\u263A', "\xe2\x98\xba", 'o', ' '},   // smiling face
    {0x03, U'\u2665', "\xe2\x99\xa5", '*', ' '},   // heart
    {0x04, U'\u2666', "\xe2\x99\xa6", '*', '`'},   // diamond
    {0x07, U'\u2022', "\xe2\x80\xa2", '*', '~'},   // bullet
    {0x0D, U'\u266A', "\xe2\x99\xaa", 'd', ' '},   // note
    {0x1A, U'\u2192', "\xe2\x86\x92", '>', '+'},   // right arrow
    {0x1B, U'\u2190', "\xe2\x86\x90", '<', ','},   // left arrow
    {0x20, U' ', " ", ' ', ' '},
    {0x41, U'A', "A", 'A', ' '},
    {0x7E, U'~', "~", '~', ' '},
    {0x7F, U'\u2302', "\xe2\x8c\x82", '^', ' '},   // house
    {0x80, U'\u00C7', "\xc3\x87", 'C', ' '},
    {0x82, U'\u00E9', "\xc3\xa9", 'e', ' '},
    {0x9C, U'\u00A3', "\xc2\xa3", 'L', '}'},
    {0xB0, U'\u2591', "\xe2\x96\x91", '#', 'a'},
    {0xB3, U'\u2502', "\xe2\x94\x82", '|', 'x'},
    {0xBA, U'\u2551', "\xe2\x95\x91", '|', 'x'},   // double vertical
    {0xBB, U'\u2557', "\xe2\x95\x97", '+', 'k'},   // double top right
    {0xC4, U'\u2500', "\xe2\x94\x80", '-', 'q'},
    {0xC5, U'\u253C', "\xe2\x94\xbc", '+', 'n'},
    {0xC9, U'\u2554', "\xe2\x95\x94", '+', 'l'},
    {0xCD, U'\u2550', "\xe2\x95\x90", '-', 'q'},
    {0xDA, U'\u250C', "\xe2\x94\x8c", '+', 'l'},
    {0xD9, U'\u2518', "\xe2\x94\x98", '+', 'j'},
    {0xDB, U'\u2588', "\xe2\x96\x88", '#', '0'},
    {0xE1, U'\u00DF', "\xc3\x9f", 'B', ' '},
    {0xE3, U'\u03C0', "\xcf\x80", 'p', '{'},
    {0xF1, U'\u00B1', "\xc2\xb1", '+', 'g'},
    {0xF8, U'\u00B0', "\xc2\xb0", 'o', 'f'},
    {0xFE, U'\u25A0', "\xe2\x96\xa0", '#', '0'},
    {0xFF, U'\u00A0', "\xc2\xa0", ' ', ' '},
};

TEST(Cp437, KnownGlyphs) {
  for (const GlyphCase& g : kGlyphs) {
    SCOPED_TRACE(g.code);
    const auto code = static_cast<std::uint8_t>(g.code);
    EXPECT_EQ(Cp437ToUnicode(code), g.unicode);
    EXPECT_EQ(Cp437Utf8(code), g.utf8);
    EXPECT_EQ(Cp437Ascii(code), g.ascii);
    EXPECT_EQ(Cp437LineDrawing(code), g.lineDrawing);
  }
}

// Every code but the two blanks has a glyph of its own, and every fallback is printable ASCII.
TEST(Cp437, EveryCodeHasADistinctPrintableGlyph) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    const char32_t u = Cp437ToUnicode(c);
    EXPECT_TRUE(u >= 0x20 && (u < 0x7F || u >= 0xA0)) << code;
    if (code != 0) {
      EXPECT_TRUE(seen.insert(u).second) << code;
    }
    EXPECT_GE(Cp437Ascii(c), 0x20) << code;
    EXPECT_LT(Cp437Ascii(c), 0x7F) << code;
  }
}

TEST(Cp437, UnicodeMapsBackForTypedText) {
  for (int code = 0x80; code < 256; ++code)
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(code))), code);
  EXPECT_EQ(UnicodeToCp437(U'a'), 'a');
  EXPECT_EQ(UnicodeToCp437(U'\u263A'), -1);  // glyphs of control codes are not typed as them
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
}

}  // namespace
}  // namespace halyard
