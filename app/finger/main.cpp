// Entry of the finger program: the network layer's start-up on the socket stack, the resolver's,
// then the main body; its result is the exit code.
#include <string_view>

#include "app/finger/finger.h"
#include "app/finger/terminal_keys.h"
#include "net/network.h"
#include "platform/posix_stack.h"
#include "support/exit_chain.h"

int main(int argc, char** argv) {
  using namespace halyard;
  std::string_view firstArgument = argc > 1 ? argv[1] : "";
  static PosixStack stack;
  NetworkStartup(stack, firstArgument, /*showWait=*/false);
  StartResolver();
  TerminalKeys terminalKeys;
  NoKeys noKeys;
  KeySource& keys = TerminalKeys::Available() ? static_cast<KeySource&>(terminalKeys) : noKeys;
  ExitProgram(FingerMain(firstArgument, keys));
}
