// The fuzz targets' shared pieces.
#include "fuzz/scaffold.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include "support/text.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"

namespace halyard::fuzz {
namespace {
// Gives fuzz targets input slicing, a repeatable emulator start, state snapshots, a reference
// trace dump, scratch files and failure reporting. A target can cut its input with InputReader,
// run the emulator from StartEmulator and compare EmulatorSnapshot strings. The shared state is
// startDir, captured during static initialisation so that Fail can go back to it, and scratchDir,
// null until ScratchDir first runs. Both the exit handler and Fail clean up through
// RemoveScratchDir.
const std::filesystem::path startDir = std::filesystem::current_path();
const std::filesystem::path* scratchDir = nullptr;  // once made

// The error_code overload reports a failed removal without throwing, as this runs inside exit and
// on the way to abort.
void RemoveScratchDir() {
  std::error_code ignored;
  if (scratchDir != nullptr) std::filesystem::remove_all(*scratchDir, ignored);
}
}  // namespace

std::string_view InputReader::Bytes(std::size_t count) {
  // Keeps at_ from passing size_, so the unsigned subtraction in Left cannot wrap. With 3 bytes
  // left, a count of 10 yields 3. The view points into the caller's input, which must outlive it.
  if (count > Left()) count = Left();
  std::string_view piece(reinterpret_cast<const char*>(data_) + at_, count);
  at_ += count;
  return piece;
}

std::string_view InputReader::LongPiece() {
  if (Left() < 2) return Rest();
  // The bytes 0x01 0x2C give 1 << 8 | 0x2C = 300; Bytes shortens the piece when fewer remain.
  const std::size_t length = static_cast<std::size_t>(data_[at_] << 8 | data_[at_ + 1]);
  at_ += 2;
  return Bytes(length);
}

void CheckStatusMessage(std::string_view message) {
  if (message.size() > MaxString) Fail("a status message fits 255 characters");
}

void StartEmulator(int cols, int rows, bool monochrome) {
  // libFuzzer runs many inputs in one process, so whatever the last one left must go first. The
  // size precedes DetectScreen, which clamps it.
  ResetScreenState();
  ResetConsoleState();
  ResetTermState();
  SetTerminalSize(cols, rows);
  SetMonochromeDisplay(monochrome);
  DetectScreen();
  TermInit();
  ConsoleWindow(1, 1, 80, 24);
  ConsoleClear();
}

// Appends raw bytes in a fixed order without separators. State added to the emulator must be added
// here too, or a difference in it goes unseen.
std::string EmulatorSnapshot() {
  const ScreenState& s = Screen();
  const TermState& t = Term();
  std::string out;
  const auto put = [&out](const void* bytes, std::size_t n) {
    out.append(static_cast<const char*>(bytes), n);
  };
  for (int r = 1; r <= s.ScreenRows; ++r) {
    put(ScreenRowCells(r), s.ScreenCols * sizeof(Cell));
    if (const CellExtra* extras = ScreenRowExtras(r)) put(extras, s.ScreenCols * sizeof(CellExtra));
    if (s.MarkCells)
      for (int col = 1; col <= s.ScreenCols; ++col) {
        const CellMarks marks = ReadCellMarks(col, r);
        put(&marks, sizeof marks);
      }
  }
  // Listing single fields keeps struct padding out of the comparison. The braces forbid narrowing,
  // so a wider field such as BellsPending gets its own put.
  const std::uint8_t screen[] = {s.CursorCol,  s.CursorRow,    s.DisplayAttr,     s.WindowLeft,
                                 s.WindowTop,  s.WindowRight,  s.WindowBottom,    s.Cursor.visible,
                                 s.Cursor.startLine, s.Cursor.endLine};
  put(screen, sizeof screen);
  put(&s.BellsPending, sizeof s.BellsPending);
  put(&s.OutOfGridAccesses, sizeof s.OutOfGridAccesses);
  for (int r = 1; r <= s.ScreenRows; ++r) out += RowChanged(r) ? '1' : '0';
  const std::uint8_t term[] = {
      static_cast<std::uint8_t>(t.ParserState), t.ParamIndex, t.CurAttr, t.RegionLeft,
      t.RegionRight, t.RegionTop, t.RegionBottom, t.FullScreen, t.SavedCursor.col,
      t.SavedCursor.row, t.SavedCursor.attr, t.SavedPosition.col, t.SavedPosition.row, t.AutoWrap,
      t.AppCursorKeys, t.PrinterController, t.AutoPrint, t.AutoRepeat, t.NewLineMode,
      t.PrintFullScreen, t.PrintFormFeed, t.InsertMode, t.EmuOptions, t.SavedEmuOptions,
      t.LocalEcho};
  put(term, sizeof term);
  put(t.Params, sizeof t.Params);
  put(t.ParamPrefix, sizeof t.ParamPrefix);
  put(&t.AvBytesLeft, sizeof t.AvBytesLeft);
  put(&t.AvOperation, sizeof t.AvOperation);
  put(t.TabStops, sizeof t.TabStops);
  const std::uint8_t vt102[] = {
      t.WrapPending, t.OriginMode, t.AppKeypad, t.Charsets[0], t.Charsets[1], t.Shift,
      t.Pen.Fg, t.Pen.Bg, t.Pen.Bold, t.Pen.BrightFg, t.Pen.Blink, t.Pen.Underline,
      t.Pen.Reverse, t.Pen.Faint, t.Pen.BrightBg, s.ReverseScreen, t.VtSaved.col, t.VtSaved.row, t.VtSaved.Charsets[0],
      t.VtSaved.Charsets[1], t.VtSaved.Shift, t.VtSaved.OriginMode, t.VtSaved.AutoWrap,
      t.Decoder.Needed, t.Decoder.Low, t.Decoder.High};
  put(vt102, sizeof vt102);
  put(&s.DisplayExtra, sizeof s.DisplayExtra);
  put(&s.BlankExtra, sizeof s.BlankExtra);
  put(&t.Decoder.Collected, sizeof t.Decoder.Collected);
  put(&t.ControlStringLength, sizeof t.ControlStringLength);
  return out;
}

std::string ReferenceTraceDump(std::string_view bytes) {
  std::string out = "  \n";
  for (std::size_t line = 0; line < bytes.size(); line += 16) {
    const std::string_view row = bytes.substr(line, 16);
    char text[8];
    // The mask keeps the offset at four digits: 65536 prints as 0000 again. Six characters and the
    // terminator fit in text.
    std::snprintf(text, sizeof text, "%04X: ", static_cast<unsigned>(line & 0xFFFF));
    out += text;
    std::string shown;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i == 8) out += ' ';
      std::snprintf(text, sizeof text, "%02X ", static_cast<unsigned char>(row[i]));
      out += text;
      const char c = row[i];
      shown += (c == '\0' || c == '\n' || c == '\v' || c == '\f' || c == '\r') ? '\xFF' : c;
    }
    // 16 bytes make one line, already the last, with one blank; 17 bytes make two, the first with
    // two blanks.
    out += line + 16 < bytes.size() ? "  " : " ";
    out += shown;
    out += '\n';
  }
  return out;
}

const std::filesystem::path& ScratchDir() {
  // Never destroyed: RemoveScratchDir runs at exit, after the static destructors.
  static const std::filesystem::path* const dir = [] {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, which then
    // holds the real path.
    std::string name = (std::filesystem::temp_directory_path() / "halyard-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    scratchDir = new std::filesystem::path(name);
    std::atexit(RemoveScratchDir);
    return scratchDir;
  }();
  return *dir;
}

InScratchDir::InScratchDir() : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(ScratchDir());
}

InScratchDir::~InScratchDir() { std::filesystem::current_path(previous_); }

// abort skips the atexit handlers, so the folder is removed here, after leaving it. Errors are
// ignored so that the abort is still reached.
void Fail(const char* property) {
  std::fprintf(stderr, "fuzz property failed: %s\n", property);
  std::error_code ignored;
  std::filesystem::current_path(startDir, ignored);
  RemoveScratchDir();
  std::abort();
}

void WriteFile(const std::filesystem::path& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // fclose is checked as well because buffered bytes may reach the disk only then.
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
    std::abort();
}

}  // namespace halyard::fuzz
