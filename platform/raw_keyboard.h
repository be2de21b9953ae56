// Keys from the terminal for a program that otherwise stays in line mode (finger): while
// started, standard input is read in non-canonical mode without echo (signals stay on), and its
// mode is put back at Stop, at exit and on a terminating signal. The bytes read are decoded by
// KeyDecoder, so a key's escape sequence is one key and a lone ESC is the Esc key. Owns the
// saved terminal mode; touches nothing of the screen.
#pragma once

#include <deque>
#include <optional>

#include "platform/keys.h"

namespace halyard {

class RawKeyboard {
 public:
  // True when standard input is a terminal this process may read from (foreground).
  static bool Available();

  // Switches the terminal to raw key reading (at most once until Stop) and installs the restore
  // on exit and on SIGINT, SIGTERM, SIGHUP and SIGQUIT, which then end the process as they would
  // have. Without a terminal it does nothing and no key ever arrives.
  void Start();
  // Puts the terminal's mode and the previous signal actions back.
  void Stop();

  // The next key read and decoded, without waiting; nullopt when none is complete.
  std::optional<ConsoleKey> ReadKey();
  // True when decoded keys are already in hand.
  bool KeyWaiting() const { return !keys_.empty(); }
  // The descriptor the keys come from, for a wait that ends on a key.
  int Fd() const;

 private:
  KeyDecoder decoder_;
  std::deque<ConsoleKey> keys_;
};

}  // namespace halyard
