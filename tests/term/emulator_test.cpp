// Emulator cases from the text files in cases/: each case feeds bytes to TermWriteChar from the
// start state (80 x 25 screen, TermInit, the 80 x 24 session window cleared) and checks rows,
// the cursor, chosen cells and state. Format, one directive per line ("#" starts a comment):
//
//   case NAME                 starts a case
//   screen 132x25 [mono]      screen size and adapter before start-up (default 80x25 colour)
//   options 0                 EmuOptions after start-up (default 7)
//   feed TEXT                 bytes to feed; escapes \e \r \n \t \f \a \b \0 \xHH \\ ; repeated
//                             feed lines are fed in order
//   cursor C,R                expected cursor (screen coordinates)
//   row R "TEXT"              expected row text, trailing blanks ignored
//   cell C,R "X" [0xAA]       expected character (and attribute) of a cell
//   attr C,R 0xAA             expected attribute of a cell
//   flag NAME 0|1             expected mode flag
//   value NAME N              expected number (CurAttr, DisplayAttr, Region*, ...)
//   tab C 0|1                 expected tab stop at column C
//
// Every case also checks that no cell operation left the grid.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/session_flags.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"

namespace halyard {
namespace {

struct Check {
  int line = 0;
  std::string kind;  // cursor row cell attr flag value tab
  std::string name;
  int col = 0, row = 0;
  std::string text;
  long number = -1;
};

struct EmuCase {
  std::string file, name;
  int cols = 80, rows = 25;
  bool mono = false;
  int options = -1;
  std::string feed;
  std::vector<Check> checks;
};
void PrintTo(const EmuCase& c, std::ostream* os) { *os << c.file << ":" << c.name; }

std::string Unescape(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\' || i + 1 == in.size()) {
      out.push_back(in[i]);
      continue;
    }
    const char e = in[++i];
    switch (e) {
      case 'e': out.push_back('\x1b'); break;
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'f': out.push_back('\f'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case '0': out.push_back('\0'); break;
      case 'x':
        out.push_back(static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
        break;
      default: out.push_back(e);
    }
  }
  return out;
}

// The text between the first and the last double quote, unescaped.
std::string Quoted(const std::string& rest) {
  const auto first = rest.find('"'), last = rest.rfind('"');
  if (first == std::string::npos || last == first) return Unescape(rest);
  return Unescape(std::string_view(rest).substr(first + 1, last - first - 1));
}

std::vector<EmuCase> LoadCases() {
  std::vector<EmuCase> cases;
  for (const char* file : {"display", "cursor", "erase", "regions", "lines", "attributes",
                           "modes", "tabs", "escapes", "parser"}) {
    std::ifstream in(std::string(TERM_CASES_DIR) + "/" + file + ".cases");
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::istringstream words(line);
      std::string kind;
      if (!(words >> kind) || kind[0] == '#') continue;
      std::string rest;
      std::getline(words >> std::ws, rest);
      if (kind == "case") {
        cases.push_back(EmuCase{});
        cases.back().file = file;
        cases.back().name = rest;
        continue;
      }
      if (cases.empty()) continue;
      EmuCase& c = cases.back();
      Check check;
      check.line = number;
      check.kind = kind;
      std::istringstream args(rest);
      char sep;
      if (kind == "screen") {
        args >> c.cols >> sep >> c.rows;
        std::string mono;
        c.mono = (args >> mono) && mono == "mono";
        continue;
      } else if (kind == "options") {
        args >> c.options;
        continue;
      } else if (kind == "feed") {
        c.feed += Unescape(rest);
        continue;
      } else if (kind == "cursor") {
        args >> check.col >> sep >> check.row;
      } else if (kind == "row") {
        args >> check.row;
        check.text = Quoted(rest.substr(rest.find(' ') == std::string::npos ? rest.size()
                                                                             : rest.find(' ')));
      } else if (kind == "cell") {
        args >> check.col >> sep >> check.row;
        check.text = Quoted(rest.substr(0, rest.rfind('"') + 1));
        const auto after = rest.rfind('"');
        if (after != std::string::npos && after + 1 < rest.size())
          check.number = std::stol(rest.substr(after + 1), nullptr, 0);
      } else if (kind == "attr") {
        std::string value;
        args >> check.col >> sep >> check.row >> value;
        check.number = std::stol(value, nullptr, 0);
      } else if (kind == "flag" || kind == "value") {
        std::string value;
        args >> check.name >> value;
        check.number = std::stol(value, nullptr, 0);
      } else if (kind == "tab") {
        args >> check.col >> check.number;
      } else {
        ADD_FAILURE() << file << ":" << number << ": unknown directive " << kind;
        continue;
      }
      c.checks.push_back(check);
    }
  }
  return cases;
}

bool* FlagNamed(const std::string& name) {
  TermState& t = Term();
  const std::map<std::string, bool*> flags = {
      {"AutoWrap", &t.AutoWrap},
      {"AppCursorKeys", &t.AppCursorKeys},
      {"PrinterController", &t.PrinterController},
      {"AutoPrint", &t.AutoPrint},
      {"AutoRepeat", &t.AutoRepeat},
      {"NewLineMode", &t.NewLineMode},
      {"PrintFullScreen", &t.PrintFullScreen},
      {"PrintFormFeed", &t.PrintFormFeed},
      {"InsertMode", &t.InsertMode},
      {"FullScreen", &t.FullScreen},
      {"LocalEcho", &LocalEcho()},
      {"CursorVisible", &Screen().Cursor.visible},
  };
  const auto it = flags.find(name);
  return it == flags.end() ? nullptr : it->second;
}

long ValueNamed(const std::string& name) {
  const TermState& t = Term();
  const ScreenState& s = Screen();
  const std::map<std::string, long> values = {
      {"ParserState", static_cast<long>(t.ParserState)},
      {"CurAttr", t.CurAttr},
      {"DisplayAttr", s.DisplayAttr},
      {"RegionLeft", t.RegionLeft},
      {"RegionTop", t.RegionTop},
      {"RegionRight", t.RegionRight},
      {"RegionBottom", t.RegionBottom},
      {"EmuOptions", t.EmuOptions},
      {"SavedEmuOptions", t.SavedEmuOptions},
      {"BellsPending", s.BellsPending},
      {"CursorStart", s.Cursor.startLine},
      {"CursorEnd", s.Cursor.endLine},
      {"WindowBottom", s.WindowBottom},
      {"SavedCursorCol", t.SavedCursor.col},
      {"SavedCursorRow", t.SavedCursor.row},
      {"SavedCursorAttr", t.SavedCursor.attr},
  };
  const auto it = values.find(name);
  return it == values.end() ? -999 : it->second;
}

std::string RowText(int row) {
  std::string text;
  for (int c = 1; c <= Screen().ScreenCols; ++c)
    text.push_back(static_cast<char>(ReadCell(c, row).code));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The start state the session runs in: screen detected, emulator initialised, the 80 x 24
// window set and cleared.
void StartEmulator(const EmuCase& c) {
  ResetScreenState();
  ResetConsoleState();
  ResetTermState();
  SetTerminalSize(c.cols, c.rows);
  SetMonochromeDisplay(c.mono);
  DetectScreen();
  TermInit();
  ConsoleWindow(1, 1, 80, 24);
  ConsoleClear();
  if (c.options >= 0) Term().EmuOptions = static_cast<std::uint8_t>(c.options);
}

class EmulatorCases : public ::testing::TestWithParam<EmuCase> {};

TEST_P(EmulatorCases, Run) {
  const EmuCase& c = GetParam();
  StartEmulator(c);
  TermWriteText(c.feed);
  for (const Check& k : c.checks) {
    SCOPED_TRACE(c.file + ".cases:" + std::to_string(k.line));
    if (k.kind == "cursor") {
      EXPECT_EQ(GetCursor(), (CursorPos{k.col, k.row}));
    } else if (k.kind == "row") {
      EXPECT_EQ(RowText(k.row), k.text.substr(0, k.text.find_last_not_of(' ') + 1));
    } else if (k.kind == "cell") {
      const Cell cell = ReadCell(k.col, k.row);
      EXPECT_EQ(std::string(1, static_cast<char>(cell.code)), k.text);
      if (k.number >= 0) {
        EXPECT_EQ(cell.attr, k.number);
      }
    } else if (k.kind == "attr") {
      EXPECT_EQ(ReadCell(k.col, k.row).attr, k.number);
    } else if (k.kind == "flag") {
      const bool* flag = FlagNamed(k.name);
      ASSERT_NE(flag, nullptr) << "unknown flag " << k.name;
      EXPECT_EQ(*flag, k.number != 0) << k.name;
    } else if (k.kind == "value") {
      EXPECT_EQ(ValueNamed(k.name), k.number) << k.name;
    } else if (k.kind == "tab") {
      EXPECT_EQ(Term().TabStops[k.col], k.number != 0) << "column " << k.col;
    }
  }
  EXPECT_EQ(Screen().OutOfGridAccesses, 0u);
}

INSTANTIATE_TEST_SUITE_P(Term, EmulatorCases, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<EmuCase>& info) {
                           return info.param.file + "_" + info.param.name;
                         });

// The case files must be found; an empty suite would pass silently.
TEST(EmulatorCaseFiles, AreLoaded) { EXPECT_FALSE(LoadCases().empty()); }

}  // namespace
}  // namespace halyard
