// Status line composition and drawing.
#include "app/telnet/status_line.h"

#include <algorithm>

#include "support/text.h"
#include "net/network.h"
#include "protocol/telnet.h"
#include "support/clock.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"

namespace halyard {
namespace {

void Put(std::string& text, int column, std::string_view value) {  // clipped to the text
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::size_t at = static_cast<std::size_t>(column - 1) + i;
    if (at < text.size()) text[at] = value[i];
  }
}

// A counter is written only when the last message did not reach its field, so a message of up
// to 49 characters stays readable until another replaces it; a counter that the message reaches
// is blanked beyond the message's closing quote instead, so none of its digits stands glued to it.
void PutCounter(std::string& text, int column, std::string_view value, int messageEnd) {
  if (column > messageEnd) {
    Put(text, column, value);
    return;
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    int col = column + static_cast<int>(i);
    if (col > messageEnd) Put(text, col, " ");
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
  std::string& t = line.StatusText;

  if (line.SpinnerPhase > 3) line.SpinnerPhase = 0;
  ++line.SpinnerPhase;
  static constexpr char Spin[] = {'\\', '-', '/', '|'};
  static constexpr char Wait[] = {'.', 'o', 'O', '*'};
  char indicator = (line.WaitIndicatorMode ? Wait : Spin)[line.SpinnerPhase - 1];
  if (line.SpinnerPhase == 4) line.SpinnerPhase = 0;
  Put(t, 80, std::string(1, indicator));

  auto letter = [](bool on, char upper) { return on ? upper : static_cast<char>(upper - 'A' + 'a'); };
  Put(t, 1, std::string{letter(in.AutoWrap, 'W'), letter(in.AppCursorKeys, 'A'), letter(in.LocalEcho, 'E'),
             letter(in.PrinterController, 'C'), letter(in.AutoPrint, 'P'), letter(in.AutoRepeat, 'R')});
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

  std::string state = std::to_string(in.TelnetState).substr(0, 3);
  state.resize(3, ' ');
  if (in.TelnetState < 100) state[2] = ' ';
  if (in.TelnetState < 10) state[1] = ' ';
  Put(t, 26, state);

  PutCounter(t, 35, HexWord(in.PollValueA), line.MessageEnd);
  PutCounter(t, 40, HexWord(in.PollValueB), line.MessageEnd);
  PutCounter(t, 50, HexWord(in.BytesGoing) + " ", line.MessageEnd);
  return true;
}

}  // namespace halyard

namespace halyard {

void UpdateStatusLine(std::string_view message) {
  auto& line = TelnetStatusLine();
  const auto& term = Term();
  StatusInputs in;
  in.AutoWrap = term.AutoWrap;
  in.AppCursorKeys = term.AppCursorKeys;
  in.LocalEcho = term.LocalEcho;
  in.PrinterController = term.PrinterController;
  in.AutoPrint = term.AutoPrint;
  in.AutoRepeat = term.AutoRepeat;
  in.NewLineMode = term.NewLineMode;
  in.PrintFullScreen = term.PrintFullScreen;
  in.PrintFormFeed = term.PrintFormFeed;
  in.InsertMode = term.InsertMode;
  int seconds = CurrentClock().ClockSeconds();
  if (seconds == line.LastRedrawSecond) return;  // before the status query, as the line promises
  TcpSession& main = Net().MainSession;
  Tcp_Status(main, 0);
  in.State = main.State;
  in.TelnetState = static_cast<int>(Protocol().TelnetState);
  in.SubnegText = Protocol().SubnegBuffer;
  in.PollValueA = Net().PollValueA;
  in.PollValueB = Net().PollValueB;
  in.BytesGoing = main.BytesGoing;
  if (!ComposeStatusLine(line, seconds, message, in, ScrollLockOn())) return;
  DrawStatusRow();
}

void DrawStatusRow() {
  const auto& line = TelnetStatusLine();
  if (line.StatusText.empty()) return;  // start-up has not set the line yet
  if (line.Covered) return;             // the command prompt holds the row
  std::uint8_t saved = DisplayAttr();
  ConsoleTextColor(0);
  ConsoleTextBackground(7);
  int row = Screen().ScreenRows;
  // A window narrower than the line (Size=auto) shows its start, a wider one the line and then
  // the bar's colours to the window's right column.
  const int width = StatusRowWidth();
  const int text = std::min<int>(static_cast<int>(line.StatusText.size()), width);
  for (int col = 1; col <= text; ++col) {
    WriteCell(col, row, Cell{static_cast<std::uint8_t>(line.StatusText[col - 1]), DisplayAttr()});
  }
  if (width > text) FillCells(text + 1, row, static_cast<std::size_t>(width - text), Cell{' ', DisplayAttr()});
  DisplayAttr() = saved;
}

int StatusRowWidth() { return std::min<int>(Term().WindowCols, Screen().ScreenCols); }

void StatusWaitRedraw() {
  auto& line = TelnetStatusLine();
  line.WaitIndicatorMode = true;
  UpdateStatusLine("");
  line.WaitIndicatorMode = false;
}

}  // namespace halyard
