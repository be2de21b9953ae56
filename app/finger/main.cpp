// The finger program. Until the client lands it only knows its usage line.
#include "support/console_out.h"
#include "support/exit_chain.h"

int main(int, char**) {
  halyard::ConsoleLine("FINGER userid@server");
  halyard::ExitProgram(3);
}
