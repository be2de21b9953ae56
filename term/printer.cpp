// Printer capture. PrintString copies raw bytes to the open capture file; the media copy
// sequences are consumed without effect until the printer commands are built.
#include "term/printer.h"

#include <cstdio>

#include "term/emulator.h"

namespace halyard {

void PrintString(std::string_view text) {
  std::FILE* file = Term().PrinterFile;
  if (file && !text.empty()) std::fwrite(text.data(), 1, text.size(), file);
}

void MediaCopy() {}

}  // namespace halyard
