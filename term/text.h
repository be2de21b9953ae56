// Received text onto the screen where the PC console's teletype is not enough: the VT102
// emulation's character sets and deferred wrap, UTF-8 decoding into Unicode cells, and
// characters two cells wide. Owns no state of its own (it works on TermState and the screen).
#pragma once

#include <cstddef>
#include <cstdint>

#include "term/byte_runs.h"
#include "term/emulator.h"
#include "term/screen.h"

namespace halyard {

// One received byte that DisplayChar does not store itself: a glyph of the VT102 emulation, or
// a byte of 0x80 or above of UTF-8 text.
void PutReceivedByte(TermState& t, std::uint8_t byte);
// An incomplete UTF-8 sequence ends (a byte below 0x80 came): one U+FFFD at the cursor.
void FlushUtf8(TermState& t);

// How many bytes from p on, at most n, the block path may hand to the console's teletype in
// one go as plain glyphs, in the VT102 emulation (Vt102) or in the other with UTF-8 text (0 when
// every byte needs the slow path).
template <bool Vt102>
std::size_t PlainGlyphs(const TermState& t, const std::uint8_t* p, std::size_t n) {
  if constexpr (Vt102) {
    if (t.WrapPending || t.Charsets[t.Shift] != 'B') return 0;
    return RunInRange(p, n, 0x20, 0x7E);
  }
  return RunInRange(p, n, 0x1C, 0x7F);  // the other emulation with UTF-8: glyphs below 0x80
}
// Before the teletype overwrites cells col .. col + n - 1 of the row: the other half of a wide
// character cut at either end becomes a blank.
void BreakWideCharacterRun(int col, int row, std::size_t n);
inline void BreakWideCharacters(int col, int row, std::size_t n) {
  if (n != 0 && Screen().WideCells) BreakWideCharacterRun(col, row, n);  // none since start-up: nothing to cut
}

// The VT102 emulation's move to the next line for a pending wrap and NEL: column 1 of the
// window, then a line feed.
void NextLine();

}  // namespace halyard
