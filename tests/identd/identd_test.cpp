// The IDENT server's state machine on the FakeStack: queries in one and in two reads, five
// replies per connection, malformed queries, clients that leave, the final checks, the
// settings of HALYARD.INI, start-up failure and the exit step.
#include "identd/identd.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "net/line_reader.h"
#include "net/network.h"
#include "support/clock.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/fake_stack.h"

namespace halyard {
namespace {

const IpAddress kClient = IpAddress::Of(10, 1, 2, 3);
const std::string kDefaultReply = "23,79:USERID:MSDOS,US-ASCII:USERID";

class IdentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNetwork(&stack);
    Net().DriverReady = true;
    ResetLineReader();
    ResetIdentServer();
    ClearExitSteps();
    SetConsoleSink(&console);
    SetClock(&clock);
  }
  void TearDown() override {
    ResetIdentServer();
    ClearExitSteps();
    SetClock(nullptr);
    SetConsoleSink(nullptr);
  }

  // Starts the server and connects a client to it; the first step logs the connection.
  void StartAndConnect(std::uint16_t clientPort = 4321) {
    IdentStartup();
    Connect(clientPort);
  }
  void Connect(std::uint16_t clientPort = 4321) {
    handle = IdentServer().IdentSession.Handle;
    stack.Accept(handle, kClient, clientPort);
    IdentServe();
    ASSERT_TRUE(Log().ends_with("Connected Rcvd: 10.1.2.3:" + std::to_string(clientPort) + "\n")) << Log();
  }
  void Serve(int steps) {
    for (int i = 0; i < steps; ++i) IdentServe();
  }
  // As many steps as the session loop would make meanwhile: more than any exchange here needs,
  // so a test states what the client sees and the log says, not how many steps it took.
  void Settle() { Serve(50); }
  // The record the server listens on now is a listening one.
  bool ListeningAgain() { return stack.Tcp(IdentServer().IdentSession.Handle).state == StateListen; }
  std::string Log() const { return dir.Read(IdentLogName); }

  CurrentTempDir dir;
  FakeStack stack;
  RecordingConsole console;
  ManualClock clock;
  std::uint16_t handle = 0;
};

TEST_F(IdentServerTest, QueryInOneReadIsAnsweredAsOneCrLfLine) {
  StartAndConnect();
  stack.Arrive(handle, "23, 79\r\n", true);
  Settle();
  EXPECT_EQ(stack.Tcp(handle).puts, std::vector<std::string>{kDefaultReply + "\r\n"});  // put mode 6
  EXPECT_EQ(Log(), "Connected Rcvd: 10.1.2.3:4321\n"
                   "Rcvd: \"23,79\"\n"
                   "Split A: \"23\"\n"
                   "Split B: \"79\"\n"
                   "Send\xFB: \"" + kDefaultReply + "\"\n");
  EXPECT_EQ(clock.sleptMs, 25u);
  EXPECT_EQ(console.output, "");
  // The client stays connected and its next query is answered too.
  stack.Arrive(handle, "24, 80\r\n", true);
  Settle();
  EXPECT_EQ(stack.Tcp(handle).puts.back(), "24,80:USERID:MSDOS,US-ASCII:USERID\r\n");
}

// The session loop does not wait while a step has work of its own: from the complete line to the
// reply sent, and from the client's close to listening again; waiting for a byte, it may.
TEST_F(IdentServerTest, NeedsAStepExactlyWhileNoArrivalWillAnnounceIt) {
  EXPECT_FALSE(IdentNeedsStep());  // not started
  StartAndConnect();
  EXPECT_FALSE(IdentNeedsStep());  // waiting for the query
  stack.Arrive(handle, "23, 79\r\n", true);
  std::string seen;
  for (int i = 0; i < 3; ++i) {
    IdentServe();
    seen += IdentNeedsStep() ? '1' : '0';
  }
  EXPECT_EQ(seen, "110");  // line complete, reply built, sent (waiting again)
  stack.PeerClose(handle);
  IdentServe();
  EXPECT_EQ(IdentServer().IdentState, IdentStates::Restart);
  EXPECT_TRUE(IdentNeedsStep());
  Settle();
  EXPECT_FALSE(IdentNeedsStep());
}

TEST_F(IdentServerTest, QueryInTwoReadsIsAnsweredOnceAfterTheLineEnd) {
  StartAndConnect();
  stack.Arrive(handle, "23, ");
  stack.Arrive(handle, "79\r\n", true);
  IdentServe();
  EXPECT_TRUE(stack.Tcp(handle).puts.empty());  // no line end yet
  Settle();
  EXPECT_EQ(stack.Tcp(handle).puts, std::vector<std::string>{kDefaultReply + "\r\n"});
}

TEST_F(IdentServerTest, FiveRepliesPerConnectionThenListensAgain) {
  StartAndConnect();
  for (int i = 1; i <= 6; ++i) stack.Arrive(handle, std::to_string(i) + ", 79\r\n", true);
  Settle();
  const auto& puts = stack.Tcp(handle).puts;
  ASSERT_EQ(puts.size(), 5u);
  EXPECT_EQ(puts[4], "5,79:USERID:MSDOS,US-ASCII:USERID\r\n");
  EXPECT_EQ(stack.Tcp(handle).closes, (std::vector<std::pair<std::uint8_t, std::uint16_t>>{{1, 0}}));
  std::uint16_t relisten = IdentServer().IdentSession.Handle;
  EXPECT_NE(relisten, handle);
  EXPECT_EQ(stack.Tcp(relisten).state, StateListen);
  EXPECT_EQ(stack.Tcp(relisten).localPort, 113);
  std::string log = Log();
  EXPECT_NE(log.find("Send\xFB: \"5,79:USERID:MSDOS,US-ASCII:USERID\"\nClosed for reopen.\n"), std::string::npos);
  EXPECT_EQ(log.find("\"6,79"), std::string::npos);  // the sixth query is never read

  Connect(5555);  // the next client starts a new count
  stack.Arrive(IdentServer().IdentSession.Handle, "7,8\r\n", true);
  Settle();
  EXPECT_EQ(stack.Tcp(relisten).puts, std::vector<std::string>{"7,8:USERID:MSDOS,US-ASCII:USERID\r\n"});
}

struct QueryCase {
  const char* name;
  std::string query;  // arrives as one line
  std::string reply;  // "" when none is sent
  std::string logTail;
};
void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.name; }

class IdentQueryTest : public IdentServerTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(IdentQueryTest, LogAndReply) {
  const QueryCase& c = GetParam();
  StartAndConnect();
  stack.Arrive(handle, c.query, true);
  Settle();
  std::vector<std::string> expected;
  if (!c.reply.empty()) expected.push_back(c.reply + "\r\n");
  EXPECT_EQ(stack.Tcp(handle).puts, expected);
  EXPECT_EQ(Log(), "Connected Rcvd: 10.1.2.3:4321\n" + c.logTail);
}

const QueryCase kQueries[] = {
    {"NoCommaDropsTheClient", "hello there\r\n", "", "Rcvd: \"hellothere\"\nClosed for reopen.\n"},
    {"SecondCommaStaysInPartB", "1, 2, 3\r\n", "1,2,3:USERID:MSDOS,US-ASCII:USERID",
     "Rcvd: \"1,2,3\"\nSplit A: \"1\"\nSplit B: \"2,3\"\n"
     "Send\xFB: \"1,2,3:USERID:MSDOS,US-ASCII:USERID\"\n"},
    {"EmptyPartsAreStillAnswered", ",\r\n", ",:USERID:MSDOS,US-ASCII:USERID",
     "Rcvd: \",\"\nSplit A: \"\"\nSplit B: \"\"\nSend\xFB: \",:USERID:MSDOS,US-ASCII:USERID\"\n"},
    {"NulAndTabs", std::string("2\0""3,\t79\n", 7), "23,\t79:USERID:MSDOS,US-ASCII:USERID",
     "Rcvd: \"23,\t79\"\nSplit A: \"23\"\nSplit B: \"\t79\"\n"
     "Send\xFB: \"23,\t79:USERID:MSDOS,US-ASCII:USERID\"\n"},
    // 600 bytes: the query text keeps 255 of them and the reply is cut to 255 as well.
    {"LongQueryIsCut", "1," + std::string(598, '9') + "\r\n",
     ("1," + std::string(253, '9') + ":USERID:MSDOS,US-ASCII:USERID").substr(0, 255),
     "Rcvd: \"1," + std::string(253, '9') + "\"\nSplit A: \"1\"\nSplit B: \"" + std::string(253, '9') +
         "\"\nSend\xFB: \"" + ("1," + std::string(253, '9') + ":USERID:MSDOS,US-ASCII:USERID").substr(0, 255) +
         "\"\n"},
};
INSTANTIATE_TEST_SUITE_P(Queries, IdentQueryTest, ::testing::ValuesIn(kQueries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdentServerTest, OverlongQueryKeepsOnlyTheReadAfterTheOverflow) {
  // The first 1500 bytes fill the line buffer's last free byte and are dropped; the rest is the line.
  StartAndConnect();
  stack.Arrive(handle, std::string(1500, '7') + "1, 2\r\n", true);
  Settle();
  EXPECT_EQ(console.output, "BUFFER OVERFLOW in ReadlnBuffer!\n");
  EXPECT_EQ(stack.Tcp(handle).puts, std::vector<std::string>{"1,2:USERID:MSDOS,US-ASCII:USERID\r\n"});
}

TEST_F(IdentServerTest, ClientLeavingBeforeTheReplyIsLoggedAsSentQuestion) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    ResetIdentServer();
    StartAndConnect();
    stack.Arrive(handle, "23, 79\r\n", true);
    IdentServe();  // the line is complete
    if (reset) stack.PeerReset(handle); else stack.PeerClose(handle);
    Settle();  // the reply is built, then found to have nowhere to go
    EXPECT_TRUE(stack.Tcp(handle).puts.empty());
    EXPECT_EQ(Log(), "Connected Rcvd: 10.1.2.3:4321\nRcvd: \"23,79\"\nSplit A: \"23\"\nSplit B: \"79\"\n"
                     "Sent?: \"" + kDefaultReply + "\"\nClosed for reopen.\n");
    EXPECT_TRUE(ListeningAgain());
  }
}

TEST_F(IdentServerTest, ClientLeavingWithoutAQueryIsLoggedAndDropped) {
  StartAndConnect();
  stack.Arrive(handle, "23, ");  // no line end before the close
  IdentServe();
  stack.PeerClose(handle);
  Settle();
  EXPECT_EQ(Log(), "Connected Rcvd: 10.1.2.3:4321\nWas disconnected while waiting for Line of Data\n"
                   "Closed for reopen.\n");
  EXPECT_TRUE(ListeningAgain());
}

// Regression: the line buffer of a client dropped without a reply was the start of the next
// client's query ("hello" + "23, 79" was answered as "hello23,79").
TEST_F(IdentServerTest, NothingOfADroppedClientReachesTheNextQuery) {
  struct Case { const char* name; const char* sent; bool closes; };
  const Case cases[] = {{"NoComma", "hello\r\n", false}, {"GoneInMidLine", "23, ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetIdentServer();
    StartAndConnect();
    stack.Arrive(handle, c.sent, !c.closes);
    IdentServe();
    if (c.closes) stack.PeerClose(handle);
    Settle();
    Connect(5555);
    stack.Arrive(IdentServer().IdentSession.Handle, "23, 79\r\n", true);
    Settle();
    EXPECT_EQ(stack.LastTcp().puts, std::vector<std::string>{kDefaultReply + "\r\n"});
  }
}

TEST_F(IdentServerTest, FinalCheckRestartsAClientThatLeftBeforeItWasSeen) {
  IdentStartup();
  handle = IdentServer().IdentSession.Handle;
  stack.Accept(handle, kClient, 4321);
  stack.PeerClose(handle);  // CLOSE-WAIT before the server looked
  Settle();
  EXPECT_EQ(Log(), "Closed for reopen.\n");
  EXPECT_TRUE(ListeningAgain());
  Connect();  // and the next client is served
  stack.Arrive(IdentServer().IdentSession.Handle, "23,79\r\n", true);
  Settle();
  EXPECT_EQ(stack.LastTcp().puts, std::vector<std::string>{kDefaultReply + "\r\n"});
}

TEST_F(IdentServerTest, FailedRelistenIsReportedAndTheServerStaysQuiet) {
  StartAndConnect();
  stack.Arrive(handle, "nocomma\r\n", true);
  stack.openOutcomes.push_back({ErrNoHandles});
  Serve(3);  // each later pass reports the unopened record's status query once more
  EXPECT_EQ(console.output, "[ERROR:err_nohandles@ Tcp_Open]\n"
                            "ERROR with close->ReOpenning Listening connection on port 113\n");
  EXPECT_TRUE(Log().ends_with("Closed for reopen.\n"));
  stack.calls.clear();
  Settle();
  for (const std::string& call : stack.calls) EXPECT_EQ(call, "TcpStatus");  // no open, close or put
}

TEST_F(IdentServerTest, SilentClientNeverMakesAStepWait) {
  StartAndConnect();
  Serve(1000);
  EXPECT_EQ(clock.sleptMs, 0u);
  EXPECT_TRUE(Net().ReportAllErrors);
  stack.Arrive(handle, "23, 79\r\n", true);  // and the client is still served
  Settle();
  EXPECT_EQ(stack.Tcp(handle).puts, std::vector<std::string>{kDefaultReply + "\r\n"});
}

TEST_F(IdentServerTest, PausesAreTheFixedOnes) {
  StartAndConnect();
  stack.Arrive(handle, "23,79\r\n", true);
  Settle();
  EXPECT_EQ(clock.sleptMs, 25u);  // after the reply
  stack.PeerClose(handle);
  Settle();
  EXPECT_EQ(clock.sleptMs, 25u + 100u + 25u);  // before the drop and before listening again
}

struct SettingsCase {
  const char* name;
  std::string ini;  // "" for no HALYARD.INI at all
  std::uint16_t port;
  std::string reply;
};
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class IdentSettingsTest : public IdentServerTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(IdentSettingsTest, ListensAndAnswersAsConfigured) {
  const SettingsCase& c = GetParam();
  if (!c.ini.empty()) dir.Write("HALYARD.INI", c.ini);
  StartAndConnect();
  const auto& listening = stack.Tcp(handle);
  EXPECT_EQ(listening.openMode, 1);
  EXPECT_EQ(listening.localPort, c.port);
  EXPECT_EQ(listening.remotePort, 0);
  EXPECT_EQ(listening.remote, NullAddress);
  stack.Arrive(handle, "23, 79\r\n", true);
  Settle();
  EXPECT_EQ(stack.Tcp(handle).puts, std::vector<std::string>{c.reply + "\r\n"});
}

const SettingsCase kSettings[] = {
    {"NoFile", "", 113, kDefaultReply},
    {"AllThree", "[IdentD]\nUserName = jsmith\nOS=UNIX\n[Port]\nPort=114\n", 114, "23,79:USERID:UNIX:jsmith"},
    {"SectionsInAnyCase", "[identd]\nusername=JSmith\n[PORT]\nport=1130 ; test port\n", 1130,
     "23,79:USERID:MSDOS,US-ASCII:JSmith"},
    {"PortInIdentDIsIgnored", "[IdentD]\nPort=114\nOS=LINUX\n", 113, "23,79:USERID:LINUX:USERID"},
    {"PortZero", "[Port]\nPort=0\n", 113, kDefaultReply},
    {"PortNotANumber", "[Port]\nPort=abc\n", 113, kDefaultReply},
    {"PortTooLarge", "[Port]\nPort=65536\n", 113, kDefaultReply},
    {"EmptyValuesKeepDefaults", "[IdentD]\nUserName=\nOS=\n[Port]\nPort=\n", 113, kDefaultReply},
};
INSTANTIATE_TEST_SUITE_P(Settings, IdentSettingsTest, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdentServerTest, LogIsCreatedEmptyAtEachStart) {
  dir.Write(IdentLogName, "old lines\n");
  IdentStartup();
  EXPECT_TRUE(dir.Exists(IdentLogName));
  EXPECT_EQ(Log(), "");
}

TEST_F(IdentServerTest, ExitStepClosesTheLogAndTheConnection) {
  StartAndConnect();
  RunExitSteps();
  EXPECT_EQ(stack.Tcp(handle).closes, (std::vector<std::pair<std::uint8_t, std::uint16_t>>{{0, 350}}));
  EXPECT_EQ(IdentServer().IdentLog, nullptr);
  EXPECT_EQ(console.output, "");
  IdentShutdown();  // a second call does nothing
  EXPECT_EQ(stack.Tcp(handle).closes.size(), 1u);
}

TEST_F(IdentServerTest, FailingCloseAtExitIsReported) {
  IdentStartup();
  stack.Tcp(IdentServer().IdentSession.Handle).closed = true;  // the stack already let it go
  RunExitSteps();
  EXPECT_EQ(console.output, "[ERROR:err_badhandle@ Tcp_Close]\nError with IDENTD closing IDENTDS! 4\n");
}

// Console lines go to standard error in a death test's child, where the parent can see them.
class StderrConsole : public ConsoleSink {
 public:
  void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
  void NewLine() override { std::fputc('\n', stderr); }
};

// A Port set in HALYARD.INI that cannot be bound ends the program.
void FailingStartup(FakeStack& stack, ManualClock& clock, bool lowPortDenied) {
  std::FILE* ini = std::fopen("HALYARD.INI", "w");
  std::fputs("[Port]\nPort=113\n", ini);
  std::fclose(ini);
  static StderrConsole console;
  SetConsoleSink(&console);
  stack.openOutcomes.push_back({ErrBadSession});
  IdentServer().portNeedsPrivilege = [lowPortDenied](std::uint16_t port) { return lowPortDenied && port < 1024; };
  PushExitStep([&clock] { std::fprintf(stderr, "paused %llu ms\n", static_cast<unsigned long long>(clock.sleptMs)); });
  IdentStartup();
}

TEST_F(IdentServerTest, NoListenAtStartEndsWithCode113) {
  EXPECT_EXIT(FailingStartup(stack, clock, false), ::testing::ExitedWithCode(113),
              "^\\[ERROR:err_badsession@ Tcp_Open\\]\nError initializing NTCPDRV to listen on port 113\n"
              "paused 500 ms\n$");
}

TEST_F(IdentServerTest, NoRightToALowPortAddsTheHint) {
  EXPECT_EXIT(FailingStartup(stack, clock, true), ::testing::ExitedWithCode(113),
              "listen on port 113\nPorts below 1024 need root rights: set a Port above 1023 in section "
              "\\[Port\\] of HALYARD.INI, for example Port=1113\npaused 500 ms\n$");
}

// Without a Port setting, the default port failing leaves the server off and the program going.
TEST_F(IdentServerTest, DefaultPortThatCannotBeBoundLeavesTheServerOff) {
  stack.openOutcomes.push_back({ErrBadCall});
  IdentStartup();
  const std::string line =
      "IDENT server off: port 113 cannot be bound (root only, or in use); set Port in section [Port] of "
      "HALYARD.INI to run it\n";
  EXPECT_EQ(console.output, line);
  EXPECT_EQ(Log(), line);
  EXPECT_EQ(clock.sleptMs, 0u);
  // The failed trial leaves no error behind for the session's first status query to report.
  Tcp_Status(Net().MainSession, 0);
  EXPECT_EQ(console.output, line);
  const std::size_t callsBefore = stack.calls.size();
  IdentServe();  // asks the stack nothing, and nothing is left to close at exit
  RunExitSteps();
  EXPECT_EQ(stack.calls.size(), callsBefore);
  EXPECT_TRUE(stack.tcp.empty());
}

}  // namespace
}  // namespace halyard
