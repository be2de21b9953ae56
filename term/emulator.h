// The terminal emulator: its program-wide state, initialisation and reset, and the parser that
// takes the host's characters one at a time (TermWriteChar). It writes to the screen only through
// the screen layer and the console (term/screen.h, term/console.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "term/screen.h"
#include "term/unicode.h"

namespace halyard {

enum class ParserStates : std::uint16_t {
  Ground = 0,
  Escape = 1,
  CsiParams = 2,
  AvRepeatChar = 5,
  AvRepeatCount = 6,
  AvCommand = 7,
  AvAttr = 8,
  AvRow = 9,
  AvColumn = 10,
  AvCollect = 11,
  EscHash = 12,
  EscG0 = 14,
  EscG1 = 15,
  // The VT102 emulation's own states.
  CsiIgnore = 16,        // a control sequence acted on by nothing, up to its final
  ControlString = 17,    // OSC, DCS, APC, PM or SOS, up to ST or BEL
  ControlStringEsc = 18, // ESC inside such a string
  EscIntermediate = 19,  // ESC and an intermediate byte: the next byte ends it
};

// Which Avatar operation the collected argument bytes belong to.
enum class AvatarOperation : std::uint16_t {
  None = 0,
  ScrollAreaUp = 1,
  ScrollAreaDown = 2,
  ClearArea = 3,
  InitArea = 4,
  PatternLength = 5,
  PatternBody = 6,
};

// How answers reach the host; true when the answer could not be sent.
using SendRoutine = bool (*)(std::string_view answer);

// EmuOptions bits.
inline constexpr std::uint8_t EmuAvatarCodes = 0x01;    // ^V and ^Y recognised; SI, ESC FF
inline constexpr std::uint8_t EmuReserved = 0x02;       // nothing reads it
inline constexpr std::uint8_t EmuResetNoWrap = 0x04;    // TermReset leaves AutoWrap off
// EmuOptions after TermInit.
inline constexpr std::uint8_t DefaultEmuOptions = EmuAvatarCodes | EmuReserved | EmuResetNoWrap;

// The capture file's name after TermInit.
inline constexpr std::string_view DefaultPrinterFileName = "PRCAP.PRN";

inline constexpr int MaxParams = 10;       // numeric parameters of ESC [
inline constexpr int MaxAvatarArgs = 200;  // argument bytes of an Avatar command
// Tab stops reach column 132, or the window's right column where the window is wider (it
// follows a wider real terminal); the stops are stored for the widest grid.
inline constexpr int TabColumns = 132;

// CurAttr and DisplayAttr after TermInit and TermReset: cyan on black.
inline constexpr std::uint8_t ResetAttr = 3;

// The terminal the emulator presents, fixed at TermInit from TermMode(): the VT102 emulation
// (else the PC console for bulletin boards) and UTF-8 received text (else code page 437 bytes).
struct EmulatorModes {
  bool Vt102 = false;
  bool Utf8 = false;
};

// Bytes a control string may run to before the parser gives up on its terminator.
inline constexpr std::uint16_t MaxControlString = 4096;

// The VT102 emulation's graphic rendition: PC colour numbers and the renditions, from which the
// attribute byte and the cell's extra renditions (underline, faint, a bright background) follow;
// reverse video exchanges the colours, each with its brightness, after all codes.
struct Rendition {
  std::uint8_t Fg = 7, Bg = 0;
  bool Bold = false, BrightFg = false, Blink = false, Underline = false, Reverse = false;
  bool Faint = false, BrightBg = false;
  friend bool operator==(const Rendition&, const Rendition&) = default;
};

// What DECSC saves in the VT102 emulation (window coordinates); DECRC before any DECSC finds
// these defaults.
struct Vt102Saved {
  std::uint8_t col = 1, row = 1;
  Rendition Pen;
  std::uint8_t Charsets[2] = {'B', 'B'};
  std::uint8_t Shift = 0;
  bool OriginMode = false;
  bool AutoWrap = true;
};

struct SavedCursorState {
  std::uint8_t col = 1, row = 1, attr = ResetAttr;
};
struct SavedPositionState {
  std::uint8_t col = 0, row = 0;
};

// The emulator's state; arrays are indexed from 1 as the names suggest (entry 0 unused).
// DisplayAttr belongs to the console (ScreenState).
struct TermState {
  ParserStates ParserState = ParserStates::Ground;
  std::uint8_t Params[MaxAvatarArgs + 1] = {};
  std::uint8_t ParamIndex = 1;
  std::uint8_t ParamPrefix[MaxParams + 1] = {};
  // 16 bits, so that a pattern repeat of L = 254 or 255 still counts its L + 2 bytes.
  std::uint16_t AvBytesLeft = 0;
  AvatarOperation AvOperation = AvatarOperation::None;

  std::uint8_t CurAttr = ResetAttr;
  std::uint8_t RegionLeft = 1, RegionRight = SessionCols, RegionTop = 1, RegionBottom = SessionRows;
  // The session's window, which the reset gives back: SessionCols x SessionRows, or the real
  // terminal's size when the window follows it (Size=auto).
  std::uint8_t WindowCols = SessionCols, WindowRows = SessionRows;
  bool TabStops[MaxScreenCols + 1] = {};
  bool FullScreen = false;
  SavedCursorState SavedCursor;
  SavedPositionState SavedPosition;

  bool AutoWrap = true;
  bool AppCursorKeys = false;
  // Side by side: the block path tests them together before each run of glyphs.
  bool PrinterController = false;
  bool InsertMode = false;
  bool AutoPrint = false;
  bool AutoRepeat = false;
  bool NewLineMode = false;
  bool PrintFullScreen = true;
  bool PrintFormFeed = true;
  // Typed keys are also shown through the emulator: ESC [ 12 l/h and reset set it, the program
  // sets it from the host's ECHO option and Alt+E.
  bool LocalEcho = false;

  EmulatorModes Modes;
  // VT102 emulation state. WrapPending: a glyph went into the window's right column and the
  // next one wraps first. Charsets: the designations of G0 and G1 ("B" ASCII, "0" DEC special
  // graphics, "A" United Kingdom); Shift: 1 while SO has G1 in use.
  bool WrapPending = false;
  bool OriginMode = false;
  bool AppKeypad = false;
  std::uint8_t Charsets[2] = {'B', 'B'};
  std::uint8_t Shift = 0;
  Rendition Pen;
  Vt102Saved VtSaved;
  std::uint16_t ControlStringLength = 0;
  // UTF-8 received text: the sequence being decoded.
  Utf8Decoder Decoder;

  std::uint8_t EmuOptions = DefaultEmuOptions;
  std::uint8_t SavedEmuOptions = 0;
  SendRoutine SendToHost = nullptr;
  std::string PrinterFileName{DefaultPrinterFileName};
  std::FILE* PrinterFile = nullptr;  // opened and closed by the printer capture
  int PrinterWriteError = 0;         // the first failed write to it, until it is closed
};

extern TermState TheTerm;
inline TermState& Term() { return TheTerm; }
// The last column that tab stops may be set in and that a tab searches to.
inline int TabLimit(const TermState& t) { return t.WindowCols > TabColumns ? t.WindowCols : TabColumns; }
// Fresh state for tests (the default-constructed struct); does not touch the screen.
void ResetTermState();

// The default SendToHost: discards the answer and reports it sent.
bool DiscardAnswer(std::string_view answer);

// Start-up initialisation (after DetectScreen): state, tab stops, cleared window, EmuOptions 7.
void TermInit();
// The emulation and the received character set from TermMode(), with the VT102 emulation's
// start state; TermInit does it, and the program again once the configuration is read.
void TermSetModes();
// Reset by FF, ESC FF with Avatar codes on, and the local reset command (in the VT102
// emulation: RIS, by ESC c and the local reset command).
void TermReset();
// One character from the host (or local echo).
void TermWriteChar(std::uint8_t character);
// A block of characters from the host, with the same effect as TermWriteChar for each of them
// in order (whatever the block boundaries): runs of glyphs and the parameters of ESC [ are
// taken in one go, and the common controls skip the parser's state switch.
void TermWriteBlock(const std::uint8_t* characters, std::size_t count);
// Every character of the text, as TermWriteBlock.
void TermWriteText(std::string_view text);
// Puts one character on the screen at the cursor (insert mode, the right edge, the printer).
void DisplayChar(std::uint8_t character);

}  // namespace halyard
