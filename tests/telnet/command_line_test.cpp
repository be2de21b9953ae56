#include "app/telnet/command_line.h"

#include <gtest/gtest.h>

namespace halyard {
namespace {

TEST(PortFromText, Conversions) {
  struct { const char* text; std::uint16_t port; } cases[] = {
      {"23", 23},          {"  23", 23},       {"+23", 23},       {"  -1", 65535},
      {"-65535", 1},       {"65535", 65535},   {"65536", 0},      {"65559", 23},
      {"4295032855", 23},  // far past 32 bits: still modulo 65536
      {"abc", 0},          {"23 ", 0},         {"2 3", 0},        {"", 0},
      {"-", 0},            {"+-1", 0},         {"0x17", 0},       {"- 1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PortFromText(c.text), c.port) << '"' << c.text << '"';
}

}  // namespace
}  // namespace halyard
