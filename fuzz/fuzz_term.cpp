// Arbitrary bytes into the emulator, with resets and screen sizes chosen by the input: the
// cursor must stay inside the screen and no cell operation may leave the grid (the sanitizers
// catch any access outside it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"

using namespace halyard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick the screen: 40..132 columns and 8..66 rows (sizes outside are
  // clamped by DetectScreen anyway), and whether it is monochrome.
  ResetScreenState();
  ResetConsoleState();
  ResetTermState();
  SetTerminalSize(40 + data[0] % 93, 8 + (data[1] & 0x7F) % 59);
  SetMonochromeDisplay(data[1] & 0x80);
  DetectScreen();
  TermInit();
  ConsoleWindow(1, 1, 80, 24);
  ConsoleClear();
  const ScreenState& s = Screen();
  for (std::size_t i = 2; i < size; ++i) {
    // 0xFE 0xFE 0xFE resets the emulator, as the local reset command does.
    if (data[i] == 0xFE && i + 2 < size && data[i + 1] == 0xFE && data[i + 2] == 0xFE) {
      TermReset();
      i += 2;
      continue;
    }
    TermWriteChar(data[i]);
    if (s.CursorCol < 1 || s.CursorCol > s.ScreenCols || s.CursorRow < 1 ||
        s.CursorRow > s.ScreenRows)
      std::abort();
  }
  // On a screen that holds the 80 x 24 session window every coordinate the emulator computes
  // lies on the screen; smaller screens only clamp (the layer ignores what lies outside).
  if (s.ScreenCols >= 80 && s.ScreenRows >= 24 && s.OutOfGridAccesses != 0) std::abort();
  return 0;
}
