// Query construction: the bytes sent, identifiers across lookups, the reverse name, refusals.
#include "dns/query.h"

#include <gtest/gtest.h>

#include "dns/lookup.h"
#include "dns/resolver.h"
#include "tests/dns/dns_wire.h"

namespace halyard {
namespace {

using dnswire::ResolverFixture;

// The tests compare query packets byte by byte, either as the fixture recorded them when sent or
// as the builders left them in the resolver's buffer. ResolveHost advances the query number before
// building, whereas the builders use it as it stands. They return true for a refusal and false for
// success, which is why success is checked with ASSERT_FALSE.
class QueryTest : public ResolverFixture {};

TEST_F(QueryTest, ExampleComIsTwentyNineBytesWithIdentifierOne) {
  std::string name = "example.com";
  IpAddress address;
  Silent();
  ResolveHost(name, address);
  ASSERT_FALSE(queries.empty());
  // The 29 bytes are 12 of header, 13 of name (1+7+1+3+1) and 4 of type and class. The length is
  // passed because the text contains zero bytes. The literals are split because a hexadecimal
  // escape would otherwise swallow following letters such as the e of example.
  const std::string expected("\x00\x01\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"  // id 1, RD, 1 question
                             "\x07" "example" "\x03" "com" "\x00"                 // the name
                             "\x00\x01\x00\x01",                                  // type A, class IN
                             29);
  EXPECT_EQ(queries[0], expected);
}

TEST_F(QueryTest, EachLookupTakesTheNextIdentifierAndItsRetriesKeepIt) {
  std::string name = "a.test";
  IpAddress address;
  ResolveHost(name, address);  // never answered: four queries
  ResolveHost(name, address);
  // Two lookups with four tries each. This must be an ASSERT, as the loops below index up to 7.
  ASSERT_EQ(queries.size(), 8u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(queries[i].substr(0, 2), std::string("\x00\x01", 2)) << i;
  for (int i = 4; i < 8; ++i) EXPECT_EQ(queries[i].substr(0, 2), std::string("\x00\x02", 2)) << i;
}

// The number is 16 bits wide, so 65535 plus one gives 0, and 0 is sent as an ordinary identifier.
TEST_F(QueryTest, QueryNumberWrapsToZero) {
  Dns().QueryNumber = 65535;
  std::string name = "a.test";
  IpAddress address;
  ResolveHost(name, address);
  EXPECT_EQ(Dns().QueryNumber, 0);
  EXPECT_EQ(queries.at(0).substr(0, 2), std::string("\x00\x00", 2));
}

struct EncodeCase {
  const char* name;
  std::string_view input;
  std::string wire;
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

const EncodeCase kEncodeCases[] = {
    {"Plain", "a.b", std::string("\x01" "a" "\x01" "b" "\x00", 5)},
    {"TrailingDotAddsNoLabel", "a.b.", std::string("\x01" "a" "\x01" "b" "\x00", 5)},
    {"DoubleDotWritesEmptyLabel", "a..b", std::string("\x01" "a" "\x00" "\x01" "b" "\x00", 6)},
    {"CaseKept", "WwW", std::string("\x03" "WwW" "\x00", 5)},
    {"EmptyIsRoot", "", std::string("\x00", 1)},
};
class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};
TEST_P(EncodeTest, WireForm) { EXPECT_EQ(EncodeDomainName(GetParam().input), GetParam().wire); }
INSTANTIATE_TEST_SUITE_P(Names, EncodeTest, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(QueryTest, ReverseQueryAsksPtrOfTheReversedName) {
  // The builder is called directly, so the packet carries 7 itself rather than the next number.
  Dns().QueryNumber = 7;
  ASSERT_FALSE(BuildReverseQuery(IpAddress::Of(192, 168, 1, 20)));
  EXPECT_EQ(Dns().QueryName, "20.1.168.192.IN-ADDR.ARPA");
  const PacketBuffer& b = Dns().ResolverRecord.Buffer;
  // Only the first Count bytes belong to the query; the rest of the buffer is not compared.
  const std::string sent(reinterpret_cast<const char*>(b.Bytes.data()), b.Count);
  EXPECT_EQ(sent, dnswire::Header(7, 0x0100, 1, 0, 0, 0) + dnswire::Name("20.1.168.192.IN-ADDR.ARPA") +
                      dnswire::W(12) + dnswire::W(1));
}

// The input's form selects the query: a dotted address is asked as a PTR question with its four
// numbers reversed. Skipping 12 bytes leaves the header out of the comparison.
TEST_F(QueryTest, DottedQuadIsLookedUpInReverse) {
  std::string name = "10.1.2.3";
  IpAddress address;
  Silent();
  ResolveHost(name, address);
  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(queries[0].substr(12), dnswire::Name("3.2.1.10.IN-ADDR.ARPA") + dnswire::W(12) + dnswire::W(1));
}

// Wire form = characters + 2: 98 characters fit the 100 bytes, 99 would lose the final zero.
TEST_F(QueryTest, RefusesWhatCannotBeSentWhole) {
  const std::string fits = std::string(49, 'a') + "." + std::string(48, 'b');  // 98 characters
  const std::string tooLong = fits + "c";
  // Zeroed so that the check after the three refusals shows that none of them put a packet in the
  // buffer.
  Dns().ResolverRecord.Buffer.Count = 0;
  EXPECT_TRUE(BuildForwardQuery(""));
  EXPECT_TRUE(BuildReverseQuery(NullAddress));
  EXPECT_TRUE(BuildForwardQuery(tooLong));
  EXPECT_EQ(Dns().ResolverRecord.Buffer.Count, 0);
  ASSERT_FALSE(BuildForwardQuery(fits));
  // 98 characters plus the first length byte and the final zero make 100; with the 12-byte header
  // and 4 bytes of type and class the packet is 116.
  EXPECT_EQ(Dns().EncodedName.size(), 100u);
  EXPECT_EQ(Dns().ResolverRecord.Buffer.Count, 116);
}

// The refusal comes after the UDP socket was opened, so this path must close it too. The caller
// sees 0 and finds the reason in LastDnsError.
TEST_F(QueryTest, OverlongNameEndsTheExchangeWithoutSending) {
  std::string name(99, 'x');
  IpAddress address;
  EXPECT_EQ(ResolveHost(name, address), 0);
  EXPECT_TRUE(queries.empty());
  EXPECT_EQ(Dns().LastDnsError, "Unable to build DNS Query packet");
  EXPECT_TRUE(stack.LastUdp().closed);
}

}  // namespace
}  // namespace halyard
