// One exchange on the FakeStack: retries, the identifier check, failures of each step, the
// header diagnostics and the response-code texts.
#include "dns/exchange.h"

#include <gtest/gtest.h>

#include "dns/lookup.h"
#include "tests/dns/dns_wire.h"

namespace halyard {
namespace {

using namespace dnswire;

// Runs ResolveHost against a scripted name server and checks both the traffic and the state left
// in Dns(). A test queues answers, then starts the lookup; each query sent uses up one script
// entry, and an exhausted script means silence. Some tests count retries, some put datagrams with
// a wrong identifier in the way, and some make one step of the exchange fail. The parameterised
// suite sends different header flags down the same path and compares the printed text.
const std::string kHostA = Rr(Name("h.test"), 1, A(10, 9, 8, 7));

class ExchangeTest : public ResolverFixture {
 protected:
  // Clears address first, so a result left by an earlier call cannot satisfy a later check.
  std::uint16_t Lookup(std::string name = "h.test") {
    address = NullAddress;
    return ResolveHost(name, address);
  }
  IpAddress address;
};

TEST_F(ExchangeTest, ServerThatNeverAnswersGetsFourQueriesWithOneIdentifier) {
  EXPECT_EQ(Lookup(), 0);
  ASSERT_EQ(queries.size(), 4u);
  // Whole messages are compared, so the identifier in the first two bytes is covered too. Since it
  // stays the same, a late reply to an earlier query still matches.
  for (const auto& q : queries) EXPECT_EQ(q, queries[0]);
  EXPECT_EQ(Dns().LastDnsError, "No Response from DomainNameServer");
  EXPECT_TRUE(Dns().ExchangeFailed);
  EXPECT_EQ(stack.udp.size(), 1u);  // one endpoint for the exchange, closed at the end
  EXPECT_TRUE(stack.LastUdp().closed);
  EXPECT_EQ(Dns().LookupMessage, "No \"Answer\" record returned - Address non-existant?");
}

// The resolver asks the configured name-server port; the socket stack knows no port rule.
TEST_F(ExchangeTest, ServerIsAskedOnTheConfiguredPort) {
  // The second port shows that the value comes from the configuration. Each pass queues its own
  // reply because the lookup before it used one up.
  for (const std::uint16_t port : {std::uint16_t{53}, std::uint16_t{5353}}) {
    Net().DriverConfig.NameServerPort = port;
    Serve(Reply("h.test", 1, 0, 0, kHostA));
    EXPECT_EQ(Lookup(), 1);
    EXPECT_EQ(stack.LastUdp().remotePort, port);
  }
}

TEST_F(ExchangeTest, AnswerAfterTwoTimeOutsIsRead) {
  // Two empty entries leave the first two queries unanswered, so the reply meets the third, one
  // short of the limit of four.
  Silent();
  Silent();
  Serve(Reply("h.test", 1, 0, 0, kHostA));
  EXPECT_EQ(Lookup(), 1);
  EXPECT_EQ(queries.size(), 3u);
  EXPECT_EQ(address, IpAddress::Of(10, 9, 8, 7));
  EXPECT_TRUE(stack.LastUdp().closed);
}

// A forged reply (wrong identifier) arrives first and claims another address.
TEST_F(ExchangeTest, SpoofedIdentifierIsDroppedAndTheRealReplyRead) {
  std::string forged = Reply("h.test", 1, 0, 0, Rr(Name("h.test"), 1, A(6, 6, 6, 6)));
  forged.replace(0, 2, W(0x4242));
  // The fixture queues the forged datagram ahead of the reply and patches the identifier of the
  // reply only, so the forged one keeps 0x4242.
  script.push_back({Reply("h.test", 1, 0, 0, kHostA), false, {forged}});
  EXPECT_EQ(Lookup(), 1);
  EXPECT_EQ(address, IpAddress::Of(10, 9, 8, 7));
  // Dropping the mismatch costs no retry: the reply behind it is read for the same query.
  EXPECT_EQ(queries.size(), 1u);
  // The mismatch text outlives a successful lookup, since a reply with response code 0 does not
  // replace it.
  EXPECT_EQ(Dns().LastDnsError, "Someone says its mismatched?");
}

TEST_F(ExchangeTest, ResponseCodeReplacesTheMismatchText) {
  std::string forged = Reply("h.test", 1, 0, 0, kHostA);
  forged.replace(0, 2, W(0x4242));
  // The low four bits of 0x8183 are 3, the name error, whose text takes the place of the mismatch
  // text.
  script.push_back({Reply("h.test", 0, 0, 0, "", 0x8183), false, {forged}});
  EXPECT_EQ(Lookup(), 0);
  EXPECT_EQ(Dns().LastDnsError, " Name Error, name does not exist ");
}

TEST_F(ExchangeTest, OnlyForgedRepliesMeanNoResponse) {
  std::string forged = Reply("h.test", 1, 0, 0, kHostA);
  forged.replace(0, 2, W(0x4242));
  // The true is keepId: without it the fixture would copy the query's identifier in and make these
  // replies valid. There is one for each of the four queries.
  for (int i = 0; i < 4; ++i) script.push_back({forged, true});
  EXPECT_EQ(Lookup(), 0);
  EXPECT_EQ(address, NullAddress);
  EXPECT_EQ(queries.size(), 4u);
  EXPECT_EQ(Dns().LastDnsError, "No Response from DomainNameServer");
}

TEST_F(ExchangeTest, DatagramShorterThanAHeaderIsDropped) {
  // Five bytes are fewer than the twelve of a DNS header. The fixture still patches the
  // identifier, so the length alone causes the drop. The explicit 5 matters because the literal
  // starts with a zero byte: without it the string would be empty and count as silence.
  for (int i = 0; i < 4; ++i) Serve(std::string("\x00\x01\x81\x80\x00", 5));
  EXPECT_EQ(Lookup(), 0);
  EXPECT_EQ(queries.size(), 4u);
  EXPECT_TRUE(Dns().ExchangeFailed);
}

TEST_F(ExchangeTest, OpenFailureSendsNothing) {
  stack.udpOpenResults.push_back(ErrNoHandles);
  EXPECT_EQ(Lookup(), 0);
  EXPECT_TRUE(queries.empty());
  EXPECT_EQ(Dns().LastDnsError, "Not able to open UDP port to DNS Server?");
  EXPECT_TRUE(Dns().ExchangeFailed);
}

TEST_F(ExchangeTest, SendFailureClosesAndReadsNoAnswers) {
  // The endpoint exists only after the open, so its sends fail from the first one here.
  struct FailingSend : FakeStack {
    // Reports failure with nothing sent and records the handle, so the attempts can be counted.
    ResultCode UdpSend(std::uint16_t h, std::uint8_t, std::uint16_t, const std::uint8_t*, std::uint16_t,
                       std::uint16_t, std::uint16_t, std::uint16_t& sent) override {
      sent = 0;
      sends.push_back(h);
      return ErrBadHandle;
    }
    std::vector<std::uint16_t> sends;
  } failing;
  ResetNetwork(&failing);
  // Set again after the reset, in the same order as in SetUp.
  Net().DriverConfig.NameServer = kServer;
  EXPECT_EQ(Lookup(), 0);
  // A send error ends the exchange at once, whereas silence leads to four queries.
  EXPECT_EQ(failing.sends.size(), 1u);
  EXPECT_EQ(Dns().LastDnsError, "Can't send UDP packet?");
  // The flag stays false here, unlike after a failed open or four unanswered queries.
  EXPECT_FALSE(Dns().ExchangeFailed);
  EXPECT_TRUE(failing.LastUdp().closed);
}

TEST_F(ExchangeTest, EmptyNameMakesNoTraffic) {
  EXPECT_EQ(Lookup(""), 0);
  EXPECT_TRUE(stack.calls.empty());
  EXPECT_EQ(Dns().LastDnsError, "No Address Given");
}

struct HeaderCase {
  const char* name;
  std::uint16_t flags;
  std::string lines;  // the diagnostics
  std::string error;  // LastDnsError afterwards
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeaderCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

// Set flags print in capitals with an underscore, clear ones in small letters. For 0xA80B the top
// bit gives QR_, the next four bits give opcode 5 and the low four give response code 11; neither
// number has a text, so both print as unknown. The lines and error texts are kept apart because
// they can differ, as for NameError, and because No Error leaves LastDnsError empty.
const HeaderCase kHeaders[] = {
    {"NoError", 0x8580, " Flags: 8580\nOpCodes: Normal Query\n No Error\n\nFlags: QR_ AA_ tc  RD_ RA_ \n", ""},
    {"FormatError", 0x8001, " Flags: 8001\nOpCodes: Normal Query\n Format Error \n\nFlags: QR_ aa  tc  rd  ra  \n",
     " Format Error "},
    {"ServerFailed", 0x8202,
     " Flags: 8202\nOpCodes: Normal Query\n DNS Server Failed \n\nFlags: QR_ aa  TC_ rd  ra  \n", " DNS Server Failed "},
    {"NameError", 0x8183,
     " Flags: 8183\nOpCodes: Normal Query\n Name Error, (we know the name doesn't exist?) \n\nFlags: QR_ aa  tc  RD_ RA_ \n",
     " Name Error, name does not exist "},
    {"NotImplemented", 0x8804,
     " Flags: 8804\nOpCodes: Inverse Query\n No-Can-Do request (not Implemented)\n\nFlags: QR_ aa  tc  rd  ra  \n",
     " No-Can-Do request (not Implemented)"},
    {"Refused", 0x9005,
     " Flags: 9005\nOpCodes: Completion Query, multiple reply [Status Query?]\n Name-Server Refusing to do request \n\n"
     "Flags: QR_ aa  tc  rd  ra  \n",
     " Name-Server Refusing to do request "},
    {"UnknownCodes", 0xA80B,
     " Flags: A80B\nUnknown OpCodes: 5\nUnknown RCode = 11\n\nFlags: QR_ aa  tc  rd  ra  \n", "Unknown RCode = 11"},
    {"SingleReply", 0x1800, " Flags: 1800\nOpCodes: Completion Query, single reply\n No Error\n\nFlags: qr  aa  tc  rd  ra  \n",
     ""},
};

class HeaderTest : public ResolverFixture, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTest, DiagnosticsAndErrorText) {
  const HeaderCase& c = GetParam();
  Serve(Reply("h.test", 1, 0, 0, kHostA, c.flags));
  std::string name = "h.test";
  IpAddress address;
  ResolveHost(name, address);
  // The whole output is compared, so the lines of a case must hold exactly what comes between the
  // server line and the record line.
  EXPECT_EQ(console.output, "Trying server 10.0.0.1\n" + c.lines + " - h.test IN  A 10.9.8.7\n");
  EXPECT_EQ(Dns().LastDnsError, c.error);
  EXPECT_EQ(address, IpAddress::Of(10, 9, 8, 7));  // an error code does not stop the reading
}

// The case name becomes the test's suffix, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Flags, HeaderTest, ::testing::ValuesIn(kHeaders),
                         [](const auto& info) { return info.param.name; });

TEST_F(ExchangeTest, QuietLookupPrintsNothing) {
  // Verbose silences the diagnostics but not the lookup, which still returns 1. HeaderTest leaves
  // the flag as SetUp gives it and does see them.
  Net().Verbose = false;
  Serve(Reply("h.test", 1, 0, 0, kHostA));
  EXPECT_EQ(Lookup(), 1);
  EXPECT_EQ(console.output, "");
}

}  // namespace
}  // namespace halyard
