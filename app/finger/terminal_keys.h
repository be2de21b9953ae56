// Keys from standard input when it is the controlling terminal's foreground: while the receive
// loop runs, the terminal is switched to non-canonical input without echo (signals stay on),
// and put back when the loop ends, at exit and on a terminating signal.
#pragma once

#include <string>

#include "app/finger/finger.h"

namespace halyard {

class TerminalKeys : public KeySource {
 public:
  // True when standard input is a terminal this process may read from (foreground).
  static bool Available();

  void Start() override;
  void Stop() override;
  char ReadKey() override;
  bool KeyWaiting() const override { return !pending_.empty(); }

 private:
  std::string pending_;  // bytes read but not yet handed out
};

// Splits the next key off bytes read from a terminal: a character, or NUL for a whole escape
// sequence (cursor and function keys, Alt+key) that arrived in the same read; a lone ESC is
// ESC. Removes what it used from the front of the bytes; NUL and nothing removed when empty.
char TakeTerminalKey(std::string& bytes);

}  // namespace halyard
