// The terminal the session presents to the host, fixed at start-up from section Terminal of the
// configuration file: the emulation, whether the window follows the real terminal, the character
// set of received and typed text, the Backspace key's byte and the colour scheme. Read by the
// emulator, the key translation, the TELNET window-size option and the terminal backend; written
// only by LoadTerminalMode at start-up (and by tests).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halyard {

// ANSI: the PC console for bulletin boards. VT102: a DEC VT102 as Unix hosts expect it.
enum class Emulation : std::uint8_t { Ansi = 0, Vt102 = 1 };
// How received bytes become characters and typed characters become bytes.
enum class Charset : std::uint8_t { Cp437 = 0, Utf8 = 1 };
// Fixed: the 80 x 24 window. Auto: the window follows the real terminal, told to the host (NAWS).
enum class WindowSizing : std::uint8_t { Fixed = 0, Auto = 1 };
// The byte the Backspace key sends: BS (8) or DEL (127).
enum class BackspaceKey : std::uint8_t { Bs = 0, Del = 1 };
// Pc: light grey on black is drawn as such. Terminal: the normal attribute and the default
// colours (SGR 39/49) are drawn in the real terminal's own default colours.
enum class ColourScheme : std::uint8_t { Pc = 0, Terminal = 1 };

struct TerminalMode {
  Emulation EmulationMode = Emulation::Ansi;
  WindowSizing Sizing = WindowSizing::Fixed;
  Charset HostCharset = Charset::Cp437;
  BackspaceKey Backspace = BackspaceKey::Bs;
  ColourScheme Colours = ColourScheme::Pc;
  friend bool operator==(const TerminalMode&, const TerminalMode&) = default;
};

// The one instance of the program; without a Terminal section it keeps the defaults above.
TerminalMode& TermMode();
// The defaults again (tests).
void ResetTerminalMode();

// The largest window that Sizing=Auto gives (columns and rows), as the window-size option can
// report it.
inline constexpr int MaxAutoCols = 255;
inline constexpr int MaxAutoRows = 255;

// The mode that section Terminal of a configuration file's bytes gives (keys Emulation, Size,
// Charset, Backspace, Colours; an empty value counts as absent). Emulation=VT102 turns the
// defaults of the other keys to auto, UTF-8 (only when localeUtf8), DEL and Terminal; a key that
// is set wins over them. A value that is not one of the key's own keeps its default and adds a
// line to problems.
TerminalMode TerminalModeFromText(std::string_view iniBytes, bool localeUtf8,
                                  std::vector<std::string>& problems);

// Reads section Terminal of the file into TermMode() (missing file or section: the defaults) and
// returns the lines describing values that were not understood.
std::vector<std::string> LoadTerminalMode(std::string_view iniFileName, bool localeUtf8);

}  // namespace halyard
