// The telnet program's own settings in HALYARD.INI: section Keys (how the terminal sends Alt)
// and section Files (the trace file on or off, the printer capture file's name). Read once at
// start; a missing file, section or key, or a value not understood, keeps the default.
#pragma once

#include <string>
#include <string_view>

#include "term/terminal_mode.h"

namespace halyard {

struct LocalSettings {
  bool EightBitMeta = false;               // [Keys] Alt=8bit (default Alt=esc)
  bool Trace = true;                       // [Files] Trace=off writes no debug.tel
  std::string PrinterFile = "PRCAP.PRN";   // [Files] PrinterFile=NAME
};

// The settings from the bytes of an INI file.
LocalSettings LocalSettingsFromText(std::string_view iniBytes);
// The settings from the file (defaults when it cannot be opened).
LocalSettings LoadLocalSettings(std::string_view iniFileName);
// The settings as the status command shows them, with the telnet settings of the protocol.
std::string LocalSettingsText(const LocalSettings& settings);
// Section Terminal as the status command shows it: "Emulation=ANSI Size=80x24 ...".
std::string TerminalModeText(const TerminalMode& mode);

}  // namespace halyard
