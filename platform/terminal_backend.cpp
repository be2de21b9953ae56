// The terminal backend: line mode, screen mode on ncursesw, drawing from the grid's change set,
// the raw keyboard through KeyDecoder, and the restore on every way out (exit step, atexit,
// signals). State: TerminalBackendState plus the saved terminal modes below.
#include "platform/terminal_backend.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/signals.h"
#include "platform/terminfo_probe.h"
#include "support/clock.h"
#include "support/exit_chain.h"
#include "term/console.h"
#include "term/screen.h"
#include "term/terminal_mode.h"
#include "term/unicode.h"

namespace halyard {
namespace {

TerminalBackendState state;

// Characters of up to 4 bytes, each with its combining marks (of 3 bytes at most), and the line end.
constexpr std::size_t RowTextRoom = MaxScreenCols * (4 + 3 * MaxCellMarks) + 1;
constexpr std::size_t TextAboveStatusRoom = MaxScreenRows * RowTextRoom;

// What the backend keeps beside TerminalBackendState, private to it because it holds curses' and
// termios' types. The signal-safe parts are written before a handler can see them.
struct BackendInternals {
  // The terminal's modes when the program started, put back on every way out.
  termios savedModes{};
  bool haveSavedModes = false;
  int modesFd = -1;
  // Bytes that undo screen mode (attributes, cursor, cursor style, alternate screen), prepared
  // when screen mode starts so that a signal handler can send them.
  char resetBytes[256] = {};
  std::size_t resetLength = 0;
  // 0 line mode; 1 screen mode entered, curses not started yet (nothing to undo but the
  // modes); 2 curses started.
  volatile std::sig_atomic_t screenActive = 0;
  SCREEN* screen = nullptr;
  bool cursorStyleSet = false;
  int appliedCursor = -1;  // 0 hidden, 1 underline, 2 block; -1 not yet sent
  bool pendingCr = false;  // line mode holds a CR to see whether LF follows
  // The session's last screen, kept by KeepScreenForExit before the window is cleared.
  char keptScreen[TextAboveStatusRoom] = {};
  std::size_t keptLength = 0;
  // Pair numbers: background * 8 (or 16) + foreground, plus one where the terminal has a pair
  // to spare, since pair 0 is the terminal's own default colours and cannot be set.
  short pairOffset = 0;
  bool defaultColours = false;  // grey on black is the terminal's own colours (pair colour -1)
  // Pairs for the bright backgrounds too (backgrounds 8-15): the VT102 emulation on a terminal
  // of sixteen colours with pairs enough.
  bool brightBackgrounds = false;
  std::bitset<16 * 16 + 1> pairsSet;  // the pairs set up in curses so far
  ResizeHandler resizeHandler = nullptr;
  bool drawnReverse = false;  // the reverse screen mode as the terminal shows it
};
BackendInternals internals;


// ---- writing without stdio (also from signal handlers) ----

void WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; nothing more to do
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// A cell's extra word from the row's plane (0 without one).
CellExtra ExtraOf(const CellExtra* extras, int col) { return extras ? extras[col] : 0; }
// A cell's combining marks (0 without them).
CellMarks MarksOf(const CellMarks* marks, CellExtra extra, int col) {
  return marks && (extra & ExtraMarks) ? marks[col] : 0;
}

// A cell that shows nothing: a blank, or a glyph in its own background colour.
bool BlankCell(const Cell& cell, CellExtra extra = 0) {
  const bool hidden = AttrForeground(cell.attr) == AttrBackground(cell.attr) && !(cell.attr & AttrBright);
  if (extra & ExtraCharMask) return hidden;
  return cell.code == ' ' || cell.code == 0 || hidden;
}

// Last row that holds anything but blanks, 0 when none.
int LastTextRow() {
  const ScreenState& s = Screen();
  for (int row = s.ScreenRows; row >= 1; --row) {
    const Cell* cells = ScreenRowCells(row);
    const CellExtra* extras = ScreenRowExtras(row);
    for (int col = 0; col < s.ScreenCols; ++col)
      if (!BlankCell(cells[col], ExtraOf(extras, col))) return row;
  }
  return 0;
}

// One row as text into buffer (room for MaxScreenCols characters of 4 bytes with their marks
// and a line end). A Unicode cell gives its character (in ASCII its nearest PC glyph); the right
// half of a wide character gives nothing; in UTF-8 a character's combining marks follow it.
std::size_t RowText(int row, bool utf8, char* buffer) {
  const ScreenState& s = Screen();
  const Cell* cells = ScreenRowCells(row);
  const CellExtra* extras = ScreenRowExtras(row);
  const CellMarks* marks = ScreenRowMarks(row);
  int last = s.ScreenCols;
  while (last > 0 && BlankCell(cells[last - 1], ExtraOf(extras, last - 1))) --last;
  std::size_t length = 0;
  for (int col = 0; col < last; ++col) {
    const CellExtra extra = ExtraOf(extras, col);
    if (extra & ExtraWideRight) continue;
    const char32_t unicode = extra & ExtraCharMask;
    const bool blank = BlankCell(cells[col], extra);
    if (unicode != 0 && !blank) {
      if (utf8) {
        length += static_cast<std::size_t>(Utf8Encode(unicode, buffer + length));
      } else {
        const int pc = UnicodeToCp437(unicode);
        buffer[length++] = Cp437Ascii(pc < 0 ? '?' : static_cast<std::uint8_t>(pc));
      }
    } else {
      const std::uint8_t code = BlankCell(cells[col]) ? ' ' : cells[col].code;
      if (utf8) {
        const std::string_view glyph = Cp437Utf8(code);
        std::memcpy(buffer + length, glyph.data(), glyph.size());
        length += glyph.size();
      } else {
        buffer[length++] = Cp437Ascii(code);
      }
    }
    const CellMarks cellMarks = utf8 && !blank ? MarksOf(marks, extra, col) : 0;
    for (int i = 0; i < MaxCellMarks && CellMark(cellMarks, i) != 0; ++i)
      length += static_cast<std::size_t>(Utf8Encode(CellMark(cellMarks, i), buffer + length));
  }
  buffer[length++] = '\n';
  return length;
}

// The grid's rows as text, trailing blank rows dropped, without the bottom row, which holds the
// status line; returns the length written to out.
std::size_t TextAboveStatus(bool utf8, char* out) {
  std::size_t length = 0;
  std::size_t kept = 0;  // up to the last row with text
  for (int row = 1; row < Screen().ScreenRows; ++row) {
    const std::size_t rowLength = RowText(row, utf8, out + length);
    length += rowLength;
    if (rowLength > 1) kept = length;
  }
  return kept;
}


// What stays in the terminal at exit: the kept screen, then what the screen shows now (the
// closing lines). Async-signal-safe.
void WriteScreenText(int fd, bool utf8) {
  static char window[TextAboveStatusRoom];
  WriteAll(fd, internals.keptScreen, internals.keptLength);
  WriteAll(fd, window, TextAboveStatus(utf8, window));
}

void RestoreSavedModes() {
  if (internals.haveSavedModes) tcsetattr(internals.modesFd, TCSANOW, &internals.savedModes);
}

// Line mode: the terminal's own modes but for ECHOCTL, since the console writes "^C" itself
// when it acts on a break.
void ApplyLineModes() {
  if (!internals.haveSavedModes) return;
  termios lineModes = internals.savedModes;
  lineModes.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  tcsetattr(internals.modesFd, TCSANOW, &lineModes);
}

// Async-signal-safe: modes back, screen mode undone, the last screen's text printed.
void EmergencyRestoreTerminal() {
  RestoreSavedModes();
  if (internals.screenActive != 0) {
    if (internals.screenActive == 2) WriteAll(state.OutputFd, internals.resetBytes, internals.resetLength);
    internals.screenActive = 0;
    WriteScreenText(state.OutputFd, state.Utf8);
  }
}

void AppendReset(const char* capability) {
  const char* bytes = tigetstr(const_cast<char*>(capability));
  if (bytes == nullptr || bytes == reinterpret_cast<const char*>(-1)) return;
  const std::size_t length = std::strlen(bytes);
  if (internals.resetLength + length > sizeof internals.resetBytes) return;
  std::memcpy(internals.resetBytes + internals.resetLength, bytes, length);
  internals.resetLength += length;
}

// ---- line mode ----

void FlushPendingCr() {
  if (!internals.pendingCr) return;
  internals.pendingCr = false;
  std::fputc('\r', stdout);
  std::fflush(stdout);
}

// Console text goes to standard output as it is, except that CR LF becomes LF, so the output
// reads like any command-line program's in a terminal, a pipe or a file.
void LineModeTap(std::string_view text) {
  ServiceSignals();
  std::string out;
  out.reserve(text.size() + 1);
  for (char c : text) {
    if (internals.pendingCr) {
      internals.pendingCr = false;
      if (c != '\n') out.push_back('\r');
    }
    if (c == '\r') internals.pendingCr = true;
    else out.push_back(c);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// ---- the keyboard ----

class TerminalKeys : public ConsoleInput {
 public:
  bool KeyWaiting() override {
    ServiceSignals();
    if (ResizePending() && state.ScreenMode) DrawScreen();  // the loop polls keys on every pass
    // The session's poll watches the keyboard: while its answer that nothing was typed stands,
    // the descriptor is not asked again (a key typed since ends the next poll's wait).
    Pump(0, quietCheck_ != nullptr && quietCheck_(state.InputFd));
    return !keys_.empty();
  }

  void SetQuietCheck(KeyboardQuietCheck check) { quietCheck_ = check; }

  ConsoleKey WaitKey() override {
    for (;;) {
      ServiceSignals();
      Pump(0);
      if (!keys_.empty()) {
        const ConsoleKey key = keys_.front();
        keys_.pop_front();
        return key;
      }
      // Nothing will ever arrive: the PC's end-of-file character rather than a hang.
      if (state.InputEnded) return ConsoleKey{26, 0};
      DrawScreen();
      int waitMs = -1;
      if (decoder_.Pending()) {
        const std::uint64_t now = CurrentClock().MonotonicMs();
        waitMs = decoder_.DeadlineMs() > now ? static_cast<int>(decoder_.DeadlineMs() - now) : 0;
      }
      Wait(waitMs);
    }
  }

  void DiscardKeys() override {
    Pump(0);
    keys_.clear();
    decoder_.Reset();
    if (isatty(state.InputFd)) tcflush(state.InputFd, TCIFLUSH);
  }

  // A new decoder keeps the 8-bit meta and keypad choices, whichever is set first.
  void SetUtf8(bool utf8, bool keepUtf8) {
    decoder_ = KeyDecoder(utf8, keepUtf8);
    decoder_.SetEightBitMeta(eightBitMeta_);
    decoder_.SetKeypadKeys(state.KeypadKeys);
  }
  void SetEightBitMeta(bool on) {
    eightBitMeta_ = on;
    decoder_.SetEightBitMeta(on);
  }
  void SetKeypadKeys(bool keypad) { decoder_.SetKeypadKeys(keypad); }

  // Until the decoder must end a sequence it holds (a lone Esc), else no limit.
  std::uint32_t WaitLimitMs() const {
    if (!decoder_.Pending()) return UINT32_MAX;
    const std::uint64_t now = CurrentClock().MonotonicMs();
    return decoder_.DeadlineMs() > now ? static_cast<std::uint32_t>(decoder_.DeadlineMs() - now) : 0;
  }

 private:
  // Waits up to waitMs (-1: until input or a signal) for the keyboard.
  void Wait(int waitMs) {
    pollfd p{state.InputFd, POLLIN, 0};
    poll(&p, 1, waitMs);  // a signal ends the wait early; the caller looks at its flags
  }

  // Reads what the keyboard holds without waiting and decodes it (known quiet: only the decoder's
  // deadline is looked at).
  void Pump(int waitMs, bool quiet = false) {
    std::vector<ConsoleKey> decoded;
    pollfd p{state.InputFd, POLLIN, 0};
    while (!quiet && !state.InputEnded && poll(&p, 1, waitMs) > 0) {
      if (p.revents & (POLLERR | POLLNVAL)) {
        state.InputEnded = true;
        break;
      }
      char bytes[256];
      const ssize_t n = read(state.InputFd, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        state.InputEnded = true;
        break;
      }
      decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)),
                    CurrentClock().MonotonicMs(), decoded);
      waitMs = 0;
    }
    decoder_.Expire(CurrentClock().MonotonicMs(), decoded);
    keys_.insert(keys_.end(), decoded.begin(), decoded.end());
  }

  KeyDecoder decoder_;
  bool eightBitMeta_ = false;
  std::deque<ConsoleKey> keys_;
  KeyboardQuietCheck quietCheck_ = nullptr;
};

TerminalKeys keyboard;

// ---- drawing ----

// PC colour numbers (blue 1, red 4 ...) to curses' (red 1, blue 4 ...).
constexpr short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};


short PairNumber(int foreground, int background) {
  const int base = state.Colours == ColourDepth::Sixteen ? background * 16 + foreground
                                                         : background * 8 + foreground;
  return static_cast<short>(base + internals.pairOffset);
}

// With the terminal's own colours, light grey (not bright) and black stand for its default
// foreground and background (curses' colour -1), so the session takes on the terminal's theme.
// Only the depth is settled here; each pair is set up when a cell first needs it, since most
// sessions use a few of the 128 and setting up all of them was a good part of the start-up.
void InitColourPairs() {
  state.Colours = ColourDepth::None;
  internals.pairsSet.reset();
  if (!has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 128) state.Colours = ColourDepth::Sixteen;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64) state.Colours = ColourDepth::Eight;
  else return;
  internals.defaultColours = TermMode().Colours == ColourScheme::Terminal && use_default_colors() == OK;
  const int foregrounds = state.Colours == ColourDepth::Sixteen ? 16 : 8;
  internals.pairOffset = COLOR_PAIRS > foregrounds * 8 ? 1 : 0;
  internals.brightBackgrounds = state.Colours == ColourDepth::Sixteen &&
                                TermMode().EmulationMode == Emulation::Vt102 && COLOR_PAIRS > 256;
}

// The pair of a foreground (0-15, or 0-7 with eight colours) on a background (0-7, or 0-15 with
// the bright backgrounds), set up in curses the first time it is asked for.
short UsePair(int foreground, int background) {
  const short pair = PairNumber(foreground, background);
  if (pair == 0 || internals.pairsSet.test(static_cast<std::size_t>(pair))) return pair;
  internals.pairsSet.set(static_cast<std::size_t>(pair));
  short fgColour = static_cast<short>(CursesColour[foreground & 7] + (foreground & 8));
  short bgColour = static_cast<short>(CursesColour[background & 7] + (background & 8));
  if (internals.defaultColours && foreground == 7) fgColour = -1;
  if (internals.defaultColours && background == 0) bgColour = -1;
  init_pair(pair, fgColour, bgColour);
  return pair;
}

// The curses attributes and colour pair of an attribute byte; blank is set when the glyph must
// not show. Without a spare pair, black on black has no pair of its own: it is drawn as a blank
// in grey on black, and its bright form (dark grey on black) as dim grey.
struct CellLook {
  attr_t attributes = A_NORMAL;
  short pair = 0;
  bool blank = false;
};

// The extra word adds faint (dim) and the bright background, where the pairs have it.
CellLook Look(std::uint8_t attr, CellExtra extra) {
  CellLook look;
  int fg = AttrForeground(attr);
  int bg = AttrBackground(attr);
  const bool bright = (attr & AttrBright) != 0;
  if (attr & AttrBlink) look.attributes |= A_BLINK;
  if (extra & ExtraFaint) look.attributes |= A_DIM;
  switch (state.Colours) {
    case ColourDepth::Sixteen:
      if (bright) fg += 8;
      if ((extra & ExtraBrightBackground) && internals.brightBackgrounds) bg += 8;
      break;
    case ColourDepth::Eight:
      if (bright) look.attributes |= A_BOLD;
      break;
    case ColourDepth::None:
      // Monochrome: a background shows as reverse video, bright as bold, blue (the monochrome
      // adapter's underline colour) as underline, and fg == bg hides the glyph.
      if (bright) look.attributes |= A_BOLD;
      if (bg != 0) look.attributes |= A_REVERSE;
      if (bg == 0 && fg == 1) look.attributes |= A_UNDERLINE;
      look.blank = fg == bg && !bright;
      return look;
  }
  look.pair = UsePair(fg, bg);
  if (look.pair == 0) {
    look.pair = UsePair(7, 0);
    if (bright) look.attributes = (look.attributes & ~A_BOLD) | A_DIM;
    else look.blank = true;
  }
  return look;
}

// The attribute and extra word with the colours exchanged, each with its brightness, for the
// VT102's reverse screen mode.
void Reverse(std::uint8_t& attr, CellExtra& extra) {
  const bool brightFg = (attr & AttrBright) != 0, brightBg = (extra & ExtraBrightBackground) != 0;
  attr = static_cast<std::uint8_t>((attr & AttrBlink) | (brightBg ? AttrBright : 0) |
                                   ((attr & AttrForegroundMask) << 4) |
                                   ((attr & AttrBackgroundMask) >> 4));
  extra = (extra & ~ExtraBrightBackground) | (brightFg ? ExtraBrightBackground : 0);
}

// Runs of a row's cells, each put into the window with one call: drawn cell by cell, curses'
// work per call was most of the cost of a full draw.
struct RowGlyphs {
  cchar_t wide[MaxScreenCols];
  chtype narrow[MaxScreenCols];
  int y = 0;
  int start = 0;  // the column of the run's first cell
  int count = 0;
};

void FlushRow(RowGlyphs& row) {
  if (row.count == 0) return;
  if (state.Utf8) mvadd_wchnstr(row.y, row.start, row.wide, row.count);
  else mvaddchnstr(row.y, row.start, row.narrow, row.count);
  row.count = 0;
}

// One cell with its extra word, added to the row's run: a Unicode character instead of the PC
// glyph (in a locale that is not UTF-8, the nearest PC glyph), the renditions, the combining
// marks (in a UTF-8 locale); the right half of a wide character is drawn by its left half.
void DrawCell(RowGlyphs& row, int x, const Cell& cell, CellExtra extra, CellMarks marks, bool reverse) {
  if (extra & ExtraWideRight) return;
  if (row.count == 0) row.start = x;
  std::uint8_t attr = cell.attr;
  if (reverse) Reverse(attr, extra);
  CellLook look = Look(attr, extra);
  if (extra & ExtraUnderline) look.attributes |= A_UNDERLINE;
  std::uint8_t code = look.blank ? ' ' : cell.code;
  const char32_t unicode = look.blank ? 0 : extra & ExtraCharMask;
  if (state.Utf8) {
    wchar_t glyph[2 + MaxCellMarks] = {static_cast<wchar_t>(unicode != 0 ? unicode : Cp437ToUnicode(code))};
    if (!look.blank)
      for (int i = 0; i < MaxCellMarks; ++i) glyph[1 + i] = static_cast<wchar_t>(CellMark(marks, i));
    setcchar(&row.wide[row.count++], glyph, look.attributes, look.pair, nullptr);
    // Curses may take such a character to be of another width than the grid does: the run
    // ends after it, so that the next cell keeps its own column.
    if (unicode != 0 || glyph[1] != 0) FlushRow(row);
    return;
  }
  if (unicode != 0) {
    const int pc = UnicodeToCp437(unicode);
    code = pc < 0 ? '?' : static_cast<std::uint8_t>(pc);
  }
  const char lineDrawing = Cp437LineDrawing(code);
  const chtype glyph = lineDrawing != ' ' ? NCURSES_ACS(lineDrawing)
                                          : static_cast<chtype>(static_cast<unsigned char>(Cp437Ascii(code)));
  row.narrow[row.count++] = glyph | look.attributes | COLOR_PAIR(look.pair);
}

void SendCapability(const char* name, int parameter) {
  const char* format = tigetstr(const_cast<char*>(name));
  if (format == nullptr || format == reinterpret_cast<const char*>(-1)) return;
  putp(parameter < 0 ? format : tiparm(format, parameter));
}

// Cursor visibility and shape: a short shape (the underline of scan lines 6-7) as an underline,
// a tall one as a block, through DECSCUSR where the terminal describes it (Ss).
void ApplyCursor(bool show, const CursorShape& shape) {
  int wanted = 0;
  if (show && shape.visible) wanted = shape.endLine - shape.startLine >= 3 ? 2 : 1;
  if (wanted == internals.appliedCursor) return;
  internals.appliedCursor = wanted;
  curs_set(wanted == 0 ? 0 : 1);
  if (wanted != 0) {
    SendCapability("Ss", wanted == 2 ? 2 : 4);  // 2 steady block, 4 steady underline
    internals.cursorStyleSet = true;
  }
}


void HandleResize() {
  winsize size{};
  if (ioctl(state.OutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resize_term(size.ws_row, size.ws_col);
  if (internals.resizeHandler != nullptr) internals.resizeHandler();
  erase();
  clearok(curscr, TRUE);
  MarkScreenChanged();
}

void ExitStep() {
  LeaveScreenMode(true);
  FlushPendingCr();
  RestoreSavedModes();
}

void AtExit() {
  if (state.ScreenMode) LeaveScreenMode(true);
  RestoreSavedModes();
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

TerminalBackendState& TerminalBackend() { return state; }

void SetEightBitMetaKeys(bool on) { keyboard.SetEightBitMeta(on); }

void TerminalStartup() {
  if (state.Started) return;
  state.Started = true;
  // From the locale only the character set and the language of the system's error texts: the
  // program formats its numbers and times itself, and loading every category read a dozen files
  // at each start.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  state.Utf8 = LocaleIsUtf8();
  keyboard.SetUtf8(state.Utf8, false);
  state.InputFd = STDIN_FILENO;
  state.OutputFd = STDOUT_FILENO;

  // The terminal's size, limited to what the grid holds (a larger terminal shows the grid at its
  // top left), and whether it is monochrome, for DetectScreen.
  winsize size{};
  if (isatty(state.OutputFd) && ioctl(state.OutputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    SetTerminalSize(std::min<int>(size.ws_col, MaxScreenCols), std::min<int>(size.ws_row, MaxScreenRows));
  if (isatty(state.OutputFd)) {
    const TerminalDescription description = ProbeTerminal(state.OutputFd);
    SetMonochromeDisplay(description.Known && description.Colours < 8);
    // Screen mode needs a terminal that can place the cursor; any other stays in line mode.
    const char* type = std::getenv("TERM");
    const std::string typeText = std::string("TERM=") + (type != nullptr ? type : "");
    if (!description.Known) {
      state.NoScreenReason = "Line mode: the terminal type (" + typeText + ") is not known here";
    } else if (!description.AddressesCursor) {
      state.NoScreenReason = "Line mode: the terminal (" + typeText + ") cannot place the cursor";
    }
  }

  internals.modesFd = isatty(state.InputFd) ? state.InputFd : (isatty(state.OutputFd) ? state.OutputFd : -1);
  internals.haveSavedModes = internals.modesFd >= 0 && tcgetattr(internals.modesFd, &internals.savedModes) == 0;
  ApplyLineModes();

  SetConsoleTap(LineModeTap);
  SetConsoleInput(&keyboard);
  SetEmergencyRestore(EmergencyRestoreTerminal);
  InstallSignalHandlers();
  std::atexit(AtExit);
  PushExitStep(ExitStep);
}

namespace {

// Curses' side of screen mode, started by the first draw after EnterScreenMode: the program can
// begin slow work (the connect) before curses reads the terminal's description and sets up its
// windows. False when curses cannot start.
bool StartCurses() {
  if (internals.screenActive == 2) return true;
  if (internals.screen == nullptr) {
    internals.screen = newterm(nullptr, stdout, stdin);
    if (internals.screen == nullptr) return false;
    set_term(internals.screen);
    // Updates go out whole: looking for typed keys, curses would flush and poll every few lines.
    typeahead(-1);
    InitColourPairs();
  } else {
    reset_prog_mode();
    winsize size{};  // the terminal may have changed size while curses was ended
    if (ioctl(state.OutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      resize_term(size.ws_row, size.ws_col);
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  meta(stdscr, TRUE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  if (state.Colours != ColourDepth::None) bkgdset(static_cast<chtype>(' ') | COLOR_PAIR(UsePair(7, 0)));

  keypad(stdscr, state.KeypadKeys ? TRUE : FALSE);  // sends keypad_xmit when on
  internals.resetLength = 0;
  if (state.KeypadKeys) AppendReset("rmkx");
  AppendReset("sgr0");
  AppendReset("cnorm");
  AppendReset("Se");
  AppendReset("rmcup");
  internals.screenActive = 2;
  internals.appliedCursor = -1;
  erase();
  clearok(curscr, TRUE);
  MarkScreenChanged();
  return true;
}

}  // namespace

bool EnterScreenMode() {
  if (state.ScreenMode) return true;
  if (!isatty(state.OutputFd) || !state.NoScreenReason.empty()) return false;
  FlushPendingCr();
  std::fflush(stdout);
  internals.screenActive = 1;
  state.ScreenMode = true;
  SetConsoleTap(nullptr);
  // The size may have changed meanwhile; the whole grid is drawn by the next DrawScreen.
  TakeResizeRequest();
  if (internals.resizeHandler != nullptr) internals.resizeHandler();
  MarkScreenChanged();
  return true;
}

void LeaveScreenMode(bool showFinalScreen) {
  if (!state.ScreenMode) return;
  DrawScreen();
  if (!state.ScreenMode) return;  // curses could not start: the text is out in line mode
  if (internals.cursorStyleSet) SendCapability("Se", -1);
  if (state.KeypadKeys) SendCapability("rmkx", -1);
  internals.cursorStyleSet = false;
  curs_set(1);
  internals.appliedCursor = -1;
  attrset(A_NORMAL);
  refresh();
  def_prog_mode();
  endwin();
  internals.screenActive = 0;
  state.ScreenMode = false;
  if (showFinalScreen) {
    std::fflush(stdout);
    WriteScreenText(state.OutputFd, state.Utf8);
  }
}

bool SuspendScreenMode() {
  const bool was = state.ScreenMode;
  LeaveScreenMode(false);
  FlushPendingCr();
  std::fflush(stdout);
  RestoreSavedModes();
  return was;
}

void ResumeScreenMode(bool wasScreenMode) {
  if (wasScreenMode) {
    if (EnterScreenMode()) DrawScreen();
    return;
  }
  ApplyLineModes();  // line mode again, as TerminalStartup left it
}

void DrawScreen() {
  ScreenState& s = Screen();
  state.LastDrawMs = CurrentClock().MonotonicMs();
  if (!state.ScreenMode) {
    s.BellsPending = 0;  // line mode passes BEL on with the text
    return;
  }
  if (!StartCurses()) {
    // Back to line mode, with the text the screen holds so far.
    internals.screenActive = 0;
    state.ScreenMode = false;
    SetConsoleTap(LineModeTap);
    WriteScreenText(state.OutputFd, state.Utf8);
    return;
  }
  if (TakeResizeRequest()) HandleResize();
  const int rows = std::min<int>(LINES, s.ScreenRows);
  const int cols = std::min<int>(COLS, s.ScreenCols);
  // The reverse screen mode covers the emulator's window, not the status row below it.
  if (s.ReverseScreen != internals.drawnReverse) {
    internals.drawnReverse = s.ReverseScreen;
    MarkScreenChanged();
  }
  RowGlyphs glyphs;
  for (int row = 1; row <= rows; ++row) {
    if (!RowChanged(row)) continue;
    const Cell* cells = ScreenRowCells(row);
    const CellExtra* extras = ScreenRowExtras(row);
    const CellMarks* marks = ScreenRowMarks(row);
    const bool reverse = s.ReverseScreen && row <= s.WindowBottom;
    glyphs.y = row - 1;
    for (int col = 1; col <= cols; ++col) {
      const CellExtra extra = ExtraOf(extras, col - 1);
      DrawCell(glyphs, col - 1, cells[col - 1], extra, MarksOf(marks, extra, col - 1), reverse);
    }
    FlushRow(glyphs);
  }
  ClearScreenChanges();
  if (s.BellsPending > 0) {
    beep();
    s.BellsPending = 0;
  }
  const bool cursorShows = s.CursorRow <= rows && s.CursorCol <= cols;
  ApplyCursor(cursorShows, s.Cursor);
  if (cursorShows) move(s.CursorRow - 1, s.CursorCol - 1);
  refresh();
}

void DrawScreenIfDue() {
  if (CurrentClock().MonotonicMs() - state.LastDrawMs >= FrameMs) DrawScreen();
}

void KeepTypedUtf8(bool keep) {
  state.KeysKeepUtf8 = keep && state.Utf8;
  keyboard.SetUtf8(state.Utf8, state.KeysKeepUtf8);
}

void ReportKeypadKeys(bool on) {
  state.KeypadKeys = on;
  keyboard.SetKeypadKeys(on);
  if (internals.screenActive == 2) keypad(stdscr, on ? TRUE : FALSE);
}

bool RealTerminalSize(int& cols, int& rows) {
  winsize size{};
  if (!isatty(state.OutputFd) || ioctl(state.OutputFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 ||
      size.ws_row == 0)
    return false;
  cols = size.ws_col;
  rows = size.ws_row;
  return true;
}

void SetResizeHandler(ResizeHandler handler) { internals.resizeHandler = handler; }

void KeepScreenForExit() { internals.keptLength = TextAboveStatus(state.Utf8, internals.keptScreen); }

int KeyboardFd() { return state.InputFd; }

std::uint32_t KeyboardWaitLimitMs() { return keyboard.WaitLimitMs(); }

void SetKeyboardQuietCheck(KeyboardQuietCheck check) { keyboard.SetQuietCheck(check); }

std::string ScreenText(bool utf8) {
  std::string text;
  char buffer[RowTextRoom];
  const int last = LastTextRow();
  for (int row = 1; row <= last; ++row) text.append(buffer, RowText(row, utf8, buffer));
  return text;
}

}  // namespace halyard
