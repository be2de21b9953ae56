// Status line composition and drawing.
#include "app/telnet/status_line.h"

#include "support/text.h"

namespace halyard {
namespace {

void Put(std::string& text, int column, std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::size_t at = static_cast<std::size_t>(column - 1) + i;
    if (at < text.size()) text[at] = value[i];
  }
}

// Counters are written only where the last message did not reach, so a message of up to 49
// characters stays readable until another replaces it.
void PutCounter(std::string& text, int column, std::string_view value, int messageEnd) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    int col = column + static_cast<int>(i);
    if (col > messageEnd) Put(text, col, value.substr(i, 1));
  }
}

StatusLineState& Instance() {
  static StatusLineState state;
  return state;
}

}  // namespace

StatusLineState& TelnetStatusLine() { return Instance(); }
void ResetStatusLine() { Instance() = StatusLineState{}; }

bool ComposeStatusLine(StatusLineState& line, int clockSeconds, std::string_view message,
                       const StatusInputs& in, bool scrollLockOn) {
  if (clockSeconds == line.LastRedrawSecond) return false;
  line.LastRedrawSecond = static_cast<std::uint16_t>(clockSeconds);
  if (line.StatusText.size() != 80) line.StatusText.assign(80, ' ');
  std::string& t = line.StatusText;

  if (line.SpinnerPhase > 3) line.SpinnerPhase = 0;
  ++line.SpinnerPhase;
  static constexpr char kSpin[] = {'\\', '-', '/', '|'};
  static constexpr char kWait[] = {'.', 'o', 'O', '*'};
  char indicator = (line.WaitIndicatorMode ? kWait : kSpin)[line.SpinnerPhase - 1];
  if (line.SpinnerPhase == 4) line.SpinnerPhase = 0;
  t[79] = indicator;

  auto letter = [](bool on, char upper) { return on ? upper : static_cast<char>(upper - 'A' + 'a'); };
  t[0] = letter(in.AutoWrap, 'W');
  t[1] = letter(in.AppCursorKeys, 'A');
  t[2] = letter(in.LocalEcho, 'E');
  t[3] = letter(in.PrinterController, 'C');
  t[4] = letter(in.AutoPrint, 'P');
  t[5] = letter(in.AutoRepeat, 'R');
  Put(t, 8, in.NewLineMode ? "LF" : "lf");
  Put(t, 11, HexByte(in.State));
  Put(t, 16, in.PrintFullScreen ? "Scr" : "Rgn");
  Put(t, 19, in.PrintFormFeed ? "FF" : "  ");
  Put(t, 22, in.InsertMode ? "INS" : "ins");

  std::string shown(message);
  if (scrollLockOn) shown = in.SubnegText;
  if (!shown.empty() && shown.size() <= 49) {
    Put(t, 29, "|");
    Put(t, 30, "\"" + shown + "\"");
    line.MessageEnd = 30 + static_cast<int>(shown.size()) + 1;
  }

  std::string state = std::to_string(in.TelnetState);
  Put(t, 26, state.substr(0, 3));
  if (in.TelnetState < 100) t[27] = ' ';
  if (in.TelnetState < 10) t[26] = ' ';

  PutCounter(t, 35, HexWord(in.PollValueA), line.MessageEnd);
  PutCounter(t, 40, HexWord(in.PollValueB), line.MessageEnd);
  PutCounter(t, 50, HexWord(in.BytesGoing) + " ", line.MessageEnd);
  return true;
}

}  // namespace halyard
