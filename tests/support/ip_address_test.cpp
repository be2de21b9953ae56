#include "support/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <string>

namespace halyard {
namespace {

using namespace std::string_literals;

// Takes ints so that the tables need no casts. Values are cut to eight bits, so 256 would silently
// become 0; keep arguments within 0 to 255.
constexpr IpAddress Ip(int a, int b, int c, int d) {
  return IpAddress{{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                    static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)}};
}

struct ParseCase {
  const char* name;
  std::string text;
  IpAddress expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// Groups are decimal even with leading zeros: 010 is 10, not octal 8. In NulBytesAround the
// literal is split because "\01" would be read as one octal escape, and the s suffix keeps both
// NULs in the string. In LongTextCut 248 blanks and seven characters fill the 255 that are read,
// so "567" drops off instead of making the last group 4567. With 250 blanks only "1.2.3" is left,
// one dot short.
const ParseCase kParseCases[] = {
    {"Plain", "10.0.0.1", Ip(10, 0, 0, 1)},
    {"AllOnes", "255.255.255.255", Ip(255, 255, 255, 255)},
    {"ByteOrder", "1.2.3.4", Ip(1, 2, 3, 4)},
    {"LeadingZeros", "010.001.000.0255", Ip(10, 1, 0, 255)},
    {"Zero", "0.0.0.0", NullAddress},
    // Too few dots, empty groups.
    {"ThreeGroups", "1.2.3", NullAddress},
    {"HostName", "host.example", NullAddress},
    {"Empty", "", NullAddress},
    {"EmptySecondGroup", "1..2.3", NullAddress},
    {"EmptyFirstGroup", ".1.2.3", NullAddress},
    {"EmptyLastGroup", "1.2.3.", NullAddress},
    {"NoDigitAfterThirdDot", "1.2.3.x", NullAddress},
    // Range and numbers.
    {"FirstGroupTooLarge", "256.1.1.1", NullAddress},
    {"LastGroupNegative", "1.2.3.-1", NullAddress},
    {"MiddleGroupNegativeZero", "1.-0.2.3", Ip(1, 0, 2, 3)},
    {"MiddleGroupPlusSign", "1.+2.3.4", Ip(1, 2, 3, 4)},
    {"HugeGroupNoOverflow", "1.99999999999999999999999999.3.4", NullAddress},
    {"FiveGroups", "1.2.3.4.5", NullAddress},
    {"HexLastGroup", "1.2.3.0x4", NullAddress},
    {"LetterInsideGroup", "1.2a.3.4", NullAddress},
    {"DigitThenLetterInFirstGroup", "a1b.2.3.4", NullAddress},
    // Blanks may stand before a group's digits, nowhere else.
    {"BlanksBeforeGroups", "1. 2.  3. 4", Ip(1, 2, 3, 4)},
    {"BlankAfterGroup", "1 .2.3.4", NullAddress},
    {"TabBeforeGroup", "1.\t2.3.4", NullAddress},
    // Characters before the first digit and after the last are ignored.
    {"LeadingBlank", " 1.2.3.4", Ip(1, 2, 3, 4)},
    {"LeadingLetter", "x1.2.3.4", Ip(1, 2, 3, 4)},
    {"LeadingSignSkipped", "-1.2.3.4", Ip(1, 2, 3, 4)},
    {"TrailingLetter", "1.2.3.4x", Ip(1, 2, 3, 4)},
    {"TrailingDot", "1.2.3.4.", Ip(1, 2, 3, 4)},
    {"SquareBrackets", "[1.2.3.4]", Ip(1, 2, 3, 4)},
    {"TrailingBlanks", "1.2.3.4   ", Ip(1, 2, 3, 4)},
    {"NulBytesAround", "\0" "1.2.3.4\0"s, Ip(1, 2, 3, 4)},
    // Only the first 255 characters are read.
    {"LongTextCut", std::string(248, ' ') + "1.2.3.4" + "567", Ip(1, 2, 3, 4)},
    {"LongTextCutBeforeThirdDot", std::string(250, ' ') + "1.2.3.4", NullAddress},
};

class ParseDottedQuadCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDottedQuadCases, Parses) {
  const ParseCase& c = GetParam();
  // Comparing the formatted texts makes a failure show both addresses in readable form.
  EXPECT_EQ(FormatDottedQuad(ParseDottedQuad(c.text)), FormatDottedQuad(c.expected));
  EXPECT_EQ(IsDottedQuad(c.text), !SameAddress(c.expected, NullAddress));
}

// The case name becomes part of the test name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Address, ParseDottedQuadCases, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Address, FormatDottedQuad) {
  EXPECT_EQ(FormatDottedQuad(NullAddress), "0.0.0.0");
  EXPECT_EQ(FormatDottedQuad(Ip(10, 0, 0, 1)), "10.0.0.1");
  EXPECT_EQ(FormatDottedQuad(Ip(192, 168, 100, 200)), "192.168.100.200");  // longest: 15
  EXPECT_EQ(FormatDottedQuad(Ip(1, 20, 3, 40)), "1.20.3.40");
}

TEST(Address, SameAddressComparesAllFourBytes) {
  EXPECT_TRUE(SameAddress(Ip(1, 2, 3, 4), Ip(1, 2, 3, 4)));
  for (int i = 0; i < 4; ++i) {
    IpAddress other = Ip(1, 2, 3, 4);
    // One flipped bit in a single byte must be enough, so a comparison that skipped byte i fails
    // for that i.
    other.Bytes[i] ^= 0x80;
    EXPECT_FALSE(SameAddress(Ip(1, 2, 3, 4), other)) << i;
  }
}

// The memory image is what sockets take: no byte swap between the text and s_addr.
TEST(Address, ImageIsNetworkOrder) {
  in_addr system{};
  ASSERT_EQ(inet_pton(AF_INET, "192.0.2.33", &system), 1);
  const IpAddress ours = ParseDottedQuad("192.0.2.33");
  EXPECT_EQ(AddressImage(ours), system.s_addr);
  EXPECT_EQ(AddressFromImage(system.s_addr), ours);
  EXPECT_EQ(AddressImage(ours), htonl(0xC0000221u));
}

}  // namespace
}  // namespace halyard
