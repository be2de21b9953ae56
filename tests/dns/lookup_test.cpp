// ResolveHost on the FakeStack: the line of every record type, what records do to the lookup,
// referrals across servers, and replies cut short.
#include "dns/lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/dns/dns_wire.h"

namespace halyard {
namespace {

using namespace dnswire;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests script raw reply packets, run lookups against them and compare what comes back, what is
// stored and what is printed, so even a changed blank in a line can fail. Serve queues replies
// that are used up in order, while queries and asked record what was sent and to which server. In
// these tests a lookup that takes a reply as its answer returns the header's answer count, and one
// that stops or runs out of servers returns 0. This constant is the printed header for flags 8180:
// set bits (QR, RD, RA) are in capitals, clear ones in small letters.
const std::string kHeaderLines = " Flags: 8180\nOpCodes: Normal Query\n No Error\n\nFlags: QR_ aa  tc  RD_ RA_ \n";
const std::string kHostA = Rr(Name("h.test"), 1, A(10, 9, 8, 7));
constexpr IpAddress kServer2 = IpAddress::Of(10, 0, 0, 2);

class LookupTest : public ResolverFixture {
 protected:
  // The address is cleared first, so a value left by an earlier call cannot satisfy a later check.
  // The name is kept in a member because ResolveHost takes it by reference and may replace it, as
  // a reverse lookup does with the PTR target.
  std::uint16_t Lookup(std::string name = "h.test") {
    address = NullAddress;
    looked = name;
    return ResolveHost(looked, address);
  }
  IpAddress address;
  std::string looked;  // the name after the lookup
};

struct RecordCase {
  const char* name;
  std::string record;  // the one answer record
  std::string lines;   // its lines
  // When false, the lines must be the entire console output, without the server and header lines.
  bool verbose = true;
  std::uint16_t result = 1;
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// Lengths are worked out from the data: Wks has 4 address bytes, 1 protocol byte and 3 further
// bytes, hence Len=8. Ptr(12) points at the question name, which starts right after the 12-byte
// header. The 20 filler bytes in Soa stand for its five 32-bit numbers, which are not printed. The
// last two cases run quietly and still expect a line, with the type in hexadecimal: 15 is 0x000F
// and 28 is 0x001C.
const RecordCase kRecords[] = {
    {"A", kHostA, " - h.test IN  A 10.9.8.7\n"},
    {"AOwnerCompressed", Rr(Ptr(12), 1, A(10, 9, 8, 7)), " - h.test IN  A 10.9.8.7\n"},
    {"Ns", Rr(Name("h.test"), 2, Name("ns1.test")), " - NS  *1*   ns1.test\n"},
    {"Cname", Rr(Name("h.test"), 5, Name("c.test")), " - CNAME  c.test\n"},
    {"Soa", Rr(Name("h.test"), 6, Name("ns.test") + Name("admin.test") + std::string(20, '\x01')),
     "SOA: \n     -MNAME=\"ns.test\"\n     -RNAME=\"admin.test\"\n"},
    {"Null", Rr(Name("h.test"), 10, "abc"), " - NULL\n"},
    {"Wks", Rr(Name("h.test"), 11, A(10, 1, 2, 3) + std::string("\x06\x00\x00\x01", 4)),
     "WKS: Len=8    Address=10.1.2.3    Protocol=6\n"},
    {"Ptr", Rr(Name("h.test"), 12, Name("p.test")), " - PTR    p.test\n"},
    {"Hinfo", Rr(Name("h.test"), 13, Chars("PDP-11") + Chars("UNIX")), "HINFO = CPU :\"PDP-11\"     OS  :\"UNIX\"\n"},
    {"TxtOneString", Rr(Name("h.test"), 16, Chars("hello")), "*TEXT START*\n\"hello\"\n*TEXT END*\n"},
    {"TxtTwoStrings", Rr(Name("h.test"), 16, Chars("a") + Chars("bc")), "*TEXT START*\n\"a\"\n\"bc\"\n*TEXT END*\n"},
    {"MxStopsEvenWhenQuiet", Rr(Name("h.test"), 15, W(10) + Name("mx.test")), "Unimplemented: 0x000F\n", false, 0},
    {"AaaaStopsEvenWhenQuiet", Rr(Name("h.test"), 28, std::string(16, '\x01')), "Unimplemented: 0x001C\n", false, 0},
};

// LookupTest already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class RecordLineTest : public LookupTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordLineTest, Prints) {
  const RecordCase& c = GetParam();
  Net().Verbose = c.verbose;
  Serve(Reply("h.test", 1, 0, 0, c.record));
  EXPECT_EQ(Lookup(), c.result);
  EXPECT_EQ(console.output, c.verbose ? "Trying server 10.0.0.1\n" + kHeaderLines + c.lines : c.lines);
}

INSTANTIATE_TEST_SUITE_P(Types, RecordLineTest, ::testing::ValuesIn(kRecords),
                         [](const auto& info) { return info.param.name; });

// The class 3 record must be stepped over by its length for the A record behind it to be found. It
// still counts: the result is 2, although one record was used.
TEST_F(LookupTest, RecordOfClassThreeIsPassedOver) {
  Serve(Reply("h.test", 2, 0, 0, Rr(Name("h.test"), 16, Chars("chaos!"), 3) + kHostA));
  EXPECT_EQ(Lookup(), 2);
  EXPECT_EQ(address, IpAddress::Of(10, 9, 8, 7));
  EXPECT_EQ(console.output, "Trying server 10.0.0.1\n" + kHeaderLines + " - h.test IN  A 10.9.8.7\n");
}

// The CNAME target becomes an accepted owner name, so the second record supplies the address
// without another query. No record names the server here, so its dotted address serves as its
// name.
TEST_F(LookupTest, CnameAndItsTargetsAddressInOneReply) {
  Serve(Reply("h.test", 2, 0, 0, Rr(Name("h.test"), 5, Name("c.test")) + Rr(Name("c.test"), 1, A(10, 3, 3, 3))));
  EXPECT_EQ(Lookup(), 2);
  EXPECT_EQ(address, IpAddress::Of(10, 3, 3, 3));
  EXPECT_EQ(queries.size(), 1u);
  EXPECT_EQ(Dns().AnswerServerAddress, kServer);
  EXPECT_EQ(Dns().AnswerServerName, "10.0.0.1");
}

// The result is 1 although no address was stored, so a caller cannot take a nonzero result as
// proof of an address.
TEST_F(LookupTest, OwnerDifferingInLetterCaseIsNotAccepted) {
  Serve(Reply("h.test", 1, 0, 0, Rr(Name("H.test"), 1, A(10, 9, 8, 7))));
  EXPECT_EQ(Lookup(), 1);
  EXPECT_EQ(address, NullAddress);
}

// An empty CNAME or PTR target means there is none; it must not make a root-owned A record the
// host's address.
TEST_F(LookupTest, RootOwnedAddressIsNotAccepted) {
  // Name("") is the root, which reads back as an empty string and would equal an unset target in a
  // plain comparison.
  Serve(Reply("h.test", 1, 0, 0, Rr(Name(""), 1, A(6, 6, 6, 6))));
  Lookup();
  EXPECT_EQ(address, NullAddress);
}

TEST_F(LookupTest, AnswerServerIsNamedFromItsAddressRecord) {
  Serve(Reply("h.test", 1, 1, 1, kHostA + Rr(Name("test"), 2, Name("ns0.test")) + Rr(Name("ns0.test"), 1, A(10, 0, 0, 1))));
  EXPECT_EQ(Lookup(), 1);
  EXPECT_EQ(Dns().AnswerServerName, "ns0.test");
}

// The last argument, 12, makes the question's type PTR. No A record arrives: the address stored is
// the one that was typed in.
TEST_F(LookupTest, ReverseLookupTakesThePtrTargetAsTheName) {
  Serve(Reply("7.8.9.10.IN-ADDR.ARPA", 1, 0, 0, Rr(Ptr(12), 12, Name("host.test")), 0x8180, 12));
  EXPECT_EQ(Lookup("10.9.8.7"), 1);
  EXPECT_EQ(looked, "host.test");
  EXPECT_EQ(address, IpAddress::Of(10, 9, 8, 7));
}

// The address stays null even though the input was itself an address, because it is stored only
// once a PTR record for the right owner is accepted.
TEST_F(LookupTest, PtrForAnotherOwnerChangesNothing) {
  Serve(Reply("7.8.9.10.IN-ADDR.ARPA", 1, 0, 0, Rr(Name("1.1.1.1.IN-ADDR.ARPA"), 12, Name("x.test")), 0x8180, 12));
  Lookup("10.9.8.7");
  EXPECT_EQ(looked, "10.9.8.7");
  EXPECT_EQ(address, NullAddress);
}

// Builds a reply with no answers, one NS record and that server's A record as glue. Flags 0x8000
// set only the response bit, so the reply claims neither authority nor recursion.
std::string Referral(std::string_view name, std::string_view ns, IpAddress glue) {
  return Reply(name, 0, 1, 1,
               Rr(Name("sub.test"), 2, Name(ns)) +
                   Rr(Name(ns), 1, A(glue.Bytes[0], glue.Bytes[1], glue.Bytes[2], glue.Bytes[3])),
               0x8000);
}

// The first reply has no answers, which sends the lookup on to the glue address; the second, with
// flags 0x8400, is authoritative and ends it. The expected text runs the server's name and address
// together, just as they are printed.
TEST_F(LookupTest, ReferralWithGlueIsFollowed) {
  Serve(Referral("h.test", "ns.sub.test", kServer2));
  Serve(Reply("h.test", 1, 0, 0, kHostA, 0x8400));
  EXPECT_EQ(Lookup(), 1);
  EXPECT_EQ(address, IpAddress::Of(10, 9, 8, 7));
  EXPECT_EQ(asked, (std::vector<IpAddress>{kServer, kServer2}));
  EXPECT_THAT(console.output, HasSubstr(" - NS  *1*   ns.sub.test\n - ns.sub.test IN  A 10.0.0.2\n"
                                        "Trying another server:\nns.sub.test10.0.0.2\nTrying server 10.0.0.2\n"));
  EXPECT_EQ(Dns().AnswerServerName, "ns.sub.test");
  EXPECT_EQ(Dns().AnswerServerAddress, kServer2);
}

// Only the first listed name server is considered: b.sub.test has an address but is not asked. The
// 2 in the message counts the NS records, not the queries, of which there was one.
TEST_F(LookupTest, FirstNameServerWithoutAddressIsADeadEnd) {
  Serve(Reply("h.test", 0, 2, 1,
              Rr(Name("sub.test"), 2, Name("a.sub.test")) + Rr(Name("sub.test"), 2, Name("b.sub.test")) +
                  Rr(Name("b.sub.test"), 1, A(10, 0, 0, 2)),
              0x8000));
  EXPECT_EQ(Lookup(), 0);
  EXPECT_EQ(queries.size(), 1u);
  EXPECT_EQ(Dns().LookupMessage, "Dead-End  after 2 servers");
  EXPECT_TRUE(Dns().ExchangeFailed);
}

// The second server names itself as the next one. It is announced but not queried again, so asked
// holds two entries and the lookup ends for lack of servers.
TEST_F(LookupTest, ReferralBackToTheServerJustAskedIsSkipped) {
  Serve(Referral("h.test", "ns.sub.test", kServer2));
  Serve(Referral("h.test", "ns.sub.test", kServer2));
  EXPECT_EQ(Lookup(), 0);
  EXPECT_EQ(asked, (std::vector<IpAddress>{kServer, kServer2}));
  EXPECT_THAT(console.output, HasSubstr("Trying server 10.0.0.2\nOut of servers to try\n"));
  EXPECT_EQ(Dns().LookupMessage, "Out of DNS' to try");
  EXPECT_EQ(address, NullAddress);
}

// The usable A glue comes before the AAAA record, yet no second query goes out: the unsupported
// type ends the whole lookup, not just the reading of that record.
TEST_F(LookupTest, AaaaGlueInAReferralStopsTheLookup) {
  Net().Verbose = false;
  Serve(Reply("h.test", 0, 1, 2,
              Rr(Name("sub.test"), 2, Name("ns.sub.test")) + Rr(Name("ns.sub.test"), 1, A(10, 0, 0, 2)) +
                  Rr(Name("ns.sub.test"), 28, std::string(16, '\x02')),
              0x8000));
  EXPECT_EQ(Lookup(), 0);
  EXPECT_EQ(queries.size(), 1u);
  EXPECT_EQ(console.output, "Unimplemented: 0x001C\n");
}

// The table holds nine servers. The tenth NS record is still printed, but without a *number*, and
// the count stays at 9.
TEST_F(LookupTest, NsRecordBeyondTheTableGetsNoNumber) {
  std::string records;
  for (int i = 1; i <= 10; ++i) records += Rr(Name("sub.test"), 2, Name("ns" + std::to_string(i) + ".test"));
  Serve(Reply("h.test", 0, 10, 0, records, 0x8000));
  Lookup();
  EXPECT_THAT(console.output, HasSubstr(" - NS  *9*   ns9.test\n - NS     ns10.test\n"));
  EXPECT_EQ(Dns().ServerCount, 9);
}

TEST_F(LookupTest, EndlessReferralsStopAfterTenServers) {
  for (int i = 1; i <= 12; ++i) {
    Serve(Referral("h.test", "ns" + std::to_string(i) + ".sub.test", IpAddress::Of(10, 0, 1, static_cast<std::uint8_t>(i))));
  }
  EXPECT_EQ(Lookup(), 0);
  EXPECT_EQ(queries.size(), 10u);
  EXPECT_EQ(asked.back(), IpAddress::Of(10, 0, 1, 9));
}

// Every cut of a one-answer reply: the cut record is never shown or used, nothing is read from
// beyond the received bytes, and a cut inside the header is no reply at all.
TEST_F(LookupTest, ReplyCutAtEveryField) {
  // The reply is 46 bytes: 12 of header, 12 of question and 22 of answer. The loop therefore tries
  // lengths 0 to 45, and the whole reply is served separately at the end.
  const std::string full = Reply("h.test", 1, 0, 0, kHostA);
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    console.output.clear();
    queries.clear();
    script.clear();
    // A server that gives no usable reply is asked four times, so four copies are queued to cover
    // every try.
    for (int i = 0; i < 4; ++i) Serve(full.substr(0, cut));
    Lookup();
    EXPECT_EQ(address, NullAddress);
    EXPECT_THAT(console.output, Not(HasSubstr(" IN  A ")));
    // Below 12 bytes the reply is ignored and all four tries are made. From 12 bytes on, the first
    // reply ends the exchange, even if its records are cut.
    EXPECT_EQ(queries.size(), cut < 12 ? 4u : 1u);
  }
  // Drops the unused copies of the last cut reply, which would otherwise be served before the full
  // one. The full reply then shows that the null addresses above came from the cuts.
  script.clear();
  Serve(full);
  Lookup();
  EXPECT_EQ(address, IpAddress::Of(10, 9, 8, 7));
}

TEST_F(LookupTest, PointerLoopInARecordEndsTheReading) {
  // The answer's owner is a pointer to itself at offset 24; the second record is never reached.
  Serve(Reply("h.test", 2, 0, 0, Ptr(24) + W(1) + W(1) + std::string(4, '\0') + W(4) + A(6, 6, 6, 6) + kHostA));
  // The header's count of 2 is returned although neither record could be used.
  EXPECT_EQ(Lookup(), 2);
  EXPECT_EQ(address, NullAddress);
  EXPECT_THAT(console.output, Not(HasSubstr(" IN  A ")));
}

}  // namespace
}  // namespace halyard
