// Key reading and translation.
#include "app/telnet/keys.h"

#include "net/network.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/terminal_backend.h"
#include "support/console_out.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/terminal_mode.h"

namespace halyard {
namespace {

const char* FunctionKeySequence(unsigned char scan) {
  switch (scan) {
    case 59: return "\x1bOP";     // F1
    case 60: return "\x1bOQ";     // F2
    case 61: return "\x1bOR";     // F3
    case 62: return "\x1bOS";     // F4
    case 64: return "\x18n";      // F6: CAN n
    case 65: return "\x1bp";      // F7
    case 66: return "\x1bn";      // F8
    case 90: return "\x1b<";      // Shift+F7
    case 91: return "\x1b>";      // Shift+F8
    default: return nullptr;
  }
}

// Cursor keys: {normal, application}. Home, End, PgUp and PgDn send nothing in normal cursor
// mode; in application mode they send what VT-style terminals send for them (SS3 H / SS3 F,
// CSI 5 ~ / CSI 6 ~), not the Right key's sequence.
struct CursorKey {
  unsigned char scan;
  const char* normal;
  const char* application;
};
constexpr CursorKey CursorKeys[] = {
    {72, "\x1b[A", "\x1bOA"},  // Up
    {80, "\x1b[B", "\x1bOB"},  // Down
    {75, "\x1b[D", "\x1bOD"},  // Left
    {77, "\x1b[C", "\x1bOC"},  // Right
    {71, nullptr, "\x1bOH"},   // Home
    {79, nullptr, "\x1bOF"},   // End
    {73, nullptr, "\x1b[5~"},  // PgUp
    {81, nullptr, "\x1b[6~"},  // PgDn
};

// In VT102 emulation the editing keys and F5-F12 send what a VT220 or xterm sends for them,
// which is what Unix hosts' terminal descriptions expect of a VT102-like terminal's extra keys.
struct Vt220Key {
  unsigned char scan;
  const char* sequence;
};
constexpr Vt220Key Vt220Keys[] = {
    {83, "\x1b[3~"},   // Delete
    {82, "\x1b[2~"},   // Insert
    {71, "\x1b[1~"},   // Home
    {79, "\x1b[4~"},   // End
    {73, "\x1b[5~"},   // PgUp
    {81, "\x1b[6~"},   // PgDn
    {63, "\x1b[15~"},  // F5
    {64, "\x1b[17~"},  // F6
    {65, "\x1b[18~"},  // F7
    {66, "\x1b[19~"},  // F8
    {67, "\x1b[20~"},  // F9
    {68, "\x1b[21~"},  // F10
    {133, "\x1b[23~"}, // F11
    {134, "\x1b[24~"}, // F12
};

const char* Vt220KeySequence(unsigned char scan) {
  for (const auto& k : Vt220Keys)
    if (k.scan == scan) return k.sequence;
  return nullptr;
}

// Keypad keys, told apart from the main keys in VT102 emulation: the keypad's application
// sequence ESC O final while the host has asked for it (DECKPAM), else the key's character.
constexpr std::string_view KeypadFinals = "jklmnopqrstuvwxyMX";
constexpr std::string_view KeypadCharacters = "*+,-./0123456789\r=";
static_assert(KeypadFinals.size() == scan::KeypadEquals - scan::KeypadFirst + 1);

bool TranslateKeypadKey(std::string& keyText, unsigned char scanCode) {
  if (scanCode < scan::KeypadFirst || scanCode > scan::KeypadEquals) return false;
  const std::size_t i = scanCode - scan::KeypadFirst;
  if (Term().AppKeypad) keyText = std::string("\x1bO") + KeypadFinals[i];
  else keyText = std::string(1, KeypadCharacters[i]);
  return true;
}

// A typed character: Backspace as the byte the settings give, and with the UTF-8 charset a PC
// glyph above ASCII as its UTF-8 bytes, unless the keyboard already delivers UTF-8 bytes.
void TranslateCharacter(std::string& keyText) {
  if (keyText.size() != 1) return;  // a whole UTF-8 character
  const TerminalMode& mode = TermMode();
  const auto code = static_cast<unsigned char>(keyText[0]);
  if (code == 8 && mode.Backspace == BackspaceKey::Del) keyText = "\x7f";
  else if (code >= 0x80 && mode.HostCharset == Charset::Utf8 && !TerminalBackend().KeysKeepUtf8)
    keyText = Cp437Utf8(code);
}

}  // namespace

std::string ReadKeyString() {
  if (!ConsoleKeyPressed()) return {};
  std::uint8_t key = ConsoleReadKey();
  if (key == 0 && ConsoleKeyPressed()) {
    std::uint8_t scan = ConsoleReadKey();
    return std::string{'\0', static_cast<char>(scan)};
  }
  std::string text(1, static_cast<char>(key));
  // A character the keyboard delivers as UTF-8 bytes is queued whole: take all of it, so that it
  // goes out in one piece.
  if (key >= 0xC0 && TerminalBackend().KeysKeepUtf8) {
    const int more = key >= 0xF0 ? 3 : key >= 0xE0 ? 2 : 1;
    for (int i = 0; i < more && ConsoleKeyPressed(); ++i)
      text.push_back(static_cast<char>(ConsoleReadKey()));
  }
  return text;
}

void TranslateKey(std::string& keyText) {
  if (keyText.empty() || keyText[0] != '\0') return TranslateCharacter(keyText);
  if (keyText.size() < 2 || keyText[0] != '\0') return;
  auto scan = static_cast<unsigned char>(keyText[1]);
  if (TranslateKeypadKey(keyText, scan)) return;
  if (TermMode().EmulationMode == Emulation::Vt102) {
    if (const char* seq = Vt220KeySequence(scan)) {
      keyText = seq;
      return;
    }
  }
  if (const char* seq = FunctionKeySequence(scan)) {
    keyText = seq;
    return;
  }
  auto& term = Term();
  switch (scan) {
    case 48: keyText = "\xff\xf6"; return;                 // Alt+B: IAC AYT
    case 23: keyText = std::string("\xff\xfd\x00", 3); return;  // Alt+I: IAC DO TRANSMIT-BINARY
    case 18: term.LocalEcho = !term.LocalEcho; break;       // Alt+E
    case 25: term.PrinterController = !term.PrinterController; break;  // Alt+P
    case 46: TermReset(); break;                            // Alt+C
    case 120: term.EmuOptions ^= EmuAvatarCodes; break;     // Alt+1
    case 121: term.EmuOptions ^= EmuReserved; break;        // Alt+2
    case 122: term.EmuOptions ^= EmuResetNoWrap; break;     // Alt+3
    case 36: ShellOut(); break;                             // Alt+J
    default: break;
  }
  for (const auto& k : CursorKeys) {
    if (k.scan != scan) continue;
    const char* seq = term.AppCursorKeys ? k.application : k.normal;
    if (seq != nullptr) keyText = seq;
    return;
  }
}

std::string KeyTextOnWire(const std::string& keyText, bool transmitBinary) {
  if (keyText == "\r" && !transmitBinary) return std::string("\r\0", 2);
  if (keyText == "\xff") return "\xff\xff";
  return keyText;
}

void SetShellRunner(ShellRunner runner) { TelnetProgram().RunShell = runner; }

void ShellOut() {
  ConsoleLine("[Shelling Out]");
  Tcp_Status(Net().MainSession, 0);
  const ShellRunner runShell = TelnetProgram().RunShell;
  if (runShell == nullptr || !runShell()) ConsoleLine("Execution Failed");
  Tcp_Status(Net().MainSession, 0);
  ConsoleLine("[Shelling In]");
}

}  // namespace halyard
