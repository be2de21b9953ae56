// Printer capture: the capture file the application opens and closes, what printer controller
// mode copies to it, and the media copy sequences (ESC [ ... i).
#pragma once

#include <string_view>

namespace halyard {

// Opens the capture file named Term().PrinterFileName for appending, else creates it (an
// existing file is kept and extended). 0 when it is open, else the system's error number, for
// the caller's I/O error report. An open file is left as it is.
int OpenPrinterFile();
// Hands what was captured since the last flush to the system (one write), so that a killed
// program loses none of it: 0 when every write since the file was opened worked (or it is
// closed), else the first failure's error number, for the caller's I/O error report.
int FlushPrinterFile();
// Flushes and closes the capture file: 0 when that and every earlier write worked (or the file
// was closed already), else the system's error number, for the caller's I/O error report. The
// file is closed either way.
int ClosePrinterFile();

// Writes the bytes to the capture file when it is open, no line end added. A failed write does
// not stop the emulator; the next FlushPrinterFile or ClosePrinterFile reports it.
void PrintString(std::string_view text);
// ESC [ ... i with the parameters the parser collected.
void MediaCopy();

}  // namespace halyard
