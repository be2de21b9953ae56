#include "app/telnet/trace_dump.h"

#include <gtest/gtest.h>

namespace halyard {
namespace {

std::string Dump(const std::string& bytes) {
  return TraceDumpText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(TraceDump, Layout) {
  struct { const char* name; std::string in; std::string out; } cases[] = {
      {"OneByte", "A", "  \n0000: 41  A\n"},
      {"Sixteen", "0123456789ABCDEF",
       "  \n0000: 30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  0123456789ABCDEF\n"},
      {"Seventeen", "0123456789ABCDEFG",
       "  \n0000: 30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46   0123456789ABCDEF\n"
       "0010: 47  G\n"},
      {"HiddenControls", std::string("\0\n\v\f\r\t\b\x1b", 8),
       "  \n0000: 00 0A 0B 0C 0D 09 08 1B  \xff\xff\xff\xff\xff\t\b\x1b\n"},
      {"NineBytes", "abcdefghi", "  \n0000: 61 62 63 64 65 66 67 68  69  abcdefghi\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(c.in), c.out) << c.name;
}

TEST(TraceDump, OffsetsRestartPerBlockAndGrow) {
  std::string block(40, 'x');
  std::string text = Dump(block);
  EXPECT_NE(text.find("\n0020: "), std::string::npos);
  EXPECT_EQ(text.rfind("0000: "), 3u);  // only the first line of this block starts at 0000
}

}  // namespace
}  // namespace halyard
