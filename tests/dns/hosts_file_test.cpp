// The hosts file: which line answers a name, and the host argument looked up there before DNS.
#include "dns/hosts_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dns/lookup.h"
#include "tests/dns/dns_wire.h"
#include "tests/testkit/temp_dir.h"

namespace halyard {
namespace {

using namespace dnswire;

// Checks the hosts lookup at two levels: FindInHostsText on one text full of near misses, and
// ResolveHostText with a temporary hosts file in front of the scripted name server. The fixture
// points HALYARD_HOSTS at its own file before each test. The recorded queries then show whether a
// name was settled by the file or went on to DNS.
constexpr char kHosts[] =
    "# comment line\n"
    "127.0.0.1\tlocalhost\n"
    "::1     localhost ip6-localhost\n"
    "10.1.2.3  Alpha.Test alpha   # trailing comment\r\n"
    "10.1.2.4  alpha.test\n"
    "10.9.9.9x bad.test\n"
    "300.1.1.1 big.test\n"
    "10.1.1 short.test\n"
    "fe80::1%eth0 link.test\n"
    "  10.7.7.7   indented.test   \n"
    "#10.8.8.8 commented.test\n"
    "10.6.6.6";  // a last line without LF, and without a name

TEST(HostsText, FindsTheFirstIpv4Line) {
  struct {
    const char* name;
    IpAddress address;
  } cases[] = {
      {"localhost", IpAddress::Of(127, 0, 0, 1)},       // the IPv6 line after it is no IPv4 entry
      {"alpha.test", IpAddress::Of(10, 1, 2, 3)},       // first line wins, letter case ignored
      {"ALPHA", IpAddress::Of(10, 1, 2, 3)},            // an alias
      {"indented.test", IpAddress::Of(10, 7, 7, 7)},
      {"ip6-localhost", NullAddress},
      {"bad.test", NullAddress},
      {"big.test", NullAddress},
      {"short.test", NullAddress},
      {"link.test", NullAddress},
      {"commented.test", NullAddress},
      {"trailing", NullAddress},                        // words of a comment are no names
      {"10.6.6.6", NullAddress},
      {"", NullAddress},
  };
  // The name is added to the message because the loop goes on after a failure.
  for (const auto& c : cases) EXPECT_EQ(FindInHostsText(kHosts, c.name), c.address) << c.name;
}

class HostsLookupTest : public ResolverFixture {
 protected:
  void SetUp() override {
    ResolverFixture::SetUp();
    setenv("HALYARD_HOSTS", dir.Write("hosts", "10.1.2.3 listed.test\n").c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a value left set would reach later tests.
    unsetenv("HALYARD_HOSTS");
    ResolverFixture::TearDown();
  }
  TempDir dir;
};

TEST_F(HostsLookupTest, ListedNameNeverReachesDns) {
  // No reply is scripted, so the address can only come from the file. The match ignores letter
  // case, while the printed line keeps the caller's spelling.
  EXPECT_EQ(ResolveHostText("LISTED.test", "DNS lookup failure"), IpAddress::Of(10, 1, 2, 3));
  EXPECT_TRUE(queries.empty());
  EXPECT_EQ(console.output, "Resolving LISTED.test\nFound in " + HostsFilePath() + ": 10.1.2.3\n");
}

TEST_F(HostsLookupTest, OtherNamesGoToDnsWhichSaysSo) {
  Serve(Reply("h.test", 1, 0, 0, Rr(Name("h.test"), 1, A(10, 9, 8, 7))));
  EXPECT_EQ(ResolveHostText("h.test", "DNS lookup failure"), IpAddress::Of(10, 9, 8, 7));
  EXPECT_EQ(queries.size(), 1u);
  // The exact match also shows that the exchange's own diagnostics, such as the "Trying server"
  // line, stay out of this path.
  EXPECT_EQ(console.output, "Resolving h.test\nAnswered by name server 10.0.0.1: 10.9.8.7\n");
}

TEST_F(HostsLookupTest, MissingHostsFileLeavesDns) {
  // The final 1 lets this replace the path that SetUp has already set.
  setenv("HALYARD_HOSTS", (dir.path() / "none").c_str(), 1);
  // Covers the first query; after it the script is empty, so retries go unanswered too.
  Silent();
  EXPECT_EQ(ResolveHostText("listed.test", "DNS lookup failure"), NullAddress);
  EXPECT_FALSE(queries.empty());
  EXPECT_EQ(console.output, "Resolving listed.test\nDNS lookup failure\n\n"
                            "Invalid Address was specified: \"listed.test\"\n");
}

}  // namespace
}  // namespace halyard
