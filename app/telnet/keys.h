// The keyboard side of the session: one key per pass as its key text, and its translation into
// the bytes the emulated terminal sends, or a local command performed on the spot.
#pragma once

#include <string>

#include "app/telnet/session.h"

namespace halyard {

// The key text of the waiting key: "" when none, one character, or NUL and a scan code.
std::string ReadKeyString();

// Rewrites function and cursor keys into their sequences in place (VT220 sequences for the
// editing keys and F5-F12 in VT102 emulation), and Backspace and characters above ASCII into the
// bytes the terminal mode sends; performs local commands and leaves their key text (NUL + scan
// code), which the session loop does not send.
void TranslateKey(std::string& keyText);

// The bytes a typed key's text puts on the wire (RFC 854): a typed CR is CR NUL unless our side
// sends in binary, a typed byte 255 is doubled (IAC IAC). Sequences the translation made, such as
// Alt+B's IAC AYT, go out as they are.
std::string KeyTextOnWire(const std::string& keyText, bool transmitBinary);

// Local command Alt+J: runs the command interpreter between "[Shelling Out]" and "[Shelling In]".
void ShellOut();

// How ShellOut runs the command interpreter (TelnetProgram().RunShell).
void SetShellRunner(ShellRunner runner);

// Scan codes the session uses.
inline constexpr char ScanAltX = 45;

}  // namespace halyard
