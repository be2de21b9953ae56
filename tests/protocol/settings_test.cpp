// The settings of section rolvek, from a file the test writes: the reported texts, the options
// offered, and the replies to DO and SEND that follow from them.
#include <gtest/gtest.h>

#include <optional>

#include "support/text.h"
#include "tests/protocol/protocol_fixture.h"

namespace halyard {
namespace {

constexpr int IAC = 255, SB = 250, WILL = 251, WONT = 252, DO = 253, SE = 240;

struct SettingsCase {
  const char* name;
  std::optional<std::string> ini;  // no file at all when absent
  std::string type;
  std::string speed;
  bool typeOffered;
  bool speedOffered;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsTest : public ProtocolTest, public ::testing::WithParamInterface<SettingsCase> {};

const SettingsCase kSettings[] = {
    {"NoFile", std::nullopt, "VT102", "9600,9600", true, true},
    {"OtherSectionOnly", "[IdentD]\nTerm=ansi\n", "VT102", "9600,9600", true, true},
    {"TermUpperCased", "[rolvek]\nTerm=ansi\n", "ANSI", "9600,9600", true, true},
    {"SectionNameAnyCase", "[ROLVEK]\r\nterm = xterm-256color\r\n", "XTERM-256COLOR", "9600,9600", true, true},
    {"EmptyTermRefusesType", "[rolvek]\nTerm=\n", "", "9600,9600", false, true},
    {"Speeds", "[rolvek]\nInSpeed=2400\nOutSpeed=9600\n", "VT102", "2400,9600", true, true},
    {"EmptyOutSpeedRefusesSpeed", "[rolvek]\nInSpeed=38400\nOutSpeed=\n", "VT102", "38400", true, false},
    // An empty in-speed reports 2400 in its place, so the text stays "in,out".
    {"EmptyInSpeedFallsBackTo2400", "[rolvek]\nInSpeed=\nOutSpeed=19200\n", "VT102", "2400,19200", true, true},
    {"BothSpeedsEmpty", "[rolvek]\nInSpeed=\nOutSpeed=\n", "VT102", "2400", true, false},
    {"InSpeedCutTo50DropsOutSpeed", "[rolvek]\nInSpeed=" + std::string(60, '1') + "\nOutSpeed=9600\n", "VT102",
     std::string(50, '1'), true, true},
    {"SpeedTextCutTo50", "[rolvek]\nInSpeed=" + std::string(45, '2') + "\nOutSpeed=123456\n", "VT102",
     std::string(45, '2') + ",1234", true, true},
    {"QuotesKept", "[rolvek]\nTerm=\"my term\"\n", "\"MY TERM\"", "9600,9600", true, true},
    // 250 characters cannot be framed in a 255-byte reply: the type is cut to 249.
    {"LongTermCutTo249", "[rolvek]\nTerm=" + std::string(250, 'q') + "\n", std::string(249, 'Q'), "9600,9600",
     true, true},
};

TEST_P(SettingsTest, TextsOptionsAndReplies) {
  const auto& c = GetParam();
  ResetProtocol();
  LoadTelnetSettings(c.ini ? dir.Write("HALYARD.INI", *c.ini) : MissingIni(dir));
  EXPECT_EQ(Protocol().TermTypeText, c.type);
  EXPECT_EQ(Protocol().TermSpeedText, c.speed);

  Feed(Bytes({IAC, DO, 24, IAC, DO, 32, IAC, WILL, 1}));
  EXPECT_EQ(Sent(), Bytes({IAC, c.typeOffered ? WILL : WONT, 24, IAC, c.speedOffered ? WILL : WONT, 32,
                           IAC, DO, 1}));

  // A SEND is answered with the configured text even when the option was refused.
  stack.Tcp(session.Handle).sent.clear();
  Feed(Bytes({IAC, SB, 24, 1, IAC, SE, IAC, SB, 32, 1, IAC, SE}));
  EXPECT_EQ(Sent(), Bytes({IAC, SB, 24, 0}) + c.type + Bytes({IAC, SE, IAC, SB, 32, 0}) + c.speed +
                        Bytes({IAC, SE}));
  EXPECT_LE(stack.Tcp(session.Handle).puts.front().size(), MaxString);
}

INSTANTIATE_TEST_SUITE_P(Protocol, SettingsTest, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolTest, EmptyTypeReplyIsSixBytes) {
  ResetProtocol();
  LoadTelnetSettings(dir.Write("HALYARD.INI", "[rolvek]\nTerm=\n"));
  Feed(Bytes({IAC, SB, 24, 1, IAC, SE}));
  EXPECT_EQ(Sent(), Bytes({IAC, SB, 24, 0, IAC, SE}));
}

}  // namespace
}  // namespace halyard
