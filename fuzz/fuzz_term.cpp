// Arbitrary bytes into the emulator, with resets, Avatar codes switched on and off and screen
// sizes chosen by the input, a capture file open (a temporary file, emptied for every input)
// and a SendToHost that fails every other answer: the cursor must stay inside the screen, no
// cell operation may leave the grid (the sanitizers catch any access outside it), and every
// answer must be sent with the parser back in Ground.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "term/console.h"
#include "term/emulator.h"
#include "term/printer.h"
#include "term/screen.h"

using namespace halyard;

namespace {

// The capture file, created once per run and removed at exit.
const std::string& CaptureFile() {
  static const std::string path = [] {
    char name[] = "/tmp/fuzz_term_capture_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(CaptureFile().c_str()); });
    return std::string(name);
  }();
  return path;
}

bool failNext = false;

bool CheckedSend(std::string_view answer) {
  if (Term().ParserState != ParserStates::Ground || answer.size() > 255) std::abort();
  failNext = !failNext;
  return failNext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick the screen: 40..132 columns and 8..66 rows (sizes outside are
  // clamped by DetectScreen anyway), and whether it is monochrome.
  ClosePrinterFile();
  ResetScreenState();
  ResetConsoleState();
  ResetTermState();
  SetTerminalSize(40 + data[0] % 93, 8 + (data[1] & 0x7F) % 59);
  SetMonochromeDisplay(data[1] & 0x80);
  DetectScreen();
  TermInit();
  Term().SendToHost = CheckedSend;
  Term().PrinterFileName = CaptureFile();
  if (truncate(CaptureFile().c_str(), 0) != 0 || OpenPrinterFile() != 0) std::abort();
  ConsoleWindow(1, 1, 80, 24);
  ConsoleClear();
  const ScreenState& s = Screen();
  for (std::size_t i = 2; i < size; ++i) {
    // 0xFE 0xFE 0xFE resets the emulator, as the local reset command does; 0xFD 0xFD 0xFD
    // toggles the Avatar codes, as the keyboard command does.
    if (data[i] >= 0xFD && i + 2 < size && data[i + 1] == data[i] && data[i + 2] == data[i]) {
      if (data[i] == 0xFE)
        TermReset();
      else if (data[i] == 0xFD)
        Term().EmuOptions ^= EmuAvatarCodes;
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
  ClosePrinterFile();
  return 0;
}
