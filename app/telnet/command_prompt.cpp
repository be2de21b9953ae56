// The Ctrl+] command line.
#include "app/telnet/command_prompt.h"

#include <algorithm>
#include <array>

#include "app/telnet/status_line.h"
#include "identd/identd.h"
#include "net/network.h"
#include "protocol/telnet.h"
#include "support/console_out.h"
#include "term/console.h"
#include "term/screen.h"

namespace halyard {
namespace {

// Runs a one-line command prompt drawn over the bottom screen row. PromptKey takes the keys: it
// opens the prompt, edits the line in the shared CommandPromptState, and on Enter closes the
// prompt and hands the line to RunPromptCommand. The outcome travels back in the caller's key
// text, as an Alt key's code, as bytes to send, or empty when the command only printed. Opening
// and closing set the status line's Covered flag together with Open, so the two must change in
// step.
constexpr char Backspace = '\b', CtrlU = '\x15', Esc = '\x1b', Enter = '\r';

// Builds the same two characters, NUL and scan code, that ReadKeyString returns for an extended
// key, so TranslateKey cannot tell a typed command from the key itself.
std::string AltKey(char scanCode) { return std::string{'\0', scanCode}; }

// The local commands, each the Alt key whose action it runs (so both paths share one action).
struct LocalCommand {
  std::string_view name;
  char scanCode;
  std::string_view altName;
  std::string_view help;
};
constexpr std::array<LocalCommand, 9> LocalCommands{{
    {"close", 45, "Alt+X", "end the session"},
    {"echo", 18, "Alt+E", "local echo on or off"},
    {"printer", 25, "Alt+P", "printer controller mode on or off"},
    {"reset", 46, "Alt+C", "reset the emulator"},
    {"avatar", 120, "Alt+1", "Avatar codes on or off"},
    {"wrap", 122, "Alt+3", "whether a reset leaves line wrap off"},
    {"shell", 36, "Alt+J", "run a shell; exit it to return"},
    {"ayt", 48, "Alt+B", "send TELNET Are You There"},
    {"binary", 23, "Alt+I", "send TELNET DO TRANSMIT-BINARY"},
}};

struct TelnetCommand {
  std::string_view name;
  std::uint8_t code;
};
// PrintHelp and the "?send" message spell these names out by hand, so a new entry has to be added
// there too.
constexpr std::array<TelnetCommand, 8> TelnetCommands{{
    {"brk", CmdBrk}, {"ip", CmdIp}, {"ao", CmdAo}, {"ayt", CmdAyt},
    {"ec", CmdEc}, {"el", CmdEl}, {"ga", CmdGa}, {"nop", CmdNop},
}};

// A command's own lines start on a line of their own, not after the host's prompt at the cursor.
void StartOwnLine() {
  // With the cursor already in the window's first column no line is printed, which avoids an empty
  // one.
  if (GetCursor().col != Screen().WindowLeft) ConsoleLine();
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void PrintHelp() {
  ConsoleLine("Commands at the telnet> prompt (Esc or an empty line returns to the session):");
  for (const auto& c : LocalCommands) {
    std::string line = "  " + std::string(c.name);
    // Pads to 14 columns, the two leading blanks included, so the Alt key names line up.
    line.resize(14, ' ');
    line += std::string(c.altName) + "  " + std::string(c.help);
    ConsoleLine(line);
  }
  ConsoleLine("  status      the connection, its byte counts and the settings in force");
  ConsoleLine("  send CMD    send a TELNET command: brk ip ao ayt ec el ga nop");
  ConsoleLine("  help        this list; Ctrl+] at the prompt sends one Ctrl+] to the host");
}

// The prompt on the status row, black on light grey like the status line, with a caret. A
// window narrower than the text (Size=auto) shows its end, where the typing is.
void DrawPrompt() {
  const CommandPromptState& p = CommandPrompt();
  std::string row(PromptText);
  row += p.Line;
  row += '_';
  const std::size_t width = static_cast<std::size_t>(StatusRowWidth());
  // Cuts from the front: at width 20, a 15-character line makes 8 + 15 + 1 = 24, so the first 4
  // characters go and the caret stays visible.
  if (row.size() > width) row.erase(0, row.size() - width);
  row.resize(width, ' ');
  // The two colour calls below change the current attribute, which other output also uses, so it
  // is put back after drawing.
  const std::uint8_t saved = DisplayAttr();
  ConsoleTextColor(0);
  ConsoleTextBackground(7);
  const int screenRow = Screen().ScreenRows;
  for (int col = 1; col <= static_cast<int>(width); ++col) {
    WriteCell(col, screenRow, Cell{static_cast<std::uint8_t>(row[col - 1]), DisplayAttr()});
  }
  DisplayAttr() = saved;
}

void OpenPrompt() {
  CommandPromptState& p = CommandPrompt();
  p.Open = true;
  p.Line.clear();
  TelnetStatusLine().Covered = true;
  DrawPrompt();
}

void ClosePrompt() {
  CommandPromptState& p = CommandPrompt();
  p.Open = false;
  p.Line.clear();
  TelnetStatusLine().Covered = false;
  // Paints over the prompt text, which would otherwise stay on the row.
  DrawStatusRow();
}

}  // namespace

CommandPromptState& CommandPrompt() {
  static CommandPromptState state;
  return state;
}

void ResetCommandPrompt() { CommandPrompt() = CommandPromptState{}; }

void DrawBottomRow() {
  if (CommandPrompt().Open) DrawPrompt();
  else DrawStatusRow();
}

std::string SessionStatusText() {
  const CommandPromptState& p = CommandPrompt();
  TcpSession& main = Net().MainSession;
  Tcp_Status(main, 0);
  const IdentServerState& ident = IdentServer();
  std::string text = "host " + p.HostText + " port " + std::to_string(p.Port) + ", " +
                     TcpStateName(main.State) + ", in " + std::to_string(Net().MainBytesIn) +
                     " out " + std::to_string(Net().MainBytesOut) + " bytes, IDENT ";
  text += ident.running ? "on port " + std::to_string(ident.IdentPort) : std::string("off");
  if (!p.SettingsText.empty()) text += "; " + p.SettingsText;
  return text;
}

std::string RunPromptCommand(std::string_view line) {
  line = Trim(line);
  if (line.empty()) return {};
  // Without a blank, find gives npos and the word is the whole line, leaving rest empty.
  std::string_view word = line.substr(0, line.find(' '));
  std::string_view rest = Trim(line.substr(word.size()));
  for (const auto& c : LocalCommands) {
    // A local command takes no argument: "echo on" falls through and ends as an unknown command.
    if (word == c.name && rest.empty()) return AltKey(c.scanCode);
  }
  if (word == "send") {
    for (const auto& c : TelnetCommands) {
      // "send ayt" gives the bytes FF F6, the same two that Alt+B sends.
      if (rest == c.name) return std::string{static_cast<char>(CmdIac), static_cast<char>(c.code)};
    }
    StartOwnLine();
    ConsoleLine("?send takes one of: brk ip ao ayt ec el ga nop");
    return {};
  }
  StartOwnLine();
  if (word == "status" && rest.empty()) {
    ConsoleLine(SessionStatusText());
    return {};
  }
  if (word == "help" && rest.empty()) {
    PrintHelp();
    return {};
  }
  ConsoleLine("?Unknown command \"" + std::string(line) + "\" (help lists the commands)");
  return {};
}

bool PromptKey(std::string& keyText) {
  CommandPromptState& p = CommandPrompt();
  if (!p.Open) {
    // While the prompt is closed, other keys go back unchanged for the session to handle.
    if (keyText.size() != 1 || keyText[0] != CommandKey) return false;
    OpenPrompt();
    keyText.clear();
    return true;
  }
  // keyText is both input and result, so the key is copied and the result starts as "nothing to
  // do"; only Ctrl+] and Enter may fill it again.
  const std::string key = keyText;
  keyText.clear();
  if (key.size() != 1) return true;  // extended keys do nothing at the prompt
  const char c = key[0];
  if (c == CommandKey) {
    ClosePrompt();
    keyText = key;
  } else if (c == Esc) {
    ClosePrompt();
  } else if (c == Enter) {
    // The copy is needed because ClosePrompt clears p.Line. Closing comes first so that the status
    // row is back before the command prints.
    const std::string line = p.Line;
    ClosePrompt();
    keyText = RunPromptCommand(line);
  } else if (c == Backspace) {
    if (!p.Line.empty()) p.Line.pop_back();
    DrawPrompt();
  } else if (c == CtrlU) {
    p.Line.clear();
    DrawPrompt();
  } else if (c >= 0x20 && c < 0x7F && p.Line.size() < PromptLineLimit) {
    // Only printable ASCII gets here, and a full line takes no more: 8 columns of prompt, 70 of
    // text and the caret make 79 of 80.
    p.Line.push_back(c);
    DrawPrompt();
  }
  // Keys that did nothing count as taken too, so stray typing at the open prompt does not reach
  // the host.
  return true;
}

}  // namespace halyard
