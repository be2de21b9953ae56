// The telnet program. Until the session lands it only knows its usage line.
#include "support/console_out.h"
#include "support/exit_chain.h"

int main(int argc, char**) {
  if (argc < 3) {
    halyard::ConsoleLine("telnet address port");
    halyard::ExitProgram(3);
  }
  halyard::ExitProgram(0);
}
