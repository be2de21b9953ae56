#include "support/text.h"

#include <gtest/gtest.h>

#include "support/clock.h"
#include "support/exit_chain.h"
#include "tests/testkit/clock_scope.h"

namespace halyard {
namespace {

TEST(Text, HexAndCase) {
  EXPECT_EQ(HexByte(0), "00");
  EXPECT_EQ(HexByte(255), "FF");
  EXPECT_EQ(HexByte(0x0A), "0A");
  EXPECT_EQ(HexWord(4660), "1234");
  EXPECT_EQ(HexWord(0xBEEF), "BEEF");
  EXPECT_EQ(UpcaseString(""), "");
  EXPECT_EQ(UpcaseString("Abc-z9"), "ABC-Z9");
  EXPECT_EQ(UpcaseString("\xe4{`"), "\xe4{`");  // bytes above 127 and neighbours of a-z stay
}

// The one rule for port numbers in settings and environment overrides.
TEST(Text, ParsePortNumber) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"79", 79},           {"1", 1},   {"65535", 65535}, {"007979", 7979},
      {"", std::nullopt},   {"0", std::nullopt},   {"65536", std::nullopt},
      {"99999999999999999999", std::nullopt},  // no wrap-around on long digit runs
      {" 79", std::nullopt}, {"79 ", std::nullopt}, {"+79", std::nullopt}, {"-1", std::nullopt},
      {"79x", std::nullopt}, {"0x4F", std::nullopt},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(ParsePortNumber(text), port) << '"' << text << '"';
}

struct PosCase { const char* pattern; const char* text; int start; int expected; };

TEST(Text, PosFrom) {
  const PosCase cases[] = {
      {".", "10.0.0.1", 1, 3}, {".", "10.0.0.1", 4, 5}, {".", "10.0.0.1", 6, 7},
      {".", "10.0.0.1", 8, 0}, {".", "10.0.0.1", 0, 3},  // start 0 counts as 1
      {"", "abc", 1, 0},       {"abc", "ab", 1, 0},
      {"cd", "abcd", 4, 0},    // would fit from position 3, not from 4
      {"cd", "abcdcd", 4, 5},  {"aab", "aaab", 1, 2}, {"A", "a", 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PosFrom(c.pattern, c.text, static_cast<std::uint8_t>(c.start)), c.expected)
        << c.pattern << " in " << c.text << " from " << c.start;
  }
  // Only the first 255 characters are searched: a match at 301 must not wrap to 45.
  EXPECT_EQ(PosFrom(".", std::string(300, 'x') + ".", 1), 0);
  EXPECT_EQ(PosFrom(".", std::string(254, 'x') + ".", 200), 255);
}

TEST(Text, LocksAndDelay) {
  EXPECT_FALSE(ScrollLockOn());
  EXPECT_FALSE(NumLockOn());
  ManualClock clock;
  const ClockScope useClock(clock);
  DelayMs(500);
  EXPECT_EQ(clock.sleptMs, 500u);
}

TEST(ExitChain, RunsNewestFirstOnce) {
  ClearExitSteps();
  std::string order;
  PushExitStep([&] { order += "a"; });
  PushExitStep([&] { order += "b"; RunExitSteps(); });  // re-entry must not repeat steps
  RunExitSteps();
  RunExitSteps();
  EXPECT_EQ(order, "ba");
}

}  // namespace
}  // namespace halyard
