// Answers to the host's report requests: device attributes (ESC [ c), status reports (ESC [ n)
// and terminal parameters (ESC [ x). Each answer is one SendToHost call; a failed one leaves a
// marker at the cursor. The parser is back in Ground before this runs, and the parameters are
// copied first, so a SendToHost that reaches back into the session cannot disturb the request.
#include "term/reports.h"

#include <cstring>
#include <string>
#include <string_view>

#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"

namespace halyard {
namespace {

constexpr std::string_view DeviceAttributes = "\x1b[?6c";  // a VT102

// True when the answer could not be sent.
bool Send(std::string_view answer) {
  const SendRoutine send = Term().SendToHost;
  return send ? send(answer) : false;
}

// The answer to one status request value, empty when there is none.
std::string StatusAnswer(std::uint8_t value) {
  switch (value) {
    case 5:  // no malfunction
      return "\x1b[0n";
    case 6: {  // cursor position in window coordinates; relative to the region in origin mode
      const TermState& t = Term();
      const int row = ConsoleCursorY() - (t.Modes.Vt102 && t.OriginMode ? t.RegionTop - 1 : 0);
      return "\x1b[" + IntToText(row) + ";" + IntToText(ConsoleCursorX()) + "R";
    }
    case 15:  // printer ready exactly when the capture file is open
      return Term().PrinterFile ? "\x1b[?10n" : "\x1b[?11n";
    case 25:  // user-defined keys locked
      return "\x1b[?21n";
    case 26:  // keyboard language North American
      return "\x1b[?27;1n";
    default:
      return {};
  }
}

// Terminal parameters for the first parameter, empty for any but 0 and 1.
std::string_view ParametersAnswer(std::uint8_t p1) {
  switch (p1) {
    case 0:
      return "\x1b[2;1;8;120;112;1;0x";
    case 1:
      return "\x1b[3;1;8;120;112;1;0x";
    default:
      return {};
  }
}

}  // namespace

void TermReport(std::uint8_t finalCharacter) {
  TermState& t = Term();
  t.ParserState = ParserStates::Ground;
  switch (finalCharacter) {
    case 'c':
      if (Send(DeviceAttributes)) ConsoleWrite("[ERR;TERMEMU102:c]");
      return;
    case 'n': {
      // Each value in turn, markers ignored.
      std::uint8_t values[MaxParams + 1];
      const int count = t.ParamIndex < MaxParams ? t.ParamIndex : MaxParams;
      std::memcpy(values, t.Params, sizeof values);
      for (int i = 1; i <= count; ++i) {
        const std::string answer = StatusAnswer(values[i]);
        if (!answer.empty() && Send(answer)) ConsoleWrite("[ERR;TERMEMU102:n]");
      }
      return;
    }
    case 'x':
      // Sent even when empty.
      if (Send(ParametersAnswer(t.Params[1]))) ConsoleWrite("[ERR;TERMEMU102:x]");
      return;
    default:
      return;
  }
}

}  // namespace halyard
