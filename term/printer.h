// Printer capture: what printer controller mode copies, and the media copy sequences.
#pragma once

#include <string_view>

namespace halyard {

// Writes the bytes to the printer capture file when it is open (Term().PrinterFile).
void PrintString(std::string_view text);
// ESC [ ... i with the parameters the parser collected.
void MediaCopy();

}  // namespace halyard
