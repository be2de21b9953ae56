// What the Ctrl+] commands print, on the session's screen.
#include "app/telnet/command_prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "support/console_out.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"

namespace halyard {
namespace {

std::string RowText(int row) {
  std::string text;
  for (int col = 1; col <= Screen().ScreenCols; ++col) text += static_cast<char>(ReadCell(col, row).code);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A command's lines start on a line of their own, after the host's prompt line, which stays;
// at the start of a line no blank line comes first.
TEST(PromptCommandOutput, StartsOnItsOwnLine) {
  struct Case {
    const char* hostText;
    const char* command;
    const char* firstLine;
  } cases[] = {
      {"bash$ ", "bogus", "?Unknown command \"bogus\" (help lists the commands)"},
      {"bash$ ", "send xyz", "?send takes one of: brk ip ao ayt ec el ga nop"},
      {"bash$ ", "help", "Commands at the telnet> prompt (Esc or an empty line returns to the session):"},
      {"bash$\r\n", "bogus", "?Unknown command \"bogus\" (help lists the commands)"},
  };
  ScreenConsoleSink screenConsole;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hostText) + c.command);
    ResetScreenState();
    ResetConsoleState();
    ResetTermState();
    TermInit();
    SetConsoleSink(&screenConsole);
    TermWriteText(c.hostText);
    EXPECT_EQ(RunPromptCommand(c.command), "");
    SetConsoleSink(nullptr);
    EXPECT_EQ(RowText(1), "bash$");
    EXPECT_EQ(RowText(2), c.firstLine);
  }
}

}  // namespace
}  // namespace halyard
