// The command line that Ctrl+] opens on the status row: a prompt with a small line editor, and
// the commands it runs (the local commands of the Alt keys, TELNET commands to send, the
// session's status, help). Owns its state; the session loop hands it every key while it is open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halyard {

// Ctrl+]: opens the prompt; pressed again at the prompt, it goes to the host.
inline constexpr char CommandKey = '\x1d';
inline constexpr std::string_view PromptText = "telnet> ";
// The longest command line (the rest of the 80-column status row after the prompt and caret).
inline constexpr std::size_t PromptLineLimit = 70;

struct CommandPromptState {
  bool Open = false;
  std::string Line;
  // What the status command names; set by start-up.
  std::string HostText;
  std::uint16_t Port = 0;
  std::string SettingsText;
};

CommandPromptState& CommandPrompt();
void ResetCommandPrompt();

// Takes the key when the prompt is open or the key is Ctrl+]; then rewrites keyText into what
// the session does next: "" (nothing), the key text of an Alt key for TranslateKey to act on
// (echo gives Alt+E, close Alt+X, ...), or bytes to send (a Ctrl+], a TELNET command). Returns
// whether it took the key; other keys are left alone.
bool PromptKey(std::string& keyText);

// Runs one command line and returns its key text as PromptKey does. Unknown commands and
// "help" and "status" print console lines and give "".
std::string RunPromptCommand(std::string_view line);

// Draws the bottom row again (a resize moved or cleared it): the prompt with its line while it
// is open, else the status line.
void DrawBottomRow();

// The status command's line: host, port, connection state, bytes in and out, IDENT, settings.
std::string SessionStatusText();

}  // namespace halyard
