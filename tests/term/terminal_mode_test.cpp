/*
 * Runs settings text through TerminalModeFromText and compares the resulting mode, field by field,
 * with an expected one. The table holds one ini text and locale flag per row, and a single
 * parameterised test body checks them all. Expected modes start from one of two baselines and
 * state only what differs. A separate test looks at the wording of a reported problem, which the
 * table reduces to yes or no.
 */
#include "term/terminal_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halyard {
namespace {

constexpr TerminalMode kAnsi{};
// The baseline for a UTF-8 locale. With localeUtf8 false and no Charset key, rows expect Cp437
// instead.
constexpr TerminalMode kVt102{Emulation::Vt102, WindowSizing::Auto, Charset::Utf8,
                              BackspaceKey::Del, ColourScheme::Terminal};

// Takes the mode by value, so the baselines stay untouched and calls can be nested to change
// several fields.
TerminalMode With(TerminalMode mode, auto TerminalMode::*field, auto value) {
  mode.*field = value;
  return mode;
}

struct ModeCase {
  const char* name;
  std::string ini;
  bool localeUtf8;
  TerminalMode expected;
  bool problem;  // a line describes a value not understood
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase kModeCases[] = {
    {"NoSectionKeepsAnsi", "[rolvek]\nTerm=vt102\n", true, kAnsi, false},
    {"EmptySectionKeepsAnsi", "[Terminal]\n", true, kAnsi, false},
    {"Vt102ChangesEveryDefault", "[Terminal]\nEmulation=VT102\n", true, kVt102, false},
    {"Vt102KeepsCp437OutsideUtf8Locale", "[Terminal]\nEmulation=VT102\n", false,
     With(kVt102, &TerminalMode::HostCharset, Charset::Cp437), false},
    {"ExplicitUtf8WinsOverLocale", "[Terminal]\nEmulation=VT102\nCharset=UTF-8\n", false, kVt102,
     false},
    {"SetKeyWinsOverVt102Default", "[Terminal]\nEmulation=VT102\nSize=80x24\nBackspace=BS\n", true,
     With(With(kVt102, &TerminalMode::Sizing, WindowSizing::Fixed), &TerminalMode::Backspace,
          BackspaceKey::Bs),
     false},
    {"KeysAloneInAnsi", "[Terminal]\nColours=Terminal\nSize=auto\n", true,
     With(With(kAnsi, &TerminalMode::Colours, ColourScheme::Terminal), &TerminalMode::Sizing,
          WindowSizing::Auto),
     false},
    {"ValuesIgnoreCase", "[terminal]\nemulation = vt102\ncharset=utf-8\ncolours=pc\n", false,
     With(kVt102, &TerminalMode::Colours, ColourScheme::Pc), false},
    {"UnknownValueKeepsDefault", "[Terminal]\nEmulation=VT102\nSize=100x40\n", true, kVt102, true},
    {"UnknownEmulationIsAnsi", "[Terminal]\nEmulation=VT220\nBackspace=DEL\n", true,
     With(kAnsi, &TerminalMode::Backspace, BackspaceKey::Del), true},
    {"EmptyValueIsAbsent", "[Terminal]\nEmulation=VT102\nColours=\n", true, kVt102, false},
    {"OtherSectionsLeftAlone", "[Terminal]\nBackspace=DEL\n[Other]\nEmulation=VT102\n", true,
     With(kAnsi, &TerminalMode::Backspace, BackspaceKey::Del), false},
};

class TerminalModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TerminalModeTable, GivesMode) {
  const ModeCase& c = GetParam();
  std::vector<std::string> problems;
  const TerminalMode mode = TerminalModeFromText(c.ini, c.localeUtf8, problems);
  EXPECT_EQ(mode.EmulationMode, c.expected.EmulationMode);
  EXPECT_EQ(mode.Sizing, c.expected.Sizing);
  EXPECT_EQ(mode.HostCharset, c.expected.HostCharset);
  EXPECT_EQ(mode.Backspace, c.expected.Backspace);
  EXPECT_EQ(mode.Colours, c.expected.Colours);
  // The first problem is printed on a mismatch; the empty check keeps problems[0] from being read
  // when there is none.
  EXPECT_EQ(!problems.empty(), c.problem) << (problems.empty() ? "" : problems[0]);
}

// The row names become test name suffixes, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Settings, TerminalModeTable, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalMode, ProblemNamesKeyAndValue) {
  std::vector<std::string> problems;
  TerminalModeFromText("[Terminal]\nCharset=latin1\n", true, problems);
  // ASSERT ends the test here if the count is wrong, before problems[0] is read.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Charset=latin1"), std::string::npos) << problems[0];
}

}  // namespace
}  // namespace halyard
