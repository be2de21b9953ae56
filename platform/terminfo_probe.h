// What the terminal description says about the terminal, read before curses starts (kept apart
// because the terminfo header defines many short macros).
#pragma once

namespace halyard {

struct TerminalDescription {
  bool Known = false;        // TERM names a description that could be read
  int Colours = 0;           // its colour count; 0 when it has none
  bool AddressesCursor = false;  // it can place the cursor (cup), which screen mode needs
};

// The description of the terminal named by TERM, talking to descriptor fd.
TerminalDescription ProbeTerminal(int fd);

}  // namespace halyard
