// Printer capture. Everything a VT102 would send to its local printer goes to the capture file:
// raw bytes as received or as read from the screen cells, CR LF after each printed row, FF after
// a printed screen when PrintFormFeed is on. While the file is closed every write is skipped.
#include "term/printer.h"

#include <cerrno>
#include <cstdio>

#include "term/emulator.h"
#include "term/screen.h"

namespace halyard {
namespace {

constexpr char FormFeed = '\f';

// The rectangle (screen coordinates, inclusive) row by row, every cell's character, CR LF after
// each row. Cells outside the grid (a region wider than a narrow screen) print as blanks.
void PrintRect(int left, int top, int right, int bottom) {
  if (!Term().PrinterFile) return;
  const ScreenState& s = Screen();
  char line[MaxScreenCols + 2];
  for (int row = top; row <= bottom; ++row) {
    int length = 0;
    for (int col = left; col <= right && length < MaxScreenCols; ++col) {
      const bool inGrid = col >= 1 && col <= s.ScreenCols && row >= 1 && row <= s.ScreenRows;
      line[length++] = static_cast<char>(inGrid ? ReadCell(col, row).code : ' ');
    }
    line[length++] = '\r';
    line[length++] = '\n';
    PrintString(std::string_view(line, static_cast<std::size_t>(length)));
  }
}

void PrintFormFeedIfOn() {
  if (Term().PrintFormFeed) PrintString(std::string_view(&FormFeed, 1));
}

}  // namespace

int OpenPrinterFile() {
  TermState& t = Term();
  if (t.PrinterFile) return 0;
  t.PrinterWriteError = 0;
  t.PrinterFile = std::fopen(t.PrinterFileName.c_str(), "ab");
  if (!t.PrinterFile) t.PrinterFile = std::fopen(t.PrinterFileName.c_str(), "wb");
  if (!t.PrinterFile) return errno ? errno : EIO;
  return 0;
}

int FlushPrinterFile() {
  TermState& t = Term();
  if (!t.PrinterFile) return 0;
  if (std::fflush(t.PrinterFile) != 0 && t.PrinterWriteError == 0) t.PrinterWriteError = errno ? errno : EIO;
  return t.PrinterWriteError;
}

int ClosePrinterFile() {
  TermState& t = Term();
  if (!t.PrinterFile) return 0;
  // The last buffered bytes are written here, so a full disk shows up now if not before.
  const int closed = std::fclose(t.PrinterFile);
  t.PrinterFile = nullptr;
  const int earlier = t.PrinterWriteError;
  t.PrinterWriteError = 0;
  if (earlier != 0) return earlier;
  if (closed != 0) return errno ? errno : EIO;
  return 0;
}

void PrintString(std::string_view text) {
  TermState& t = Term();
  if (!t.PrinterFile || text.empty()) return;
  // The emulator carries on; the first failure waits for the application's next flush or close.
  if (std::fwrite(text.data(), 1, text.size(), t.PrinterFile) != text.size() && t.PrinterWriteError == 0) {
    t.PrinterWriteError = errno ? errno : EIO;
  }
}

void MediaCopy() {
  TermState& t = Term();
  const ScreenState& s = Screen();
  for (int i = 1; i <= t.ParamIndex && i <= MaxParams; ++i) {
    const bool query = t.ParamPrefix[i] == '?';
    switch (t.Params[i]) {
      case 0:  // print screen, or the scrolling region
        if (query) break;
        if (t.PrintFullScreen)
          PrintRect(1, 1, s.ScreenCols, s.ScreenRows);
        else
          PrintRect(t.RegionLeft, t.RegionTop, t.RegionRight, t.RegionBottom);
        PrintFormFeedIfOn();
        break;
      case 1:  // print the cursor's row
        if (query) PrintRect(1, s.CursorRow, s.ScreenCols, s.CursorRow);
        break;
      case 4:
        if (query) {
          t.AutoPrint = false;
          PrintFormFeedIfOn();
        } else {
          t.PrinterController = false;
        }
        break;
      case 5:
        if (query)
          t.AutoPrint = true;
        else
          t.PrinterController = true;
        break;
      default:
        break;
    }
  }
}

}  // namespace halyard
