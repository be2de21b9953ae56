// Running the user's command interpreter on the terminal for ShellOut.
#pragma once

namespace halyard {

// Leaves screen mode, runs $SHELL (else /bin/sh) on the terminal and waits for it to end, then
// enters screen mode again and redraws the whole grid. False when it could not be started.
bool RunCommandInterpreter();

}  // namespace halyard
