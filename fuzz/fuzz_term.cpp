// Arbitrary bytes into the emulator, with resets, Avatar codes switched on and off and screen
// sizes chosen by the input, a capture file open (a temporary file, emptied for every run) and a
// SendToHost that fails every other answer: the cursor must stay inside the screen, no cell
// operation may leave the grid (the sanitizers catch any access outside it), and every answer
// must be sent with the parser back in Ground. Every input runs twice, byte by byte through
// TermWriteChar and in blocks of sizes the input chooses through TermWriteBlock; both runs must
// leave the same grid, state, answers and capture file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/session_flags.h"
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
std::vector<std::string> answers;

bool CheckedSend(std::string_view answer) {
  if (Term().ParserState != ParserStates::Ground || answer.size() > 255) std::abort();
  answers.emplace_back(answer);
  failNext = !failNext;
  return failNext;
}

void CheckCursor() {
  const ScreenState& s = Screen();
  if (s.CursorCol < 1 || s.CursorCol > s.ScreenCols || s.CursorRow < 1 ||
      s.CursorRow > s.ScreenRows)
    std::abort();
}

// Everything a run leaves behind: cells, cursor, console and emulator state, answers, capture.
std::string Outcome() {
  const ScreenState& s = Screen();
  const TermState& t = Term();
  std::string out;
  const auto put = [&out](const void* bytes, std::size_t n) {
    out.append(static_cast<const char*>(bytes), n);
  };
  for (int r = 1; r <= s.ScreenRows; ++r) put(ScreenRowCells(r), s.ScreenCols * sizeof(Cell));
  const std::uint8_t screen[] = {s.CursorCol,  s.CursorRow,    s.DisplayAttr,     s.WindowLeft,
                                 s.WindowTop,  s.WindowRight,  s.WindowBottom,    s.Cursor.visible,
                                 s.Cursor.startLine, s.Cursor.endLine};
  put(screen, sizeof screen);
  put(&s.BellsPending, sizeof s.BellsPending);
  put(&s.OutOfGridAccesses, sizeof s.OutOfGridAccesses);
  put(s.RowDirty, sizeof s.RowDirty);
  const std::uint8_t term[] = {
      static_cast<std::uint8_t>(t.ParserState), t.ParamIndex, t.CurAttr, t.RegionLeft,
      t.RegionRight, t.RegionTop, t.RegionBottom, t.FullScreen, t.SavedCursor.col,
      t.SavedCursor.row, t.SavedCursor.attr, t.SavedPosition.col, t.SavedPosition.row, t.AutoWrap,
      t.AppCursorKeys, t.PrinterController, t.AutoPrint, t.AutoRepeat, t.NewLineMode,
      t.PrintFullScreen, t.PrintFormFeed, t.InsertMode, t.EmuOptions, t.SavedEmuOptions,
      LocalEcho()};
  put(term, sizeof term);
  put(t.Params, sizeof t.Params);
  put(t.ParamPrefix, sizeof t.ParamPrefix);
  put(&t.AvBytesLeft, sizeof t.AvBytesLeft);
  put(&t.AvOperation, sizeof t.AvOperation);
  put(t.TabStops, sizeof t.TabStops);
  for (const std::string& a : answers) out += a + '\n';
  ClosePrinterFile();
  std::ifstream in(CaptureFile(), std::ios::binary);
  out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out;
}

// One run over the input; blocks false feeds byte by byte.
std::string Run(const std::uint8_t* data, std::size_t size, bool blocks) {
  // The first two bytes pick the screen: 40..132 columns and 8..66 rows (sizes outside are
  // clamped by DetectScreen anyway), and whether it is monochrome.
  ClosePrinterFile();
  ResetScreenState();
  ResetConsoleState();
  ResetTermState();
  LocalEcho() = false;
  SetTerminalSize(40 + data[0] % 93, 8 + (data[1] & 0x7F) % 59);
  SetMonochromeDisplay(data[1] & 0x80);
  DetectScreen();
  TermInit();
  failNext = false;
  answers.clear();
  Term().SendToHost = CheckedSend;
  Term().PrinterFileName = CaptureFile();
  if (truncate(CaptureFile().c_str(), 0) != 0 || OpenPrinterFile() != 0) std::abort();
  ConsoleWindow(1, 1, 80, 24);
  ConsoleClear();
  // Block sizes 1..64, chosen by the byte that starts each block.
  std::size_t blockEnd = 0;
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
    if (!blocks) {
      TermWriteChar(data[i]);
      CheckCursor();
      continue;
    }
    // A block runs to its chosen size or to the next command triple, whichever comes first.
    if (i >= blockEnd) blockEnd = i + 1 + (data[i] * 37u + i) % 64;
    std::size_t end = i;
    while (end < size && end < blockEnd &&
           !(data[end] >= 0xFD && end + 2 < size && data[end + 1] == data[end] &&
             data[end + 2] == data[end]))
      ++end;
    TermWriteBlock(data + i, end - i);
    CheckCursor();
    i = end - 1;
  }
  return Outcome();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string bytewise = Run(data, size, false);
  // On a screen that holds the 80 x 24 session window every coordinate the emulator computes
  // lies on the screen; smaller screens only clamp (the layer ignores what lies outside).
  const ScreenState& s = Screen();
  if (s.ScreenCols >= 80 && s.ScreenRows >= 24 && s.OutOfGridAccesses != 0) std::abort();
  if (Run(data, size, true) != bytewise) std::abort();
  return 0;
}
