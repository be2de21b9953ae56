// Arbitrary bytes into the emulator, with resets, Avatar codes switched on and off, the capture
// file closed and opened again, and the screen size, the emulation (ANSI or VT102) and the
// received character set (CP437 or UTF-8) chosen by the input; a capture file in the
// scratch folder, emptied for every run, and a SendToHost that fails every other answer. The
// cursor must stay inside the screen, no cell operation may leave the grid (the sanitizers catch
// any access outside it), no half of a wide character may be left without the other, and every
// answer must be sent with the parser back in Ground. Every
// input runs twice, byte by byte through TermWriteChar and in blocks of sizes the input chooses
// through TermWriteBlock; both runs must leave the same grid, state, answers and capture file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scaffold.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/printer.h"
#include "term/screen.h"
#include "term/terminal_mode.h"

using namespace halyard;

namespace {

const std::string& CaptureFile() {
  static const std::string path = (fuzz::ScratchDir() / "capture").string();
  return path;
}

bool failNext = false;
std::vector<std::string> answers;

bool CheckedSend(std::string_view answer) {
  if (Term().ParserState != ParserStates::Ground) fuzz::Fail("an answer is sent in Ground");
  if (answer.size() > 255) fuzz::Fail("an answer fits 255 bytes");
  answers.emplace_back(answer);
  failNext = !failNext;
  return failNext;
}

void CheckCursor() {
  const ScreenState& s = Screen();
  if (s.CursorCol < 1 || s.CursorCol > s.ScreenCols || s.CursorRow < 1 ||
      s.CursorRow > s.ScreenRows)
    fuzz::Fail("the cursor stays on the screen");
}

// Every wide character is whole: a left half with its right half beside it, and the reverse.
void CheckWideHalves() {
  const ScreenState& s = Screen();
  for (int r = 1; r <= s.ScreenRows; ++r) {
    const CellExtra* extras = ScreenRowExtras(r);
    if (!extras) continue;
    for (int c = 0; c < s.ScreenCols; ++c) {
      const bool left = extras[c] & ExtraWideLeft, right = extras[c] & ExtraWideRight;
      if (left && (c + 1 == s.ScreenCols || !(extras[c + 1] & ExtraWideRight)))
        fuzz::Fail("a wide character's left half has its right half beside it");
      if (right && (c == 0 || !(extras[c - 1] & ExtraWideLeft)))
        fuzz::Fail("a wide character's right half has its left half beside it");
    }
  }
}

// Everything a run leaves behind: the emulator, answers, capture file.
std::string Outcome() {
  std::string out = fuzz::EmulatorSnapshot();
  for (const std::string& a : answers) out += a + '\n';
  ClosePrinterFile();
  std::ifstream in(CaptureFile(), std::ios::binary);
  out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out;
}

// A command triple starts at data[i]: 0xFC, 0xFD or 0xFE three times.
bool IsCommand(const std::uint8_t* data, std::size_t size, std::size_t i) {
  return data[i] >= 0xFC && data[i] != 0xFF && i + 2 < size && data[i + 1] == data[i] &&
         data[i + 2] == data[i];
}

// One run over the input; blocks false feeds byte by byte.
std::string Run(const std::uint8_t* data, std::size_t size, bool blocks) {
  // The first two bytes pick the screen: 40..132 columns and 8..66 rows (sizes outside are
  // clamped by DetectScreen anyway), and whether it is monochrome; together the emulation and
  // the character set.
  ClosePrinterFile();
  TermMode().EmulationMode = ((data[0] ^ data[1]) & 1) ? Emulation::Vt102 : Emulation::Ansi;
  TermMode().HostCharset = ((data[0] ^ data[1]) & 2) ? Charset::Utf8 : Charset::Cp437;
  fuzz::StartEmulator(40 + data[0] % 93, 8 + (data[1] & 0x7F) % 59, data[1] & 0x80);
  failNext = false;
  answers.clear();
  Term().SendToHost = CheckedSend;
  Term().PrinterFileName = CaptureFile();
  fuzz::WriteFile(CaptureFile(), "");
  if (OpenPrinterFile() != 0) std::abort();
  // Block sizes 1..64, chosen by the byte that starts each block.
  std::size_t blockEnd = 0;
  for (std::size_t i = 2; i < size; ++i) {
    // 0xFE 0xFE 0xFE resets the emulator, as the local reset command does; 0xFD 0xFD 0xFD
    // toggles the Avatar codes, as the keyboard command does; 0xFC 0xFC 0xFC closes the capture
    // file, or opens it again (appending).
    if (IsCommand(data, size, i)) {
      if (data[i] == 0xFE)
        TermReset();
      else if (data[i] == 0xFD)
        Term().EmuOptions ^= EmuAvatarCodes;
      else if (data[i] == 0xFC && (Term().PrinterFile ? ClosePrinterFile() : OpenPrinterFile()) != 0)
        std::abort();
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
    while (end < size && end < blockEnd && !IsCommand(data, size, end)) ++end;
    TermWriteBlock(data + i, end - i);
    CheckCursor();
    i = end - 1;
  }
  CheckWideHalves();
  return Outcome();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string bytewise = Run(data, size, false);
  // On a screen that holds the 80 x 24 session window every coordinate the emulator computes
  // lies on the screen; smaller screens only clamp (the layer ignores what lies outside).
  const ScreenState& s = Screen();
  if (s.ScreenCols >= 80 && s.ScreenRows >= 24 && s.OutOfGridAccesses != 0)
    fuzz::Fail("no access outside a screen that holds the session window");
  if (Run(data, size, true) != bytewise) fuzz::Fail("blocks and single bytes leave the same outcome");
  return 0;
}
