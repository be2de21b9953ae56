// ResolveHost over real sockets against real name servers on loopback: NSD as S1 and S2 and a
// fixed-answer server for record types no authoritative server puts into an answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "dns/lookup.h"
#include "dns/resolver.h"
#include "net/network.h"
#include "platform/posix_stack.h"
#include "support/console_out.h"
#include "support/ip_address.h"
#include "tests/dns/loopback_dns.h"

namespace halyard {
namespace {

using ::testing::HasSubstr;

// Each case runs one lookup through the operating system's sockets and compares the result, the
// address, the final name, the messages and the console text with a table row. The servers are
// started once for the suite, while the stack, the network state and the resolver are set up anew
// for each case. The case's server reaches the resolver only through an environment variable, so
// that is set before the stack is built. Teardown detaches the shared state before the objects it
// points to are destroyed.
struct RealCase {
  const char* name;
  // An address without a port, since the port is picked when the servers start and is appended in
  // SetUp.
  const char* server;  // the configured name server
  const char* lookup;
  // Also selects the comparison: a verbose case looks for its output inside the transcript, a
  // quiet one must match it whole.
  bool verbose;
  std::uint16_t result;
  const char* address;
  const char* finalName;       // the name after the lookup
  const char* lookupMessage;
  const char* lastDnsError;
  const char* output;          // a part of the console output
  // Empty when the lookup returned 0, and the dotted address when no record gave the server's
  // name.
  const char* answerServer;    // AnswerServerName
};

const RealCase kCases[] = {
    {"ARecord", "127.0.0.1", "host.halyard.test", true, 1, "127.0.0.10", "host.halyard.test", "", "",
     " - host.halyard.test IN  A 127.0.0.10\n", "ns1.halyard.test"},
    {"CnameAndTargetInOneReply", "127.0.0.1", "alias.halyard.test", true, 2, "127.0.0.10", "alias.halyard.test", "",
     "", " - CNAME  host.halyard.test\n - host.halyard.test IN  A 127.0.0.10\n", "ns1.halyard.test"},
    {"ReverseLookupTakesThePtr", "127.0.0.1", "127.0.0.10", true, 1, "127.0.0.10", "host.halyard.test", "", "",
     " - PTR    host.halyard.test\n", "127.0.0.1"},  // the reverse zone's NS has no glue
    {"TxtHinfoAndOtherLines", "127.0.0.5", "odd.halyard.test", true, 6, "127.0.0.30", "odd.halyard.test", "", "",
     "*TEXT START*\n\"hello\"\n\"two words\"\n*TEXT END*\n"
     "HINFO = CPU :\"PDP-11\"     OS  :\"UNIX\"\n"
     "SOA: \n     -MNAME=\"ns.halyard.test\"\n     -RNAME=\"admin.halyard.test\"\n"
     " - NULL\nWKS: Len=7    Address=127.0.0.5    Protocol=6\n - odd.halyard.test IN  A 127.0.0.30\n",
     "127.0.0.5"},
    {"MxStopsTheLookup", "127.0.0.6", "mail.halyard.test", false, 0, "127.0.0.31", "mail.halyard.test", "", "",
     "Unimplemented: 0x000F\n", ""},
    {"AaaaGlueStopsTheLookup", "127.0.0.1", "x.v6glue.halyard.test", false, 0, "0.0.0.0", "x.v6glue.halyard.test",
     "", "", "Unimplemented: 0x001C\n", ""},
    {"ReferralWithGlueToSecondServer", "127.0.0.1", "host.sub.halyard.test", true, 1, "127.0.0.20",
     "host.sub.halyard.test", "", "",
     "Trying another server:\nns.sub.halyard.test127.0.0.2\nTrying server 127.0.0.2\n", "ns.sub.halyard.test"},
    {"ReferralWithoutGlueIsADeadEnd", "127.0.0.1", "x.noglue.halyard.test", true, 0, "0.0.0.0",
     "x.noglue.halyard.test", "Dead-End  after 1 servers", "", " - NS  *1*   ns.elsewhere.invalid\n", ""},
    {"ReferralBackToTheSameServer", "127.0.0.1", "x.loop.halyard.test", true, 0, "0.0.0.0", "x.loop.halyard.test",
     "Out of DNS' to try", "",
     "Trying another server:\nns.loop.halyard.test127.0.0.1\nTrying server 127.0.0.1\nOut of servers to try\n", ""},
    {"NameThatDoesNotExist", "127.0.0.1", "nothere.halyard.test", true, 0, "0.0.0.0", "nothere.halyard.test", "",
     " Name Error, name does not exist ", " Name Error, (we know the name doesn't exist?) \n", ""},
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class RealServerTest : public ::testing::TestWithParam<RealCase> {
 protected:
  // Starting the servers means spawning processes and waiting for their replies, so it is done
  // once. The outcome is only stored here, and each case reports it in SetUp.
  static void SetUpTestSuite() {
    servers = std::make_unique<loopback::Servers>();
    started = servers->Start();
  }
  // Destroying the object stops the child processes before their temporary folder goes.
  static void TearDownTestSuite() { servers.reset(); }

  void SetUp() override {
    ASSERT_TRUE(started) << "name servers did not start; see " << servers->Dir();
    // The final 1 overwrites the variable; without it each later case would keep the first case's
    // server.
    setenv("HALYARD_NAMESERVER", servers->NameServer(GetParam().server).c_str(), 1);
    stack = std::make_unique<PosixStack>();
    // The network gets a plain pointer and the fixture keeps ownership, so the stack must outlive
    // its use there.
    ResetNetwork(stack.get());
    Net().DriverConfig = stack->Configuration();
    Net().DriverReady = true;
    Net().Verbose = GetParam().verbose;
    ResetResolver();
    ResolverStartup();
    // The sink is set after startup, so console holds only what follows. It belongs to this test
    // object and must be unhooked before the object dies.
    SetConsoleSink(&console);
  }
  void TearDown() override {
    SetConsoleSink(nullptr);
    // The network lets go of the stack before the stack is destroyed. This also works when SetUp
    // failed early and no stack exists, because GoogleTest still calls TearDown.
    ResetNetwork(nullptr);
    stack.reset();
  }

  // Static, because GoogleTest creates a new fixture object for every case while the servers must
  // last for the suite.
  static inline std::unique_ptr<loopback::Servers> servers;
  static inline bool started = false;
  std::unique_ptr<PosixStack> stack;
  RecordingConsole console;
};

TEST_P(RealServerTest, Lookup) {
  const RealCase& c = GetParam();
  // A modifiable copy, since a reverse lookup replaces the name with the PTR target.
  std::string name = c.lookup;
  IpAddress address;
  EXPECT_EQ(ResolveHost(name, address), c.result);
  EXPECT_EQ(FormatDottedQuad(address), c.address);
  EXPECT_EQ(name, c.finalName);
  EXPECT_EQ(Dns().LookupMessage, c.lookupMessage);
  EXPECT_EQ(Dns().LastDnsError, c.lastDnsError);
  if (c.verbose) {
    EXPECT_THAT(console.output, HasSubstr(c.output));
  } else {
    EXPECT_EQ(console.output, c.output);
  }
  EXPECT_EQ(Dns().AnswerServerName, c.answerServer);
}

INSTANTIATE_TEST_SUITE_P(Loopback, RealServerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace halyard
