// Emulator cases from the text files in cases/: each case feeds bytes to TermWriteChar from the
// start state (80 x 25 screen, TermInit, the 80 x 24 session window cleared) and checks rows,
// the cursor, chosen cells and state. Format, one directive per line ("#" starts a comment):
//
//   case NAME                 starts a case
//   screen 132x25 [mono]      screen size and adapter before start-up (default 80x25 colour)
//   window 200x41             the window follows a real terminal of that size (a grid up to
//                             255 x 255, the window and region all rows but the status line)
//   options 0                 EmuOptions after start-up (default 7)
//   emulation vt102           the emulation (default ansi); before the first case of a file it
//                             is the default of every case in the file
//   charset utf8              the received bytes' character set (default cp437), likewise
//   feed TEXT                 bytes to feed; escapes \e \r \n \t \f \a \b \0 \xHH \\ ; repeated
//                             feed lines are fed in order, and each check below looks at the
//                             state after the feed lines above it
//   cursor C,R                expected cursor (screen coordinates)
//   row R "TEXT"              expected row text, trailing blanks ignored (with charset utf8
//                             the characters in UTF-8, a wide character's right half skipped)
//   cell C,R "X" [0xAA]       expected character (and attribute) of a cell; "X" is one byte,
//                             or with charset utf8 the cell's character in UTF-8
//   under C,R 0|1             expected underline of a cell; likewise faint (faint text) and
//                             brightbg (the background's bright form)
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

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "term/console.h"
#include "term/emulator.h"
#include "term/printer.h"
#include "term/screen.h"
#include "term/terminal_mode.h"
#include "term/unicode.h"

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
  int windowCols = 0, windowRows = 0;  // 0: the session's 80 x 24 window
  bool mono = false;
  int options = -1;
  Emulation emulation = Emulation::Ansi;
  Charset charset = Charset::Cp437;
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

// The names (without .cases) of every case file in the folder, in name order, so that a file
// added there is run without being listed anywhere.
std::vector<std::string> CaseFiles() {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(TERM_CASES_DIR, error)) {
    if (entry.path().extension() == ".cases") files.push_back(entry.path().stem().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<EmuCase> LoadCases() {
  std::vector<EmuCase> cases;
  for (const std::string& file : CaseFiles()) {
    std::ifstream in(std::string(TERM_CASES_DIR) + "/" + file + ".cases");
    std::string line;
    int number = 0;
    EmuCase defaults;  // emulation and charset given before the first case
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
        cases.back().emulation = defaults.emulation;
        cases.back().charset = defaults.charset;
        continue;
      }
      const bool inFile = cases.empty() || cases.back().file != file;
      EmuCase& c = inFile ? defaults : cases.back();
      if (kind == "emulation" || kind == "charset") {
        if (rest != "ansi" && rest != "vt102" && rest != "cp437" && rest != "utf8")
          ADD_FAILURE() << file << ":" << number << ": unknown " << kind << " " << rest;
        if (kind == "emulation") c.emulation = rest == "vt102" ? Emulation::Vt102 : Emulation::Ansi;
        if (kind == "charset") c.charset = rest == "utf8" ? Charset::Utf8 : Charset::Cp437;
        continue;
      }
      if (inFile) continue;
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
      } else if (kind == "window") {
        args >> c.windowCols >> sep >> c.windowRows;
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
      } else if (kind == "attr" || kind == "under" || kind == "faint" || kind == "brightbg") {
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
      {"LocalEcho", &t.LocalEcho},
      {"CursorVisible", &Screen().Cursor.visible},
      {"ReverseScreen", &Screen().ReverseScreen},
      {"AppKeypad", &t.AppKeypad},
      {"OriginMode", &t.OriginMode},
      {"WrapPending", &t.WrapPending},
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
      {"WindowRight", s.WindowRight},
      {"SavedCursorCol", t.SavedCursor.col},
      {"SavedCursorRow", t.SavedCursor.row},
      {"SavedCursorAttr", t.SavedCursor.attr},
  };
  const auto it = values.find(name);
  return it == values.end() ? -999 : it->second;
}

// A cell's character as the case files write it: the code's byte, or a Unicode character in
// UTF-8; empty for the right half of a wide character.
std::string CellText(int col, int row) {
  const CellExtra extra = ReadCellExtra(col, row);
  if (extra & ExtraWideRight) return "";
  const char32_t u = extra & ExtraCharMask;
  std::string text(1, static_cast<char>(ReadCell(col, row).code));
  char bytes[4];
  if (u != 0) text.assign(bytes, static_cast<std::size_t>(Utf8Encode(u, bytes)));
  const CellMarks marks = ReadCellMarks(col, row);
  for (int i = 0; i < MaxCellMarks && CellMark(marks, i) != 0; ++i)
    text.append(bytes, static_cast<std::size_t>(Utf8Encode(CellMark(marks, i), bytes)));
  return text;
}

std::string RowText(int row) {
  std::string text;
  for (int c = 1; c <= Screen().ScreenCols; ++c) text += CellText(c, row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The start state the session runs in: screen detected, emulator initialised, the 80 x 24
// window set and cleared.
void StartEmulator(const EmuCase& c) {
  ResetScreenState();
  ResetConsoleState();
  ResetTermState();
  ResetTerminalMode();
  TermMode().EmulationMode = c.emulation;
  TermMode().HostCharset = c.charset;
  SetTerminalSize(c.cols, c.rows);
  SetMonochromeDisplay(c.mono);
  DetectScreen();
  TermInit();
  if (c.windowCols > 0) {
    // As the program sets a window that follows the real terminal.
    ScreenState& s = Screen();
    TermState& t = Term();
    s.ScreenCols = static_cast<std::uint8_t>(c.windowCols);
    s.ScreenRows = static_cast<std::uint8_t>(c.windowRows);
    t.WindowCols = t.RegionRight = static_cast<std::uint8_t>(c.windowCols);
    t.WindowRows = t.RegionBottom = static_cast<std::uint8_t>(c.windowRows - 1);
    ConsoleWindow(1, 1, c.windowCols, c.windowRows - 1);
  } else {
    ConsoleWindow(1, 1, 80, 24);
  }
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

// A fixture with a temporary folder of its own (for the capture file).
template <class Base>
class WithTempFolder : public Base {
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
using EmulatorCases = WithTempFolder<::testing::TestWithParam<EmuCase>>;
using SplitStream = WithTempFolder<::testing::Test>;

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
      EXPECT_EQ(CellText(k.col, k.row), k.text);
      if (k.number >= 0) {
        EXPECT_EQ(cell.attr, k.number);
      }
    } else if (k.kind == "attr") {
      EXPECT_EQ(ReadCell(k.col, k.row).attr, k.number);
    } else if (k.kind == "under" || k.kind == "faint" || k.kind == "brightbg") {
      const CellExtra mask = k.kind == "under" ? ExtraUnderline
                             : k.kind == "faint" ? ExtraFaint
                                                 : ExtraBrightBackground;
      EXPECT_EQ((ReadCellExtra(k.col, k.row) & mask) != 0, k.number != 0) << k.kind;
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

// ---- split invariance: TermWriteBlock over any block boundaries does what TermWriteChar does
// byte by byte (grid, cursor, every state field, answers, capture file).

// What a feed leaves behind, as text, so that a difference shows where it lies.
struct Outcome {
  std::vector<std::string> rows;  // code and attribute of every cell, in hex
  std::string state;
  std::vector<std::string> answers;
  std::string printed;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::string StateText() {
  const TermState& t = Term();
  const ScreenState& s = Screen();
  std::ostringstream out;
  out << "cursor " << int{s.CursorCol} << "," << int{s.CursorRow} << " display " << int{s.DisplayAttr}
      << " window " << int{s.WindowLeft} << "," << int{s.WindowTop} << "," << int{s.WindowRight}
      << "," << int{s.WindowBottom} << " shape " << s.Cursor.visible << int{s.Cursor.startLine}
      << int{s.Cursor.endLine} << " bells " << s.BellsPending << " outside "
      << s.OutOfGridAccesses << "\ndirty ";
  for (int r = 1; r <= s.ScreenRows; ++r) out << RowChanged(r);
  out << "\nparser " << static_cast<int>(t.ParserState) << " index " << int{t.ParamIndex}
      << " left " << t.AvBytesLeft << " op " << static_cast<int>(t.AvOperation) << "\nparams";
  for (int i = 1; i <= MaxAvatarArgs; ++i) out << " " << int{t.Params[i]};
  out << "\nprefix";
  for (int i = 1; i <= MaxParams; ++i) out << " " << int{t.ParamPrefix[i]};
  out << "\ncur " << int{t.CurAttr} << " region " << int{t.RegionLeft} << "," << int{t.RegionTop}
      << "," << int{t.RegionRight} << "," << int{t.RegionBottom} << " full " << t.FullScreen
      << " saved " << int{t.SavedCursor.col} << "," << int{t.SavedCursor.row} << ","
      << int{t.SavedCursor.attr} << " pos " << int{t.SavedPosition.col} << ","
      << int{t.SavedPosition.row} << "\nmodes " << t.AutoWrap << t.AppCursorKeys
      << t.PrinterController << t.AutoPrint << t.AutoRepeat << t.NewLineMode << t.PrintFullScreen
      << t.PrintFormFeed << t.InsertMode << t.LocalEcho << " options " << int{t.EmuOptions} << ","
      << int{t.SavedEmuOptions} << "\nvt102 " << t.WrapPending << t.OriginMode << t.AppKeypad
      << s.ReverseScreen << " sets " << t.Charsets[0] << t.Charsets[1] << int{t.Shift} << " pen "
      << int{t.Pen.Fg} << "," << int{t.Pen.Bg} << t.Pen.Bold << t.Pen.BrightFg << t.Pen.Blink
      << t.Pen.Underline << t.Pen.Reverse << t.Pen.Faint << t.Pen.BrightBg << " extra " << s.DisplayExtra << " saved "
      << int{t.VtSaved.col} << "," << int{t.VtSaved.row} << "," << int{t.VtSaved.Pen.Fg} << ","
      << int{t.VtSaved.Pen.Bg} << t.VtSaved.Pen.Underline << t.VtSaved.Charsets[0]
      << t.VtSaved.Charsets[1] << int{t.VtSaved.Shift} << t.VtSaved.OriginMode
      << t.VtSaved.AutoWrap << " string " << t.ControlStringLength << " utf8 "
      << static_cast<std::uint32_t>(t.Decoder.Collected) << "," << int{t.Decoder.Needed} << "," << int{t.Decoder.Low} << ","
      << int{t.Decoder.High} << "\ntabs ";
  for (int col = 1; col <= MaxScreenCols; ++col) out << t.TabStops[col];
  return out.str();
}

// Grid, state and the number of answers so far, hashed: compared after every block.
std::size_t Fingerprint() {
  std::string bytes = StateText();
  for (int r = 1; r <= Screen().ScreenRows; ++r) {
    bytes.append(reinterpret_cast<const char*>(ScreenRowCells(r)), Screen().ScreenCols * sizeof(Cell));
    if (const CellExtra* extras = ScreenRowExtras(r))
      bytes.append(reinterpret_cast<const char*>(extras), Screen().ScreenCols * sizeof(CellExtra));
    if (Screen().MarkCells)
      for (int col = 1; col <= Screen().ScreenCols; ++col) bytes += std::to_string(ReadCellMarks(col, r));
  }
  bytes += std::to_string(recorded.answers.size());
  return std::hash<std::string>{}(bytes);
}

// Runs the case's start-up and feeds the bytes byte by byte (block 0) or in blocks of that size.
// Byte by byte, prints gets the fingerprint after every byte; in blocks, the fingerprint after
// every block must equal the one after the same byte in prints.
Outcome FeedInBlocks(const EmuCase& c, std::string_view feed, std::size_t block,
                     const std::string& capture, std::vector<std::size_t>& prints) {
  StartEmulator(c);
  recorded = SentAnswers{};
  recorded.fail = c.sendFails;
  Term().SendToHost = RecordAnswer;
  if (c.printer) {
    std::ofstream(capture, std::ios::trunc);
    Term().PrinterFileName = capture;
    EXPECT_EQ(OpenPrinterFile(), 0);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(feed.data());
  if (block == 0) {
    for (std::size_t i = 0; i < feed.size(); ++i) {
      TermWriteChar(bytes[i]);
      prints.push_back(Fingerprint());
    }
  } else {
    for (std::size_t at = 0; at < feed.size(); at += block) {
      const std::size_t n = std::min(block, feed.size() - at);
      TermWriteBlock(bytes + at, n);
      if (Fingerprint() != prints[at + n - 1]) {
        ADD_FAILURE() << "blocks of " << block << ": differs after byte " << at + n;
        break;
      }
    }
  }
  Outcome o;
  const ScreenState& s = Screen();
  for (int r = 1; r <= s.ScreenRows; ++r) {
    std::string row;
    char hex[16];
    for (int col = 1; col <= s.ScreenCols; ++col) {
      const Cell cell = ReadCell(col, r);
      std::snprintf(hex, sizeof hex, "%02x%02x", cell.code, cell.attr);
      row += hex;
      if (const CellExtra extra = ReadCellExtra(col, r)) {
        std::snprintf(hex, sizeof hex, "+%x", extra);
        row += hex;
      }
      if (const CellMarks marks = ReadCellMarks(col, r)) {
        std::snprintf(hex, sizeof hex, "+m%x", marks);
        row += hex;
      }
    }
    o.rows.push_back(row);
  }
  o.state = StateText();
  o.answers = recorded.answers;
  if (c.printer) {
    ClosePrinterFile();
    o.printed = FileBytes(capture);
  }
  return o;
}

// Byte by byte against blocks of every size from 1 to maxBlock and the whole feed.
void ExpectSplitInvariant(const EmuCase& c, std::string_view feed, std::size_t maxBlock,
                          const std::string& capture) {
  std::vector<std::size_t> prints;
  const Outcome bytewise = FeedInBlocks(c, feed, 0, capture, prints);
  for (std::size_t block = 1; block <= feed.size(); ++block) {
    if (block > maxBlock && block != feed.size()) continue;
    const Outcome blocks = FeedInBlocks(c, feed, block, capture, prints);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(blocks.rows, bytewise.rows) << "blocks of " << block;
    ASSERT_EQ(blocks.state, bytewise.state) << "blocks of " << block;
    ASSERT_EQ(blocks.answers, bytewise.answers) << "blocks of " << block;
    ASSERT_EQ(blocks.printed, bytewise.printed) << "blocks of " << block;
  }
}

TEST_P(EmulatorCases, SplitInvariant) {
  ExpectSplitInvariant(GetParam(), GetParam().feed, 64, folder_ + "/PRCAP.PRN");
}

// A deterministic mix of everything the block path takes in one go and its near misses: glyph
// runs up to and past the right column, cursor positions with 0 to 5 digits (values above 255
// fold), missing or extra parameters, other finals and prefixes, insert mode, auto wrap,
// printer controller, reports, and Avatar codes whose arguments are controls or cross the wrap.
std::string MixedStream(std::uint64_t seed, std::size_t size) {
  std::uint64_t state = seed;
  const auto next = [&state](std::uint32_t n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33) % n;
  };
  const auto number = [&] {
    switch (next(6)) {
      case 0: return std::string();
      case 1: return std::to_string(next(10));
      case 2: return std::to_string(1 + next(30));
      case 3: return std::to_string(256 * next(40) + 1 + next(30));  // folds onto the screen
      case 4: return "0" + std::to_string(next(100));
      default: return std::to_string(next(100000));
    }
  };
  static const char* const kSequences[] = {
      "\\e[m", "\\e[1;31m", "\\e[7m", "\\e[K", "\\e[J", "\\e[2J", "\\e[A", "\\e[3B",
      "\\e[5C", "\\e[2D", "\\e[4h", "\\e[4l", "\\e[?7h", "\\e[?7l", "\\e[5;20r",
      "\\e[r", "\\e[2L", "\\e[M", "\\e[6n", "\\e[c", "\\e[5i", "\\e[4i", "\\e7",
      "\\e8", "\\eD", "\\eM", "\\e#8", "\\e(B", "\\e\\e", "\\e[1;2\\e[H", "\\e[s",
      "\\e[u", "\\e[12h", "\\e[12l", "\\e[?25l", "\\e[>5g", "\\e[=255h", "\\e[=255l",
      "\\r", "\\n", "\\r\\n", "\\b", "\\t", "\\a", "\\x0f", "\\x16\\x07", "\\x16\\x09", "\\x16\\x02",
      "\\x16\\x0e", "\\x16\\x03", "\\x16\\x05", "\\x16\\x63", "\\e\\x16\\x01\\x1e", "\\x0c",
      // the VT102 emulation's sequences and UTF-8 text, split anywhere
      "\\e(0", "\\e(B", "\\e)0", "\\x0e", "\\x0f", "\\e]0;title\\a", "\\e]2;t\\e\\\\", "\\ePq#1\\e\\\\",
      "\\e[?2004h", "\\e[1 q", "\\e[4:3m", "\\e[3@", "\\e[2P", "\\e[4X", "\\e[1J", "\\e[1K",
      "\\e[2K", "\\e[?6h", "\\e[?6l", "\\e[?3h", "\\e[?3l", "\\e[?5h", "\\e[20h", "\\e[20l",
      "\\e[4;31;7m", "\\e[38;5;9m", "\\e[97;104m", "\\eE", "\\ec", "\\e[3g", "\\e[10G", "\\e[5d",
      "\\xc3\\xa9", "\\xe2\\x94\\x80", "\\xe4\\xb8\\xad", "\\xf0\\x9f\\x98\\x80", "\\xc3", "\\xff",
      "\\xed\\xa0\\x80", "\\xcc\\x81", "\\xc2\\x9b", "\\x18", "\\x1a", "\\x7f"};
  std::string out;
  static const char kControls[] = {'\a', '\b', '\n', '\r', '\x1b', '\x16', '\0'};
  const auto repeat = [&](std::uint32_t count) {  // ^Y char count
    out += "\x19";
    out.push_back(next(3) == 0 ? kControls[next(7)] : static_cast<char>(33 + next(90)));
    out.push_back(static_cast<char>(count));
  };
  while (out.size() < size) {
    switch (next(14)) {
      case 0:
      case 1:
      case 2: {  // a glyph run, now and then with codes above 127
        const std::uint32_t length = 1 + next(next(4) == 0 ? 140 : 12);
        for (std::uint32_t i = 0; i < length; ++i)
          out.push_back(static_cast<char>(next(8) == 0 ? 128 + next(128) : 32 + next(95)));
        break;
      }
      case 3:
      case 4:
      case 5:  // cursor position and one glyph
        out += "\x1b[" + number() + ";" + number() + "H";
        out.push_back(static_cast<char>(33 + next(90)));
        break;
      case 6: {  // near misses of the cursor position
        static const char* const kForms[] = {"H", ";H", "f", ";1;2H", "?H", "h", ";"};
        out += "\x1b[" + number() + kForms[next(7)];
        break;
      }
      case 7:
      case 8:
        out += Unescape(kSequences[next(std::size(kSequences))]);
        break;
      case 9:  // ^V ^A attr, ^V ^H row col, ^V ^G, insert mode on
        switch (next(4)) {
          case 0:
            out += "\x16\x01";
            out.push_back(static_cast<char>(next(256)));
            break;
          case 1:
            out += "\x16\x08";
            out.push_back(static_cast<char>(next(30)));
            out.push_back(static_cast<char>(next(140)));
            break;
          case 2:
            out += "\x16\x07";
            break;
          default:
            out += next(2) == 0 ? "\x16\x09" : "\x1b[4h";
        }
        break;
      case 10:  // the character now and then a control the teletype acts on
        repeat(next(4) == 0 ? next(256) : next(20));
        break;
      case 11:
      case 12: {  // to a few columns before the window's right one, then a run or a repeat
        const std::uint32_t gap = next(4);
        out += "\x1b[" + std::to_string(1 + next(24)) + ";" + std::to_string(80 - gap) + "H";
        const std::uint32_t n = gap + next(4);
        if (next(2) == 0)
          repeat(n);
        else
          out += std::string(n, static_cast<char>('a' + next(26)));
        break;
      }
      default:  // an Avatar area operation with its argument bytes
        out += next(2) == 0 ? "\x16\x0c" : "\x16\x19";
        for (std::uint32_t i = 0, n = 1 + next(6); i < n; ++i) out.push_back(static_cast<char>(next(40)));
        break;
    }
  }
  return out;
}

TEST_F(SplitStream, MixedStreamIsSplitInvariant) {
  struct Variant {
    int cols, rows, options;
    Emulation emulation;
    Charset charset;
  };
  for (const Variant v : {Variant{80, 25, -1, Emulation::Ansi, Charset::Cp437},
                          Variant{132, 40, -1, Emulation::Ansi, Charset::Cp437},
                          Variant{80, 25, 0, Emulation::Ansi, Charset::Cp437},
                          Variant{80, 25, -1, Emulation::Ansi, Charset::Utf8},
                          Variant{80, 25, -1, Emulation::Vt102, Charset::Cp437},
                          Variant{132, 40, -1, Emulation::Vt102, Charset::Utf8},
                          Variant{80, 25, 1, Emulation::Vt102, Charset::Utf8}}) {
    EmuCase c;
    c.cols = v.cols;
    c.rows = v.rows;
    c.options = v.options;
    c.emulation = v.emulation;
    c.charset = v.charset;
    c.printer = true;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::to_string(v.cols) + "x" + std::to_string(v.rows) + " options " +
                   std::to_string(v.options) + (v.emulation == Emulation::Vt102 ? " vt102" : " ansi") +
                   (v.charset == Charset::Utf8 ? " utf8" : " cp437") + " seed " + std::to_string(seed));
      ExpectSplitInvariant(c, MixedStream(seed, 3000), 80, folder_ + "/PRCAP.PRN");
    }
  }
}

// A block longer than 16 bits can count is taken whole: with AutoWrap off the glyphs pile up in
// column 80 of row 1, so only the last one shows there.
TEST(EmulatorBlock, BlockOf65536BytesIsTakenWhole) {
  StartEmulator(EmuCase{});
  std::string block(65535, 'x');
  block += 'Y';
  TermWriteText(block);
  EXPECT_EQ(ReadCell(80, 1).code, 'Y');
  EXPECT_EQ(Screen().CursorCol, 80);
}

// The case files must be found; an empty suite would pass silently.
// A case file that cannot be read, or holds no case, would otherwise add nothing without a word.
TEST(EmulatorCaseFiles, EveryFileGivesCases) {
  const std::vector<std::string> files = CaseFiles();
  ASSERT_FALSE(files.empty()) << "no case files in " << TERM_CASES_DIR;
  const std::vector<EmuCase> cases = LoadCases();
  for (const std::string& file : files) {
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const EmuCase& c) { return c.file == file; }))
        << file << ".cases gives no case";
  }
}

}  // namespace
}  // namespace halyard
