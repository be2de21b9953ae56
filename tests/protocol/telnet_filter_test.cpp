// The interpreter: what each command byte shows, how every option request is answered, and that
// commands split across received blocks and replies made while a block is walked behave.
#include <gtest/gtest.h>

#include "tests/protocol/protocol_fixture.h"

namespace halyard {
namespace {

constexpr int IAC = 255, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, SE = 240;

struct CommandCase {
  const char* name;
  std::string feed;
  std::string shown;  // all results joined
  std::string sent;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandTest : public ProtocolTest, public ::testing::WithParamInterface<CommandCase> {};

const CommandCase kCommands[] = {
    {"PlainData", "Hi\r\n", "Hi\r\n", ""},
    {"Se", Bytes({IAC, 240, 'a'}), "a", ""},
    {"Nop", Bytes({IAC, 241, 'a'}), "a", ""},
    {"DataMark", Bytes({IAC, 242}), "(DataMark)", ""},
    {"Break", Bytes({IAC, 243}), "(Break)", ""},
    {"InterruptProcess", Bytes({IAC, 244}), "(Interrupt Process)", ""},
    {"AbortOutput", Bytes({IAC, 245}), "(Abort Output)", ""},
    {"AreYouThereAnswersYes", Bytes({IAC, 246}), "(Are You There)", "[Yes]"},
    {"EraseCharacter", Bytes({IAC, 247}), "(Erase Character)", ""},
    {"EraseLine", Bytes({IAC, 248}), "(Erase Line)", ""},
    {"GoAhead", Bytes({IAC, 249}), "(Go ahead)", ""},
    {"DoubledIacIsData255", Bytes({'A', IAC, IAC, 'B'}), Bytes({'A', IAC, 'B'}), ""},
    {"IacBeforeLetterIsData", Bytes({IAC, 'x', 'y'}), Bytes({IAC, 'x', 'y'}), ""},
    {"IacBeforeNulIsData", Bytes({IAC, 0}), Bytes({IAC, 0}), ""},
    {"IacBefore239IsData", Bytes({IAC, 239}), Bytes({IAC, 239}), ""},
    {"AytTwiceAnsweredTwice", Bytes({IAC, 246, IAC, 246}), "(Are You There)(Are You There)", "[Yes][Yes]"},
    {"DataAfterCommandIsData", Bytes({IAC, 244, IAC, 'z'}), "(Interrupt Process)" + Bytes({IAC, 'z'}), ""},
};

TEST_P(CommandTest, ShowsAndSends) {
  const auto& c = GetParam();
  EXPECT_EQ(Feed(c.feed), c.shown);
  EXPECT_EQ(Sent(), c.sent);
  EXPECT_EQ(Feed("."), ".");  // back in Data afterwards
}

INSTANTIATE_TEST_SUITE_P(Protocol, CommandTest, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolTest, DoubledIacCallByCall) {
  EXPECT_EQ(FeedEach(Bytes({'A', IAC, IAC, 'B'})),
            (std::vector<std::string>{"A", "", Bytes({IAC}), "B"}));
}

struct NegotiationCase {
  const char* name;
  int command;
  int option;
  std::string sent;
  bool echoBefore;
  bool echoAfter;
};

void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.name; }

class NegotiationTest : public ProtocolTest, public ::testing::WithParamInterface<NegotiationCase> {};

// Every row of the policy, for each option the client knows and two it does not.
const NegotiationCase kNegotiations[] = {
    {"WillBinary", WILL, 0, Bytes({IAC, DO, 0}), true, true},
    {"DoBinary", DO, 0, Bytes({IAC, WONT, 0}), true, true},
    {"WontBinary", WONT, 0, "", true, true},
    {"DontBinary", DONT, 0, "", true, true},
    {"WillEchoTurnsLocalEchoOff", WILL, 1, Bytes({IAC, DO, 1}), true, false},
    {"WillEchoWhenAlreadyOff", WILL, 1, Bytes({IAC, DO, 1}), false, false},
    {"DoEcho", DO, 1, Bytes({IAC, WONT, 1}), false, false},
    {"WontEchoTurnsLocalEchoOn", WONT, 1, Bytes({IAC, DONT, 1}), false, true},
    {"WontEchoWhenAlreadyOn", WONT, 1, Bytes({IAC, DONT, 1}), true, true},
    {"DontEcho", DONT, 1, "", false, false},
    {"WillSuppressGoAhead", WILL, 3, Bytes({IAC, DO, 3}), true, true},
    {"DoSuppressGoAhead", DO, 3, Bytes({IAC, WONT, 3}), true, true},
    {"WontSuppressGoAhead", WONT, 3, "", true, true},
    {"DontSuppressGoAhead", DONT, 3, "", true, true},
    {"WillTerminalType", WILL, 24, Bytes({IAC, DONT, 24}), true, true},
    {"DoTerminalType", DO, 24, Bytes({IAC, WILL, 24}), true, true},
    {"WontTerminalType", WONT, 24, "", true, true},
    {"DontTerminalType", DONT, 24, "", true, true},
    {"WillTerminalSpeed", WILL, 32, Bytes({IAC, DONT, 32}), true, true},
    {"DoTerminalSpeed", DO, 32, Bytes({IAC, WILL, 32}), true, true},
    {"WontTerminalSpeed", WONT, 32, "", true, true},
    {"DontTerminalSpeed", DONT, 32, "", true, true},
    {"WillEnviron", WILL, 36, Bytes({IAC, DONT, 36}), true, true},
    {"DoEnviron", DO, 36, Bytes({IAC, WONT, 36}), true, true},
    {"WontEnviron", WONT, 36, "", true, true},
    {"DontEnviron", DONT, 36, "", true, true},
    {"WillNaws", WILL, 31, Bytes({IAC, DONT, 31}), true, true},
    {"DoNaws", DO, 31, Bytes({IAC, WONT, 31}), true, true},
    {"WillOption255", WILL, 255, Bytes({IAC, DONT, 255}), true, true},
    {"DoOption255", DO, 255, Bytes({IAC, WONT, 255}), true, true},
    {"DontOption255", DONT, 255, "", true, true},
};

TEST_P(NegotiationTest, AnsweredByPolicy) {
  const auto& c = GetParam();
  localEcho = c.echoBefore;
  EXPECT_EQ(Feed(Bytes({IAC, c.command, c.option})), "");
  EXPECT_EQ(Sent(), c.sent);
  EXPECT_EQ(localEcho, c.echoAfter);
  // The same request again is answered again; the byte after it is data.
  EXPECT_EQ(Feed(Bytes({IAC, c.command, c.option, 'k'})), "k");
  EXPECT_EQ(Sent(), c.sent + c.sent);
  EXPECT_EQ(stack.Tcp(session.Handle).puts.size(), c.sent.empty() ? 0u : 2u);  // one put per reply
}

INSTANTIATE_TEST_SUITE_P(Protocol, NegotiationTest, ::testing::ValuesIn(kNegotiations),
                         [](const auto& info) { return std::string(info.param.name); });

// The window size option once offered: the size follows WILL NAWS, then every change is sent
// while the option is agreed, with 255 bytes doubled.
struct WindowSizeCase {
  const char* name;
  int cols, rows;            // offered
  std::string host;          // from the host before the change
  int newCols, newRows;      // the change (the same as offered for none)
  std::string sent;
};
void PrintTo(const WindowSizeCase& c, std::ostream* os) { *os << c.name; }
class WindowSizeTest : public ProtocolTest, public ::testing::WithParamInterface<WindowSizeCase> {};

const WindowSizeCase kWindowSizes[] = {
    {"SizeFollowsWill", 80, 24, Bytes({IAC, DO, 31}), 80, 24,
     Bytes({IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE})},
    {"Byte255Doubled", 255, 255, Bytes({IAC, DO, 31}), 255, 255,
     Bytes({IAC, WILL, 31, IAC, SB, 31, 0, 255, 255, 0, 255, 255, IAC, SE})},
    {"HighByteFirst", 300, 24, Bytes({IAC, DO, 31}), 300, 24,
     Bytes({IAC, WILL, 31, IAC, SB, 31, 1, 44, 0, 24, IAC, SE})},
    {"ChangeSentWhenAgreed", 80, 24, Bytes({IAC, DO, 31}), 132, 50,
     Bytes({IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE, IAC, SB, 31, 0, 132, 0, 50, IAC, SE})},
    {"ChangeBeforeDoOnlyKept", 80, 24, "", 100, 30, ""},
    {"ChangeAfterDontNotSent", 80, 24, Bytes({IAC, DO, 31, IAC, DONT, 31}), 100, 30,
     Bytes({IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE})},
};

TEST_P(WindowSizeTest, ToldToTheHost) {
  const auto& c = GetParam();
  OfferWindowSize(static_cast<std::uint16_t>(c.cols), static_cast<std::uint16_t>(c.rows));
  EXPECT_EQ(Feed(c.host), "");
  WindowSizeChanged(session, static_cast<std::uint16_t>(c.newCols), static_cast<std::uint16_t>(c.newRows));
  EXPECT_EQ(Sent(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Protocol, WindowSizeTest, ::testing::ValuesIn(kWindowSizes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolTest, WindowSizeKeptBeforeDoIsTheOneSent) {
  OfferWindowSize(80, 24);
  WindowSizeChanged(session, 120, 40);
  Feed(Bytes({IAC, DO, 31}));
  EXPECT_EQ(Sent(), Bytes({IAC, WILL, 31, IAC, SB, 31, 0, 120, 0, 40, IAC, SE}));
}

// The sink of FeedReceivedBlock: every call's bytes, and whether a call came empty.
std::string sunk;
bool emptySink = false;
void RecordSink(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) emptySink = true;
  sunk.append(reinterpret_cast<const char*>(bytes), count);
}

// What the session loop does: read a block into the record, walk its bytes (byte by byte through
// TelnetFilterByte, or with FeedReceivedBlock as the session does). A stream with replies of
// every kind gives the same screen text and the same replies wherever the blocks are cut, and
// the replies never disturb the block being walked.
TEST_F(ProtocolTest, BlocksCutAnywhereAndRecordUntouched) {
  for (const bool blockWalk : {false, true}) {
    SCOPED_TRACE(blockWalk ? "FeedReceivedBlock" : "TelnetFilterByte");
    const std::string stream = "ab" + Bytes({IAC, DO, 24, IAC, WILL, 1, IAC, 246, 'c', IAC, IAC, IAC, SB, 24, 1,
                                             IAC, SE, IAC, SB, 32, 1, IAC, SE, IAC, DONT, 3, IAC, 'd'});
    const std::string replies = Bytes({IAC, WILL, 24, IAC, DO, 1}) + "[Yes]" +
                                Bytes({IAC, SB, 24, 0}) + "VT102" + Bytes({IAC, SE, IAC, SB, 32, 0}) +
                                "9600,9600" + Bytes({IAC, SE});
    const std::string shown = "ab(Are You There)c" + Bytes({IAC, IAC, 'd'});
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      SCOPED_TRACE(cut);
      stack.Tcp(session.Handle).sent.clear();
      ResetProtocol();
      LoadTelnetSettings(MissingIni(dir));
      stack.Arrive(session.Handle, stream.substr(0, cut));
      stack.Arrive(session.Handle, stream.substr(cut));
      std::string got;
      while (true) {
        Tcp_Status(session, 0);
        if (session.BytesReady == 0) break;
        Tcp_Get(session, 1, 0);
        const PacketBuffer block = session.Buffer;
        if (blockWalk) {
          sunk.clear();
          FeedReceivedBlock(session, session.Buffer.Bytes.data(), session.Buffer.Count, RecordSink);
          got += sunk;
        } else {
          for (std::uint16_t i = 0; i < session.Buffer.Count; ++i) got += TelnetFilterByte(session, session.Buffer.Bytes[i]);
        }
        ASSERT_EQ(session.Buffer.Count, block.Count);
        ASSERT_EQ(session.Buffer.Bytes, block.Bytes);
      }
      EXPECT_EQ(got, shown);
      EXPECT_EQ(Sent(), replies);
    }
  }
  EXPECT_FALSE(emptySink);
}

// A block longer than 16 bits can count reaches the sink whole, the doubled IAC at its end
// included.
TEST_F(ProtocolTest, BlockOf65536BytesFeedsEveryByte) {
  std::string block(65536, 'x');
  block[65534] = block[65535] = static_cast<char>(IAC);
  sunk.clear();
  FeedReceivedBlock(session, reinterpret_cast<const std::uint8_t*>(block.data()), block.size(),
                    RecordSink);
  EXPECT_EQ(sunk, std::string(65534, 'x') + Bytes({IAC}));
}

}  // namespace
}  // namespace halyard
