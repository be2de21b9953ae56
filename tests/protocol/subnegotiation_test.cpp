// Subnegotiation framing and answers under the default settings: the replies byte by byte, the
// status-line messages, the console notes, and the limit on an unterminated subnegotiation.
#include <gtest/gtest.h>

#include "support/text.h"
#include "tests/protocol/protocol_fixture.h"

namespace halyard {
namespace {

constexpr int IAC = 255, SB = 250, SE = 240;

// A row proves absence as well as presence: an empty shown, sent or console text demands that
// nothing appeared there.
struct SubnegCase {
  const char* name;
  std::string feed;
  std::string shown;
  std::string sent;
  std::vector<std::string> statusAfterFraming;  // the messages from the completed buffer on
  std::string console;
};

void PrintTo(const SubnegCase& c, std::ostream* os) { *os << c.name; }

class SubnegTest : public ProtocolTest, public ::testing::WithParamInterface<SubnegCase> {};

// An answer needs exactly the four bytes option, 1, IAC, SE, so the row with a 0 after the 1 gets
// none. A doubled IAC also closes the buffer, which makes the 'q' after it plain data. 251 and 246
// have no IAC before them inside the body and are collected like other bytes. With two requests,
// the status list holds just the messages of the second.
const SubnegCase kSubnegs[] = {
    {"TerminalTypeSend", Bytes({IAC, SB, 24, 1, IAC, SE}), "",
     Bytes({IAC, SB, 24, 0, 'V', 'T', '1', '0', '2', IAC, SE}),
     {Bytes({24, 1, IAC, SE}), "*Sending Terminal Type*", "*TERMTYPESENT*"}, ""},
    {"TerminalSpeedSend", Bytes({IAC, SB, 32, 1, IAC, SE}), "",
     Bytes({IAC, SB, 32, 0}) + "9600,9600" + Bytes({IAC, SE}),
     {Bytes({32, 1, IAC, SE}), "*Sending Terminal Speed*", "*TERMSPEEDSENT*"}, ""},
    {"TypeSendClosedByDoubledIacIsNoRequest", Bytes({IAC, SB, 24, 1, IAC, IAC, 'q'}), "q", "",
     {Bytes({24, 1, IAC, IAC})}, ""},
    {"TypeSendWithExtraByteIsNoRequest", Bytes({IAC, SB, 24, 1, 0, IAC, SE}), "", "",
     {Bytes({24, 1, 0, IAC, SE})}, ""},
    {"TypeIsFromHostIgnored", Bytes({IAC, SB, 24, 0, 'X', IAC, SE}), "", "", {Bytes({24, 0, 'X', IAC, SE})}, ""},
    {"EnvironIsNoted", Bytes({IAC, SB, 36, 0, 1, 'U', IAC, SE}), "", "", {Bytes({36, 0, 1, 'U', IAC, SE})},
     "[Received ENVIRON IS]\n"},
    {"EnvironSendDropped", Bytes({IAC, SB, 36, 1, IAC, SE}), "", "", {Bytes({36, 1, IAC, SE})}, ""},
    {"EnvironInfoNoted", Bytes({IAC, SB, 36, 2, IAC, SE}), "", "", {Bytes({36, 2, IAC, SE})},
     "[Received ENVIRON INFO]\n"},
    {"EmptySubnegotiation", Bytes({IAC, SB, IAC, SE}), "", "", {Bytes({IAC, SE})}, ""},
    {"OneByteEnviron", Bytes({IAC, SB, 36, IAC, SE}), "", "", {Bytes({36, IAC, SE})}, ""},
    {"TwoRequestsInARow", Bytes({IAC, SB, 24, 1, IAC, SE, IAC, SB, 24, 1, IAC, SE}), "",
     Bytes({IAC, SB, 24, 0, 'V', 'T', '1', '0', '2', IAC, SE, IAC, SB, 24, 0, 'V', 'T', '1', '0', '2', IAC, SE}),
     {Bytes({24, 1, IAC, SE}), "*Sending Terminal Type*", "*TERMTYPESENT*"}, ""},
    {"CommandBytesInsideAreCollected", Bytes({IAC, SB, 24, 251, 1, 246, IAC, SE, 'z'}), "z", "",
     {Bytes({24, 251, 1, 246, IAC, SE})}, ""},
};

TEST_P(SubnegTest, FramedAndAnswered) {
  const auto& c = GetParam();
  EXPECT_EQ(Feed(c.feed), c.shown);
  EXPECT_EQ(Sent(), c.sent);
  EXPECT_EQ(console.output, c.console);
  // Every byte inside the subnegotiation posts the receiving note; the completed buffer follows.
  ASSERT_FALSE(status.messages.empty());
  EXPECT_EQ(status.messages.front(), "*Receiving SUBNeg stuff*");
  const auto& want = c.statusAfterFraming;
  // Keeps end() - want.size() inside the vector; with fewer messages than wanted it would step
  // before begin().
  ASSERT_GE(status.messages.size(), want.size());
  // Compared from the back, because the number of receiving notes grows with the body while the
  // last messages are fixed for a row.
  const std::vector<std::string> tail(status.messages.end() - want.size(), status.messages.end());
  EXPECT_EQ(tail, want);
}

// The row name becomes the suffix of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Protocol, SubnegTest, ::testing::ValuesIn(kSubnegs),
                         [](const auto& info) { return std::string(info.param.name); });

// The three notes come from 24, 1 and IAC; SE completes the buffer and posts its four bytes
// instead of a fourth note.
TEST_F(ProtocolTest, SubnegotiationStatusSequence) {
  Feed(Bytes({IAC, SB, 24, 1, IAC, SE}));
  EXPECT_EQ(status.messages,
            (std::vector<std::string>{"*Receiving SUBNeg stuff*", "*Receiving SUBNeg stuff*",
                                      "*Receiving SUBNeg stuff*", Bytes({24, 1, IAC, SE}),
                                      "*Sending Terminal Type*", "*TERMTYPESENT*"}));
}

TEST_F(ProtocolTest, FailedSendReportsNotSent) {
  stack.Tcp(session.Handle).putResult = ErrBadHandle;
  Feed(Bytes({IAC, SB, 24, 1, IAC, SE, IAC, SB, 32, 1, IAC, SE}));
  // Index 5 comes after three receiving notes, the buffer and the sending message. The second
  // request is still handled although the first put failed.
  EXPECT_EQ(status.messages[5], "*TERMTYPENOTSENT*");
  EXPECT_EQ(status.messages.back(), "*TERMSPEEDNOTSENT*");
  // rfind from position 0 can match only at the start, so this checks a prefix and leaves later
  // output open.
  EXPECT_EQ(console.output.rfind("[ERROR:err_badhandle@ Tcp_Put]\n", 0), 0u);  // the network layer's report
  EXPECT_EQ(Sent(), "");
}

// 251 collected bytes are kept; the 252nd abandons the subnegotiation with the bytes shown, and
// what follows is data again.
TEST_F(ProtocolTest, SubnegotiationLimit) {
  const std::string body(252, 'x');
  // FeedEach rather than Feed, because the test is about which byte brings the text out.
  auto results = FeedEach(Bytes({IAC, SB}) + body + "y" + Bytes({IAC, 242}));
  ASSERT_EQ(results.size(), 2 + 252 + 1 + 2u);
  for (std::size_t i = 0; i < 2 + 251; ++i) ASSERT_EQ(results[i], "") << i;
  // The whole text would be 5 + 252 + 1 = 258 characters; the cut drops two x and the closing
  // bracket.
  EXPECT_EQ(results[2 + 251], "[ERR:" + std::string(250, 'x'));  // cut to 255 characters
  EXPECT_EQ(results[2 + 252], "y");
  // IAC 242 is read as a command again, so no part of the abandoned state is left.
  EXPECT_EQ(results.back(), "(DataMark)");
  EXPECT_EQ(Sent(), "");
}

// The limit does not stop a 252nd byte that closes the buffer: SE after a pending IAC completes
// it, and no error text comes before the "k".
TEST_F(ProtocolTest, SubnegotiationOfExactlyLimitCompletes) {
  // 249 parameter bytes after the option code, then IAC as the 251st and SE as the 252nd byte.
  const std::string buffer = Bytes({24}) + std::string(249, 'p') + Bytes({IAC, SE});
  EXPECT_EQ(Feed(Bytes({IAC, SB}) + buffer + "k"), "k");
  EXPECT_EQ(status.messages.back(), buffer);
}

// Here the 252nd byte is an IAC, which closes nothing by itself. It is used up by the abandoned
// buffer: had it started a command, 'k' would not come back alone.
TEST_F(ProtocolTest, IacAsByte252AbandonsAndShowsIt) {
  const auto results = FeedEach(Bytes({IAC, SB}) + std::string(251, 'x') + Bytes({IAC, 'k'}));
  EXPECT_EQ(results[2 + 251], CutString("[ERR:" + std::string(251, 'x') + Bytes({IAC}) + "]"));
  EXPECT_EQ(results.back(), "k");
}

// The 252nd x abandons the buffer and the other 48 are data. The next request must start from an
// empty buffer, since leftover bytes would keep it from matching the four-byte form.
TEST_F(ProtocolTest, ShortSubnegAfterAbandonedOne) {
  Feed(Bytes({IAC, SB}) + std::string(300, 'x'));
  EXPECT_EQ(Feed(Bytes({IAC, SB, 24, 1, IAC, SE})), "");
  EXPECT_EQ(Sent(), Bytes({IAC, SB, 24, 0, 'V', 'T', '1', '0', '2', IAC, SE}));
}

}  // namespace
}  // namespace halyard
