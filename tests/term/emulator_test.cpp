// Emulator cases from the text files in cases/: each case feeds bytes to TermWriteChar from the
// start state (80 x 25 screen, TermInit, the 80 x 24 session window cleared) and checks rows,
// the cursor, chosen cells and state. Format, one directive per line ("#" starts a comment):
//
//   case NAME                 starts a case
//   screen 132x25 [mono]      screen size and adapter before start-up (default 80x25 colour)
//   options 0                 EmuOptions after start-up (default 7)
//   feed TEXT                 bytes to feed; escapes \e \r \n \t \f \a \b \0 \xHH \\ ; repeated
//                             feed lines are fed in order, and each check below looks at the
//                             state after the feed lines above it
//   cursor C,R                expected cursor (screen coordinates)
//   row R "TEXT"              expected row text, trailing blanks ignored
//   cell C,R "X" [0xAA]       expected character (and attribute) of a cell
//   attr C,R 0xAA             expected attribute of a cell
//   flag NAME 0|1             expected mode flag
//   value NAME N              expected number (CurAttr, DisplayAttr, Region*, ...)
//   tab C 0|1                 expected tab stop at column C
//
// Answers to the host: every case runs with a recording SendToHost.
//   send fail                 SendToHost reports every answer as not sent
//   sent "TEXT"               the next answer expected (in order); a case without sent lines
//                             expects no answer at all
//
// Printer capture (byte for byte against the whole capture file, read after the feed):
//   printer open              the capture file (in the test's temporary folder) is opened first
//   printed "TEXT"            appends bytes to the expected file
//   printrows N W             appends N rows of W blanks, each with CR LF
//   prow K "TEXT"             row K of the last printrows block starts with TEXT
//   A case with "printer open" and no expected bytes expects an empty file.
//
// Every case also checks that no cell operation left the grid and that every answer was sent
// with the parser back in Ground.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/session_flags.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/printer.h"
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
  std::size_t fedBytes = 0;  // how much of the feed comes before the check
};

struct EmuCase {
  std::string file, name;
  int cols = 80, rows = 25;
  bool mono = false;
  int options = -1;
  bool sendFails = false;
  std::vector<std::string> sent;
  bool printer = false;
  std::string printed;
  std::size_t rowsAt = 0, rowWidth = 0, rowCount = 0;  // the last printrows block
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
                           "modes", "tabs", "escapes", "parser", "reports", "avatar",
                           "printer"}) {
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
      } else if (kind == "send") {
        c.sendFails = rest == "fail";
        continue;
      } else if (kind == "sent") {
        c.sent.push_back(Quoted(rest));
        continue;
      } else if (kind == "printer") {
        c.printer = rest == "open";
        continue;
      } else if (kind == "printed") {
        c.printed += Quoted(rest);
        continue;
      } else if (kind == "printrows") {
        args >> c.rowCount >> c.rowWidth;
        c.rowsAt = c.printed.size();
        for (std::size_t r = 0; r < c.rowCount; ++r)
          c.printed += std::string(c.rowWidth, ' ') + "\r\n";
        continue;
      } else if (kind == "prow") {
        std::size_t k = 0;
        args >> k;
        const std::string text = Quoted(rest.substr(rest.find(' ')));
        if (k < 1 || k > c.rowCount || text.size() > c.rowWidth) {
          ADD_FAILURE() << file << ":" << number << ": prow outside the printrows block";
          continue;
        }
        c.printed.replace(c.rowsAt + (k - 1) * (c.rowWidth + 2), text.size(), text);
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
      check.fedBytes = c.feed.size();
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

// The recording SendToHost: every answer, and whether the parser was in Ground when it came.
struct SentAnswers {
  std::vector<std::string> answers;
  bool fail = false;
  bool allInGround = true;
};
SentAnswers recorded;

bool RecordAnswer(std::string_view answer) {
  recorded.answers.emplace_back(answer);
  if (Term().ParserState != ParserStates::Ground) recorded.allInGround = false;
  return recorded.fail;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EmulatorCases : public ::testing::TestWithParam<EmuCase> {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "/term_cases_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    ClosePrinterFile();
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
};

TEST_P(EmulatorCases, Run) {
  const EmuCase& c = GetParam();
  StartEmulator(c);
  recorded = SentAnswers{};
  recorded.fail = c.sendFails;
  Term().SendToHost = RecordAnswer;
  const std::string capture = folder_ + "/PRCAP.PRN";
  if (c.printer) {
    Term().PrinterFileName = capture;
    ASSERT_EQ(OpenPrinterFile(), 0);
  }
  std::size_t fed = 0;
  const auto feedUpTo = [&](std::size_t end) {
    TermWriteText(std::string_view(c.feed).substr(fed, end - fed));
    fed = end;
  };
  for (const Check& k : c.checks) {
    feedUpTo(k.fedBytes);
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
  feedUpTo(c.feed.size());
  EXPECT_EQ(recorded.answers, c.sent);
  EXPECT_TRUE(recorded.allInGround);
  if (c.printer) {
    ClosePrinterFile();
    EXPECT_EQ(FileBytes(capture), c.printed);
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
