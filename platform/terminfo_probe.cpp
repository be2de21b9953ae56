// Reads the colour count from terminfo without starting curses.
#include "platform/terminfo_probe.h"

#include <curses.h>
#include <term.h>

namespace halyard {

int TerminfoColours(int fd) {
  int error = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(nullptr, fd, &error) != OK) return -1;
  const int colours = tigetnum(const_cast<char*>("colors"));
  TERMINAL* probed = set_curterm(previous);
  del_curterm(probed);
  return colours;
}

}  // namespace halyard
