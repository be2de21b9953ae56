// The bounded name reader: compression, the root, and every way a name can leave the received
// bytes or loop. Bytes past Count are filled with 'Z', so a read beyond them shows in the name.
#include "dns/reply_reader.h"

#include <gtest/gtest.h>

#include "tests/dns/dns_wire.h"

namespace halyard {
namespace {

using dnswire::Ptr;

struct NameCase {
  const char* name;
  std::string packet;
  std::uint16_t start;  // counted from 1
  std::string expected;
  std::uint16_t end;
  bool damaged;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }


std::string ChainOfPointers(int pointers) {
  std::string p(1, '\0');  // offset 0: the root
  for (int i = 0; i < pointers; ++i) p += Ptr(static_cast<std::uint16_t>(i == 0 ? 0 : 1 + 2 * (i - 1)));
  return p;
}

std::string ManyLabelsText(int labels) {
  std::string t = "a";
  for (int i = 1; i < labels; ++i) t += ".a";
  return t;
}

std::string ManyLabels(int labels) {
  std::string p;
  for (int i = 0; i < labels; ++i) p += "\x01" "a";
  return p + std::string(1, '\0');
}

const NameCase kNames[] = {
    {"Plain", std::string("\x03" "www" "\x07" "example" "\x03" "com" "\x00", 17), 1, "www.example.com", 18, false},
    // offset 0 "com"; 5 "example" + pointer to 0; 15 pointer to 5; 17 "www" + pointer to 5.
    {"PointerToNameEndingInPointer",
     std::string("\x03" "com" "\x00" "\x07" "example", 13) + Ptr(0) + Ptr(5) + "\x03" "www" + Ptr(5), 16,
     "example.com", 18, false},
    {"LabelsThenPointer",
     std::string("\x03" "com" "\x00" "\x07" "example", 13) + Ptr(0) + Ptr(5) + "\x03" "www" + Ptr(5), 18,
     "www.example.com", 24, false},
    {"RootTakesOneByte", std::string("\x00" "\x01" "x", 3), 1, "", 2, false},
    {"NameEndingAtLastByteIsKept", std::string("\x01" "a" "\x01" "b", 4), 1, "a.b", 6, false},
    {"LongNameCutTo255", ManyLabels(150), 1, ManyLabelsText(150).substr(0, 255), 302, false},
    {"PointerToItself", Ptr(0), 1, "", 3, true},
    {"PointerBackIntoOwnLabels", std::string("\x01" "a", 2) + Ptr(0), 1, "a", 5, true},
    {"TwoPointersAtEachOther", Ptr(2) + Ptr(0), 3, "", 5, true},
    {"ForwardPointer", Ptr(4) + std::string("\x00\x00" "\x01" "a" "\x00", 5), 1, "", 3, true},
    {"PointerPastTheData", std::string("\x01" "a" "\x00", 3) + Ptr(200), 4, "", 6, true},
    {"LabelPastTheData", std::string("\x05" "ab", 3), 1, "", 1, true},
    {"PointerCutInHalf", std::string("\xC0", 1), 1, "", 1, true},
    {"StartPastTheData", std::string("\x00", 1), 2, "", 2, true},
    // Pointer i sits at position 2i and leads to pointer i-1: starting at the last one jumps n times.
    {"TooManyJumps", ChainOfPointers(MaxPointerJumps + 1), 2 * (MaxPointerJumps + 1), "", 0, true},
    {"JumpCapReached", ChainOfPointers(MaxPointerJumps), 2 * MaxPointerJumps, "", 2 * MaxPointerJumps + 2, false},
};

class NameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTest, Reads) {
  const NameCase& c = GetParam();
  PacketBuffer packet;
  packet.Bytes.fill('Z');
  std::copy(c.packet.begin(), c.packet.end(), packet.Bytes.begin());
  packet.Count = static_cast<std::uint16_t>(c.packet.size());
  std::uint16_t pos = c.start;
  bool damaged = false;
  const std::string name = ReadDomainName(packet, pos, damaged);
  EXPECT_EQ(name, c.expected);
  EXPECT_EQ(damaged, c.damaged);
  if (!c.damaged) {
    EXPECT_EQ(pos, c.end);
  }
  EXPECT_EQ(name.find('Z'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Names, NameTest, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace halyard
