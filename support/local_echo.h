// LocalEcho: when true, typed keys are also shown locally. The TELNET interpreter owns it (the
// host's ECHO negotiation switches it); the session start, the emulator's modes and reset, Alt+E
// and the status line use it too, so it sits below all of them.
#pragma once

namespace halyard {

inline bool LocalEcho = false;

}  // namespace halyard
