// Reads the terminal's description from terminfo without starting curses.
#include "platform/terminfo_probe.h"

#include <curses.h>
#include <term.h>

namespace halyard {

TerminalDescription ProbeTerminal(int fd) {
  TerminalDescription d;
  int error = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(nullptr, fd, &error) != OK) return d;
  d.Known = true;
  // A description without the capability answers -1: no colours at all.
  const int colours = tigetnum(const_cast<char*>("colors"));
  d.Colours = colours > 0 ? colours : 0;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  d.AddressesCursor = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  TERMINAL* probed = set_curterm(previous);
  del_curterm(probed);
  return d;
}

}  // namespace halyard
