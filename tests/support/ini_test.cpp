/*
 * Checks how one section of an INI file is read into a table of keys with default values: a
 * matching line overwrites the value, and anything else leaves the default standing. Most tests
 * write a real file and call ReadIniSection, which returns 0 once the file was read and 1 when
 * there is none to read, while a read error ends the process. The scanner is also driven directly,
 * with Feed called chunk by chunk and then Finish, to show that chunk borders do not affect the
 * table.
 */
#include "support/ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/console_out.h"
#include "support/text.h"
#include "tests/testkit/temp_dir.h"

namespace halyard {
namespace {

using namespace std::string_literals;

// Each test writes its files into a directory of its own.
class IniFile : public ::testing::Test {
 protected:
  // Returns the path that ReadIniSection is then given.
  std::string Write(const std::string& bytes, const std::string& name = "HALYARD.INI") {
    return dir_.Write(name, bytes);
  }
  TempDir dir_{"halyard_ini"};
};

// The default is a visible word so that an ignored line, which leaves "default", differs from an
// empty value, which leaves "".
struct IniCase {
  const char* name;
  std::string file;
  std::string key;       // the one entry's Key; its default Value is "default"
  std::string expected;  // its Value afterwards
};

void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

std::string Xs(std::size_t n) { return std::string(n, 'x'); }

// Some rows depend on exact counts. "Term=" takes 5 of the 255 raw characters, so 250 x remain of
// the long value, and 260 blanks push the v past the cut. 255 * 392 x put "Term=bad" exactly where
// a reader splitting the line into 255-character pieces would begin a new one. The s suffix keeps
// the bytes after a NUL, and "\x1a" stands apart from "b" because the hex escape would otherwise
// take in the b.
const IniCase kIniCases[] = {
    // Cleaning: blanks, comments, quotes, the last '='.
    {"BlanksAndCommentRemoved", "[rolvek]\r\n  Term = vt 100 ; the terminal\r\n", "term", "vt100"},
    {"QuotedValueKeepsBlanksAndQuotes", "[rolvek]\r\nTerm=\"vt 100\"\r\n", "Term", "\"vt 100\""},
    {"QuotesProtectSemicolonAndEquals", "[rolvek]\nTerm=\"a;b=c\" d\n", "TERM", "\"a;b=c\"d"},
    {"LastEqualsSplits", "[rolvek]\nA=B=C\n", "a=b", "C"},
    {"ValueCaseKept", "[rolvek]\nterm=Vt102\n", "TERM", "Vt102"},
    {"TabIsNoBlank", "[rolvek]\nTerm=\tvt\n\tTerm=bad\n", "Term", "\tvt"},
    {"EmptyValue", "[rolvek]\nTerm=\n", "Term", ""},
    {"KeyWithoutEqualsIgnored", "[rolvek]\nTerm\nTerm;=x\n", "Term", "default"},
    {"UnclosedQuoteKeepsRestOfLine", "[rolvek]\nTerm=\"vt 100 ; x\n", "Term", "\"vt 100 ; x"},
    {"QuotingEndsAtLineEnd", "[rolvek]\nOS=\"open\nTerm = b c\n", "Term", "bc"},
    {"NulBytesAreCharacters", "[rolvek]\nTerm=a\0b\n"s, "Term", "a\0b"s},
    // Sections.
    {"HeaderBlanksCaseAndComment", "[ RoL vek ] ; settings\nTerm=x\n", "Term", "x"},
    {"EmptyLineKeepsSection", "[rolvek]\n\n   \n; note\nTerm=x\n", "Term", "x"},
    {"OtherSectionIgnored", "[other]\nTerm=x\n", "Term", "default"},
    {"BeforeAnyHeaderIgnored", "Term=x\n[rolvek]\n", "Term", "default"},
    {"OtherHeaderEndsSection", "[rolvek]\n[IdentD]\nTerm=x\n", "Term", "default"},
    {"StrayBracketEndsSection", "[rolvek]\n [oops\nTerm=x\n", "Term", "default"},
    {"NamePrefixIsOtherSection", "[rolvekx]\nTerm=x\n[xrolvek]\nTerm=y\n", "Term", "default"},
    {"SectionAgainAndLastWins", "[rolvek]\nTerm=a\nTerm=b\n[x]\nTerm=c\n[rolvek]\nTerm=d\n[x]\nTerm=e",
     "Term", "d"},
    // Line ends.
    {"LoneLfEndsLine", "[rolvek]\nTerm=a\nOS=b\n", "Term", "a"},
    {"CrLfEndsLine", "[rolvek]\r\nTerm=a\r\nOS=b\r\n", "Term", "a"},
    {"LoneCrEndsLine", "[rolvek]\rTerm=a\rOS=b\r", "Term", "a"},
    {"LfCrIsTwoLineEnds", "[rolvek]\n\rTerm=a\n\rOS=b", "Term", "a"},
    {"LastLineWithoutLineEnd", "[rolvek]\nTerm=a", "Term", "a"},
    {"CtrlZEndsFile", "[rolvek]\nTerm=a\n\x1aTerm=b\n", "Term", "a"},
    {"CtrlZEndsLastLine", "[rolvek]\nTerm=a\x1a" "b\n", "Term", "a"},
    // Long lines: cut to 255 raw characters, the rest of the line skipped.
    {"LongLineCutTo255", "[rolvek]\nTerm=" + Xs(99995) + "\n", "Term", Xs(250)},
    {"CutCountsBlanksBeforeCleaning", "[rolvek]\nTerm=" + std::string(260, ' ') + "v\n", "Term", ""},
    {"RestOfLongLineSkipped", "[rolvek]\nTerm=good\n" + Xs(255 * 392) + "Term=bad\n", "Term", "good"},
    {"LineAfterLongLineRead", "[rolvek]\n" + Xs(100000) + "\r\nTerm=next\r\n", "Term", "next"},
};

class IniCases : public IniFile, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniCases, SetsValue) {
  const IniCase& c = GetParam();
  IniEntry table[] = {{c.key, "default"}};
  // The result is 0 even for rows where the section or key is never found; only the untouched
  // value tells.
  EXPECT_EQ(ReadIniSection(Write(c.file), "rolvek", 1, table), 0);
  EXPECT_EQ(table[0].Value, c.expected);
  EXPECT_EQ(table[0].Key, c.key);  // keys are never changed
}

INSTANTIATE_TEST_SUITE_P(Ini, IniCases, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On Linux a directory can be opened for reading and fails only when read, yet it must return 1
// like a missing file and not end the process as a read error.
TEST_F(IniFile, MissingFileOrDirectoryReturnsOneAndKeepsTable) {
  // The s suffix gives all three items the type std::string, which the braced list needs to deduce
  // one element type.
  for (const std::string& path : {(dir_.path() / "NOPE.INI").string(), dir_.path().string(), ""s}) {
    IniEntry table[] = {{"Term", "default"}};
    EXPECT_EQ(ReadIniSection(path, "rolvek", 1, table), 1) << path;
    EXPECT_EQ(table[0].Value, "default") << path;
  }
}

// Two entries with the same key both receive 2113, so the search does not stop at the first match.
// The third stays MSDOS although the file has OS=Linux.
TEST_F(IniFile, CountLimitsEntriesAndMatchesEvery) {
  const std::string path = Write("[Port]\nPort=2113\nOS=Linux\n");
  IniEntry table[] = {{"port", "113"}, {"PORT", "113"}, {"OS", "MSDOS"}};
  EXPECT_EQ(ReadIniSection(path, "port", 2, table), 0);
  EXPECT_EQ(table[0].Value, "2113");
  EXPECT_EQ(table[1].Value, "2113");
  EXPECT_EQ(table[2].Value, "MSDOS");  // beyond count

  // A count of zero or below selects no entry and is still a success; -1 must not turn into a
  // large unsigned number.
  for (std::int16_t count : {0, -1}) {
    IniEntry one[] = {{"Port", "113"}};
    EXPECT_EQ(ReadIniSection(path, "Port", count, one), 0);
    EXPECT_EQ(one[0].Value, "113");
  }
  IniEntry small[] = {{"Port", "113"}};  // a count larger than the table stops at its end
  EXPECT_EQ(ReadIniSection(path, "Port", 500, small), 0);
  EXPECT_EQ(small[0].Value, "2113");
}

// The same bytes in chunks of any size give the same table; a CR LF split across chunks is
// one line end.
TEST(IniScanner, SplitInvariance) {
  // Covers CR LF, lone CR and LF CR line ends, a section left and entered again, a key starting
  // with NUL, and a line of 300 characters. Port=1 belongs to another section, and the late
  // UserName follows the Ctrl-Z, so neither may show up in the result.
  const std::string text =
      "x=1\r\n[IdentD]\r\nUserName = joe ; me\r\n\r\nOS=\"Lin ux\"\r[Port]\n\rPort=1\n[identd]\r\n"
      "\x00OS=nul\n"s + Xs(300) + "\r\nPort=7\r\n\x1aUserName=late";
  // Each run starts with a fresh table and scanner, so no value carries over between chunk sizes.
  // The scanner fills the table it was given, and the values are read only after Finish.
  const auto run = [&](std::size_t chunk) {
    std::vector<IniEntry> table = {{"UserName", "-"}, {"OS", "-"}, {"\0OS"s, "-"}, {"Port", "-"}};
    IniSectionScanner scanner("IdentD", 4, table);
    for (std::size_t at = 0; at < text.size(); at += chunk) {
      // substr shortens the last chunk at the end of the text. A false result from Feed ends the
      // feeding early, and Finish is still called.
      if (!scanner.Feed(std::string_view(text).substr(at, chunk))) break;
    }
    scanner.Finish();
    std::vector<std::string> values;
    for (const auto& e : table) values.push_back(e.Value);
    return values;
  };
  const std::vector<std::string> expected = {"joe", "\"Lin ux\"", "nul", "7"};
  EXPECT_EQ(run(text.size()), expected);
  // Size 1 puts every CR and its LF into different chunks; the other sizes move the borders
  // through headers, keys and values.
  for (std::size_t chunk = 1; chunk <= 9; ++chunk) EXPECT_EQ(run(chunk), expected) << chunk;
}

// Console lines to standard error, where a death test looks for them.
class StderrConsole : public ConsoleSink {
 public:
  // Written by length, since a string_view need not end in NUL.
  void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
  void NewLine() override { std::fputc('\n', stderr); }
};

// Reading /proc/self/mem from its start fails with EIO after a successful open.
TEST(IniFileDeathTest, ReadErrorIsFatalIoError) {
  const int probe = ::open("/proc/self/mem", O_RDONLY);
  // Without this file ReadIniSection would have nothing to open and would not reach the read
  // error.
  if (probe < 0) GTEST_SKIP() << "no /proc/self/mem";
  ::close(probe);
  // The sink is set inside the lambda because the death test runs it in a child process; the
  // pointer to the local console therefore never reaches the parent's sink.
  const auto readMem = [] {
    StderrConsole console;
    SetConsoleSink(&console);
    IniEntry table[] = {{"Term", "default"}};
    ReadIniSection("/proc/self/mem", "rolvek", 1, table);
  };
  // The exit code must be the errno value itself, EIO, which is 5 on Linux and appears as that
  // number in the message. If the read returned normally, the test would fail because the child
  // did not exit.
  EXPECT_EXIT(readMem(), ::testing::ExitedWithCode(EIO), "I/O error 5: /proc/self/mem");
}

}  // namespace
}  // namespace halyard
