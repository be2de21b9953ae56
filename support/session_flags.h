// Session-wide flags that several subsystems read and write: the emulator (reset, ESC [ 12 h/l),
// the TELNET interpreter (ECHO negotiation), the keyboard commands and the status line. Kept
// here, below all of them, so that none has to depend on another for it.
#pragma once

namespace halyard {

// When true, typed keys are also shown locally through the emulator.
inline bool LocalEchoFlag = false;
inline bool& LocalEcho() { return LocalEchoFlag; }

}  // namespace halyard
