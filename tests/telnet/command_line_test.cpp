/*
 * Pins how a port given as text is understood: number forms are converted, and names are looked up
 * in text laid out like a services file. IsPortNumberText draws the line between the two by the
 * form of the text, not by its value.
 */
#include "app/telnet/command_line.h"

#include <gtest/gtest.h>

namespace halyard {
namespace {

TEST(PortFromText, Conversions) {
  // Leading blanks and one sign are accepted, and the value is taken modulo 65536: 65559 gives 23
  // and -65535 gives 1. Malformed text gives 0, as 65536 does, so a result of 0 does not say which
  // it was.
  struct { const char* text; std::uint16_t port; } cases[] = {
      {"23", 23},          {"  23", 23},       {"+23", 23},       {"  -1", 65535},
      {"-65535", 1},       {"65535", 65535},   {"65536", 0},      {"65559", 23},
      {"4295032855", 23},  // far past 32 bits: still modulo 65536
      {"abc", 0},          {"23 ", 0},         {"2 3", 0},        {"", 0},
      {"-", 0},            {"+-1", 0},         {"0x17", 0},       {"- 1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PortFromText(c.text), c.port) << '"' << c.text << '"';
}

// The big line must yield no port at all rather than 70000 wrapped to 4464.
constexpr char kServices[] =
    "# Network services\n"
    "telnet\t\t23/tcp\n"
    "smtp\t\t25/tcp\t\tmail\n"
    "domain\t\t53/udp\n"
    "gopher\t\t70/udp\n"
    "gopher\t\t7070/tcp     # the tcp line after the udp one\n"
    "big\t\t70000/tcp\n"
    "zero\t\t0/tcp\n"
    "odd\t\t12x/tcp\n"
    "# finger 79/tcp\n"
    "finger\t\t79/tcp";  // no LF at the end

TEST(ServicePort, FromServicesText) {
  struct { const char* name; std::optional<std::uint16_t> port; } cases[] = {
      {"telnet", 23},      {"smtp", 25},          {"mail", 25},        // an alias
      {"gopher", 7070},    {"finger", 79},
      {"domain", {}},      // udp only
      {"SMTP", {}},        // letter case counts
      {"25/tcp", {}},      {"big", {}},           {"zero", {}},        {"odd", {}},
      {"tcp", {}},         {"", {}},              {"Network", {}},     // comment words
  };
  for (const auto& c : cases) EXPECT_EQ(FindServicePort(kServices, c.name), c.port) << '"' << c.name << '"';
}

// Number forms keep their conversion; only other text is a name.
TEST(ServicePort, NumberFormsAreNoNames) {
  // "0" and "65536" convert to port 0 yet still count as numbers, so they are not looked up as
  // names.
  for (const char* text : {"23", "  23", "+23", "-1", "0", "65536"}) EXPECT_TRUE(IsPortNumberText(text)) << text;
  for (const char* text : {"abc", "23 ", "2 3", "", "-", "0x17", "smtp"}) EXPECT_FALSE(IsPortNumberText(text)) << text;
}

}  // namespace
}  // namespace halyard
