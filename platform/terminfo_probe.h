// What the terminal description says about the terminal, read before curses starts (kept apart
// because the terminfo header defines many short macros).
#pragma once

namespace halyard {

// The number of colours of the terminal named by TERM, talking to descriptor fd; -1 when the
// description cannot be read.
int TerminfoColours(int fd);

}  // namespace halyard
