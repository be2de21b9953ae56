// The finger program's main body, session, receive loop and status block on the FakeStack:
// what is printed, what is sent, the exit code, and when the loop waits.
#include "app/finger/finger.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "net/network.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "tests/testkit/fake_stack.h"

namespace halyard {
namespace {

// Address of the local side. SetUp puts it into the driver configuration, and the tests then
// expect it as the FROM address and the source address of the printed lines.
const IpAddress kOwn = IpAddress::Of(192, 168, 1, 20);
const IpAddress kHost = IpAddress::Of(10, 0, 0, 9);
// Starts with a line end and finishes with an empty line. The tests compare the whole console
// text, so a change to either breaks nearly every one of them.
constexpr char kBanner[] = "\nHalyard finger: a TCP/IP FINGER client over the TCP driver\n\n";
// The local port reads 0 because this line shows the port asked for, not the one the stack picks.
// The text includes the success line, so tests of a failed open spell out the first line
// themselves.
constexpr char kConnect[] = "192.168.1.20:0 attempting to connect to 10.0.0.9:79\nConnection Established\n";

// A FINGER host scripted by moves: each wait of the receive loop makes the host's next move;
// when the moves run out the host closes, so no test can loop for ever.
class ScriptedHost : public FakeStack {
 public:
  // Consumed from the front, one per Poll. Handle 1 in the moves is the first connection opened on
  // the fake stack.
  std::deque<std::function<void(ScriptedHost&)>> moves;
  // Any value other than 0 makes every TcpPut fail with that code. 0 passes the call on to
  // FakeStack.
  ResultCode putFailure = 0;
  // The requested wait of each Poll in order, so a test can check both how often the loop waited
  // and for how long.
  std::vector<std::uint32_t> waits;

  // Records the wait, lets the base class do its part, then changes the connection. The loop
  // therefore finds the effect of a move on the pass after the wait, not on the pass that asked
  // for it.
  PollAnswer Poll(std::uint32_t waitMs) override {
    waits.push_back(waitMs);
    FakeStack::Poll(waitMs);
    if (moves.empty()) {
      // A wait made before a connection exists has nothing to close, so the close depends on an
      // entry in tcp.
      if (!tcp.empty()) PeerClose(1);
    } else {
      // The move is taken out and removed from the queue before it runs, so it may add further
      // moves without disturbing the one being executed.
      auto move = std::move(moves.front());
      moves.pop_front();
      move(*this);
    }
    // The answer of the base class is dropped for a default one, so the effect of a move has to
    // show through later stack calls.
    return {};
  }
  ResultCode TcpPut(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout, const std::uint8_t* bytes,
                    std::uint16_t count, std::uint16_t& sent) override {
    // The failing path never reaches FakeStack, so it adds the call to the log itself to keep
    // Count("TcpPut") right, and sets sent to 0 because no byte went out.
    if (putFailure != 0) {
      calls.push_back("TcpPut");
      sent = 0;
      return putFailure;
    }
    return FakeStack::TcpPut(handle, mode, timeout, bytes, count, sent);
  }
  // Matches whole log entries, so the name must be spelled exactly as the fake stack records it,
  // such as "TcpOpen".
  int Count(std::string_view call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

// One key per receive pass, then none.
class ScriptedKeys : public KeySource {
 public:
  // A '\0' in the string stands for a pass without a key. A script that holds one must be built
  // with an explicit length, since a plain literal would end at the first '\0'.
  explicit ScriptedKeys(std::string perPass = {}) : keys_(std::move(perPass)) {}
  // Counts the read even when the script is used up, so with one read per pass, reads gives the
  // number of passes the loop made.
  char ReadKey() override {
    ++reads;
    if (keys_.empty()) return '\0';
    char c = keys_.front();
    keys_.erase(0, 1);
    return c;
  }
  void Start() override { ++starts; }
  void Stop() override { ++stops; }
  int reads = 0, starts = 0, stops = 0;

 private:
  std::string keys_;
};

// Fixture that joins the fake host, the network state and a recorded console. The program keeps
// its state in globals, so SetUp resets them for each test, and a test changes Finger() or the
// environment only after that.
class FingerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port override left in the environment would change the expected ":79" in the output.
    unsetenv("HALYARD_FINGER_PORT");
    host.config.OwnAddress = kOwn;
    // The network is reset onto the fake host first. The configuration and ready flag set next
    // through Net() would otherwise be applied to the state being replaced.
    ResetNetwork(&host);
    Net().DriverConfig = host.config;
    Net().DriverReady = true;
    ResetFinger();
    SetConsoleSink(&console);
  }
  // The sink points at a member of this fixture, so it has to be detached before the fixture is
  // destroyed. Clearing the exit steps keeps those registered by one test from carrying over into
  // the next.
  void TearDown() override {
    SetConsoleSink(nullptr);
    ClearExitSteps();
  }
  // The host answers the query with these segments, one per wait, then closes.
  void ReplyWith(std::vector<std::string> segments) {
    // The segment is captured by value because the move runs later, inside FingerMain, when the
    // vector passed in is gone.
    for (auto& s : segments) host.moves.push_back([s](ScriptedHost& h) { h.Arrive(1, s); });
  }
  ScriptedHost host;
  RecordingConsole console;
};

// The full path of a good query: open, send, read two segments, close. The CR LF of the second
// segment reaches the console as a bare LF, and the key source is started and stopped once each.
TEST_F(FingerTest, UserQueryPrintsReplyAsLines) {
  ReplyWith({"Login: alice\n", "Name: Alice\r\n"});
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 0);
  EXPECT_EQ(console.output, std::string(kBanner) + kConnect +
                                "Remote system is looking up user...\"alice\"\n"
                                "Login: alice\nName: Alice\n");
  auto& c = host.Tcp(1);
  EXPECT_EQ(c.remote, kHost);
  EXPECT_EQ(c.remotePort, 79);
  EXPECT_EQ(c.localPort, 40001);  // the stack chose it: the open asked for 0
  EXPECT_EQ(c.sent, "alice\r\n");
  ASSERT_EQ(c.closes.size(), 1u);
  EXPECT_EQ(c.closes[0], (std::pair<std::uint8_t, std::uint16_t>{0, 350}));
  EXPECT_EQ(keys.starts, 1);
  EXPECT_EQ(keys.stops, 1);
}

// The console's line end is LF (a terminal shows it as CR LF): CR LF and bare LF from the host
// each give one LF, in any split of the reply into blocks.
TEST(FingerReplyText, LineEnds) {
  // The blocks of one case pass through one FingerState, which has to carry a CR from the end of
  // one block to the next. With "a\r", "\r", "\n" the second CR releases the first, and the LF
  // then replaces the second, giving "a\r\n".
  struct {
    const char* name;
    std::vector<std::string> blocks;
    std::string printed;
  } cases[] = {
      {"BareLf", {"a\nb\n"}, "a\nb\n"},
      {"CrLf", {"a\r\nb\r\n"}, "a\nb\n"},
      {"CrLfSplitAcrossBlocks", {"a\r", "\nb"}, "a\nb"},
      {"CrCrLfKeepsOneCr", {"a\r\r\n"}, "a\r\n"},
      {"BareCrStays", {"a\rb"}, "a\rb"},
      {"CrThenCrAcrossBlocks", {"a\r", "\r", "\n"}, "a\r\n"},
      {"CrEndsBlockThenText", {"a\r", "b"}, "a\rb"},
  };
  for (const auto& c : cases) {
    // A fresh state per case, so a CR held at the end of one case cannot leak into the next.
    FingerState state;
    std::string printed;
    for (const auto& b : c.blocks) printed += ReplyText(b, state);
    EXPECT_EQ(printed, c.printed) << c.name;
  }
}

// The last byte of a reply, a CR, is printed when the loop ends.
TEST_F(FingerTest, ReplyEndingInCrKeepsIt) {
  ReplyWith({"bye\r"});
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 0);
  const std::string tail = "looking up user...\"alice\"\nbye\r";
  ASSERT_GE(console.output.size(), tail.size());
  EXPECT_EQ(console.output.substr(console.output.size() - tail.size()), tail);
}

// With a reply sink of its own (standard output in a pipe) the reply goes there alone.
TEST_F(FingerTest, ReplySinkGetsOnlyTheReply) {
  RecordingConsole reply;
  // Set after SetUp has run ResetFinger and before FingerMain starts.
  Finger().Reply = &reply;
  ReplyWith({"Login: alice\r\n", "Plan: none\n"});
  // The "?" on the first pass prints a status block, which must go to the console and leave the
  // reply sink untouched.
  ScriptedKeys keys("?");
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 0);
  EXPECT_EQ(reply.output, "Login: alice\nPlan: none\n");
  EXPECT_EQ(console.output.find("Login"), std::string::npos);
  EXPECT_NE(console.output.find("Remote system is looking up user..."), std::string::npos);
  EXPECT_NE(console.output.find("  A C T I V E?: TRUE"), std::string::npos);  // the "?" block
}

// How the argument splits and what is sent, for arguments that reach the host.
struct SplitCase {
  const char* name;
  const char* argument;
  const char* sent;
  const char* lookingUp;
};
const SplitCase kSplits[] = {
    {"EmptyUserAsksForUserList", "@10.0.0.9", "\r\n", "\"\""},
    {"SecondAtSignBelongsToHost", "a@b@10.0.0.9", "a\r\n", "\"a\""},  // host "b@10.0.0.9" reads as the quad
    {"UserWithBlanksSentAsIs", "-l bob@10.0.0.9", "-l bob\r\n", "\"-l bob\""},
};
// Takes WithParamInterface rather than TestWithParam, because FingerTest already derives from
// ::testing::Test and a second copy of that base would be ambiguous.
class FingerSplitTest : public FingerTest, public ::testing::WithParamInterface<SplitCase> {};
// No moves are queued, so the first wait closes the connection and the output ends with the
// looking-up line.
TEST_P(FingerSplitTest, SendsUserTextAndCrLf) {
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain(GetParam().argument, keys), 0);
  EXPECT_EQ(host.Tcp(1).sent, GetParam().sent);
  EXPECT_EQ(console.output, std::string(kBanner) + kConnect + "Remote system is looking up user..." +
                                GetParam().lookingUp + "\n");
  EXPECT_EQ(console.output.find("Resolving"), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(Arguments, FingerSplitTest, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return info.param.name; });

// Arguments that never reach the network: the printed tail and the exit code.
struct RefusedCase {
  const char* name;
  const char* argument;
  const char* tail;
  int exitCode;
};
// Exit code 3 goes with a missing at sign, 2 with a host that gives no address. An empty host
// after the at sign counts as the second kind: it goes through the lookup and is reported as "".
const RefusedCase kRefused[] = {
    {"NoArgument", "", "FINGER userid@server\n", 3},
    {"NoAtSign", "alice", "FINGER userid@server\n", 3},
    {"EmptyHost", "alice@", "Resolving \nDNS lookup failure?\n\nInvalid Address was specified: \"\"\n", 2},
    {"UnresolvableName", "alice@no.such.host",
     "Resolving no.such.host\nDNS lookup failure?\n\nInvalid Address was specified: \"no.such.host\"\n", 2},
};
class FingerRefusedTest : public FingerTest, public ::testing::WithParamInterface<RefusedCase> {};
TEST_P(FingerRefusedTest, PrintsAndExitsWithoutConnecting) {
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain(GetParam().argument, keys), GetParam().exitCode);
  EXPECT_EQ(console.output, std::string(kBanner) + GetParam().tail);
  EXPECT_EQ(host.Count("TcpOpen"), 0);
}
INSTANTIATE_TEST_SUITE_P(Arguments, FingerRefusedTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return info.param.name; });

TEST_F(FingerTest, LookupRunsSilently) {
  ScriptedKeys keys;
  FingerMain("alice@no.such.host", keys);
  EXPECT_FALSE(Net().Verbose);  // so the exit step does not print "Exiting" either
}

// A timeout is the one open failure tested here that stops the program: it gets its own message
// and exit code 1, and neither a send nor a close follows.
TEST_F(FingerTest, TimedOutOpenIsNoResponseExitOne) {
  host.openOutcomes.push_back({ErrTimeout});
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 1);
  EXPECT_EQ(console.output, std::string(kBanner) +
                                "192.168.1.20:0 attempting to connect to 10.0.0.9:79\n"
                                "No Response from 10.0.0.9\n");
  EXPECT_EQ(host.Count("TcpPut"), 0);
  EXPECT_EQ(host.Count("TcpClose"), 0);
}

// An open that fails for another reason does not stop the program. The send, the status queries
// and the close still run and each reports its own error, yet the exit code is 0. The looking-up
// line is absent because the send failed.
TEST_F(FingerTest, OtherFailedOpenIsReportedAndRunsOnUnopenedRecord) {
  host.openOutcomes.push_back({ErrNoHandles});
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 0);
  EXPECT_EQ(console.output, std::string(kBanner) +
                                "192.168.1.20:0 attempting to connect to 10.0.0.9:79\n"
                                "[ERROR:err_nohandles@ Tcp_Open]\n"
                                "[ERROR:err_nohandles@ Tcp_Status]\n"  // the status query after the open
                                "[ERROR:err_badhandle@ Tcp_Put]\n"
                                "[ERROR:err_badhandle@ Tcp_Status]\n"  // inside the put
                                "[ERROR:err_badhandle@ Tcp_Status]\n"  // the refresh after it
                                "[ERROR:err_badhandle@ Tcp_Close]\n");
  EXPECT_EQ(keys.reads, 0);  // the receive loop is skipped
  EXPECT_EQ(host.Count("TcpClose"), 1);
}

// A failed send suppresses the looking-up line but not the receive loop, so text the host sends
// anyway is still printed and the exit code stays 0.
TEST_F(FingerTest, FailedSendIsReportedAndReplyStillRead) {
  host.putFailure = ErrBadSession;
  ReplyWith({"late\n"});
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 0);
  EXPECT_EQ(console.output, std::string(kBanner) + kConnect +
                                "[ERROR:err_badsession@ Tcp_Put]\n"
                                "[ERROR:err_badsession@ Tcp_Status]\n"
                                "[ERROR:err_badsession@ Tcp_Status]\n"
                                "late\n");
}

// Five passes come before the close is seen: three quiet ones, the one that reads "x", and one
// more quiet one. The 251 idle passes follow without a wait, so keys are read 5 + 251 = 256 times.
TEST_F(FingerTest, LoopWaitsWhileHostIsQuietAndRunsAtOnceAfterClose) {
  host.moves.push_back([](ScriptedHost&) {});  // two quiet waits
  host.moves.push_back([](ScriptedHost&) {});
  host.moves.push_back([](ScriptedHost& h) { h.Arrive(1, "x"); });
  host.moves.push_back([](ScriptedHost& h) { h.PeerClose(1); });
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 0);
  // Waits: three quiet passes before "x", none right after it, one more before the close; none
  // among the 251 passes after it.
  EXPECT_EQ(host.waits, (std::vector<std::uint32_t>{20, 20, 20, 20}));
  EXPECT_EQ(Finger().IdlePasses, 251);
  EXPECT_EQ(keys.reads, 5 + 251);
}

TEST_F(FingerTest, IdlePassesCountOnlyAfterEverythingIsRead) {
  // The host closes with bytes still queued: they are read first, then 251 idle passes follow.
  host.onTcpPut = [](std::uint16_t, FakeStack::Connection& c) {
    // Queued during the send itself, with the state already at CLOSE-WAIT, so the loop finds data
    // and a closed peer on its first pass.
    c.incoming.push_back({std::string(1600, 'r'), false});
    c.state = StateCloseWait;
  };
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 0);
  EXPECT_EQ(console.output.size(), std::string(kBanner).size() + std::string(kConnect).size() +
                                       std::string("Remote system is looking up user...\"alice\"\n").size() + 1600);
  EXPECT_EQ(Finger().IdlePasses, 251);
  // The 1600 bytes take two gets. The first leaves bytes queued and is not idle, the second
  // empties the queue and is idle pass 1, and 250 more make 251: 1 + 251 = 252.
  EXPECT_EQ(host.Count("TcpGet"), 252);  // the get that empties the queue is the first idle pass
  EXPECT_TRUE(host.waits.empty());
}

// The passes are: quiet, "one", quiet, "two" with ESC. The fourth key read is the last, so the
// move that would deliver "three" never runs, and the connection is still closed once.
TEST_F(FingerTest, EscEndsLoopAfterThatPassReadAndPrinted) {
  host.moves.push_back([](ScriptedHost& h) { h.Arrive(1, "one\n"); });
  host.moves.push_back([](ScriptedHost& h) { h.Arrive(1, "two\n"); });
  host.moves.push_back([](ScriptedHost& h) { h.Arrive(1, "three\n"); });
  ScriptedKeys keys(std::string("\0\0\0\x1b", 4));  // ESC on the pass that reads "two"
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 0);
  EXPECT_EQ(console.output, std::string(kBanner) + kConnect +
                                "Remote system is looking up user...\"alice\"\none\ntwo\n");
  EXPECT_EQ(keys.reads, 4);
  EXPECT_EQ(host.Tcp(1).closes.size(), 1u);
}

// No wait follows the pass that read "AB", so "?" is handled while the queue is empty and before
// "CD" arrives. That is why the block shows BytesReady 0 and stands between the two texts.
TEST_F(FingerTest, QuestionMarkShowsStatusBetweenReplyCharacters) {
  host.moves.push_back([](ScriptedHost& h) { h.Arrive(1, "AB"); });
  host.moves.push_back([](ScriptedHost& h) { h.Arrive(1, "CD"); });
  ScriptedKeys keys(std::string("\0\0?", 3));  // passes: nothing, "AB", "?" and "CD"
  FingerMain("alice@10.0.0.9", keys);
  EXPECT_EQ(console.output, std::string(kBanner) + kConnect +
                                "Remote system is looking up user...\"alice\"\n"
                                "AB"
                                "01 FROM:192.168.1.20:[40001]      =>  TO:  10.0.0.9:79       ESTABLISHED\n"
                                "State         : 4\n"
                                "BytesReady    : 0    BytesGoing    : 0\n"
                                "Source IP     : 192.168.1.20    Destination IP: 10.0.0.9\n"
                                " IP Prot      : 6\n"
                                "  A C T I V E?: TRUE\n"
                                "\n"
                                "CD");
}

// The first pass is quiet and its wait plants the failures, so the second pass meets them and ends
// the loop. The error is reported once more under [EOT] after the loop, and the exit code is still
// 0.
TEST_F(FingerTest, FailedStateQueryEndsLoopAndEotReportsPendingError) {
  host.moves.push_back([](ScriptedHost& h) {
    h.Tcp(1).statusResult = ErrBadSession;
    h.Tcp(1).getResult = ErrBadSession;
  });
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 0);
  EXPECT_EQ(console.output, std::string(kBanner) + kConnect +
                                "Remote system is looking up user...\"alice\"\n"
                                "[ERROR:err_badsession@ Tcp_Get]\n"
                                "[ERROR:err_badsession@ Tcp_Status]\n"
                                "[ERROR:err_badsession@ [EOT]]\n");
  EXPECT_EQ(keys.reads, 2);
}

// After the reset both get and status answer with a bad handle, which ends the loop at once
// instead of after 251 idle passes. Text already received stays printed, and the close is still
// attempted.
TEST_F(FingerTest, PeerResetEndsLoopThroughStatusResult) {
  host.moves.push_back([](ScriptedHost& h) { h.Arrive(1, "partial"); });
  host.moves.push_back([](ScriptedHost& h) { h.PeerReset(1); });
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 0);
  EXPECT_EQ(console.output, std::string(kBanner) + kConnect +
                                "Remote system is looking up user...\"alice\"\n"
                                "partial"
                                "[ERROR:err_badhandle@ Tcp_Get]\n"
                                "[ERROR:err_badhandle@ Tcp_Status]\n"
                                "[ERROR:err_badhandle@ [EOT]]\n");
  EXPECT_EQ(host.Count("TcpClose"), 1);
}

TEST_F(FingerTest, InactiveRecordSkipsLoop) {
  // The open succeeds and the state is ESTABLISHED, but the active flag is 0. The flag alone keeps
  // the loop from running.
  host.openOutcomes.push_back({0, StateEstablished, /*active=*/0});
  ScriptedKeys keys;
  EXPECT_EQ(FingerMain("alice@10.0.0.9", keys), 0);
  EXPECT_EQ(keys.reads, 0);
  EXPECT_EQ(host.Count("TcpClose"), 1);
}

TEST_F(FingerTest, PortOverrideIsUsedAndShown) {
  // Set here because SetUp has just removed the variable. The SetUp of the next fixture test
  // removes it again.
  setenv("HALYARD_FINGER_PORT", "7979", 1);
  ScriptedKeys keys;
  FingerMain("alice@10.0.0.9", keys);
  EXPECT_EQ(host.Tcp(1).remotePort, 7979);
  EXPECT_NE(console.output.find("attempting to connect to 10.0.0.9:7979\n"), std::string::npos);
}

// Text that is not a whole number from 1 to 65535 falls back to port 79. 65535 is the largest
// accepted value, and 65536, which would wrap to 0 in 16 bits, is refused rather than cut down.
TEST(FingerPortTest, OnlyWholeNumbersInRangeOverride) {
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"7979", 7979}, {"65535", 65535}, {"", 79}, {"0", 79}, {"65536", 79}, {"79x", 79}, {"-5", 79}, {"x", 79}};
  for (auto [text, port] : cases) {
    setenv("HALYARD_FINGER_PORT", text, 1);
    EXPECT_EQ(FingerPort(), port) << text;
  }
  // This test has no fixture, so it removes the variable itself. The last check then covers the
  // unset case, apart from the empty string in the table.
  unsetenv("HALYARD_FINGER_PORT");
  EXPECT_EQ(FingerPort(), 79);
}

// The status block, byte for byte, on known records.
class StatusBlockTest : public FingerTest {
 protected:
  // A base record whose values show the formatting: handle 10 prints as hexadecimal 0A, local port
  // 0 makes the bound port appear in brackets as [1029], and 65535 must print as an unsigned
  // 16-bit number.
  TcpSession Record() {
    TcpSession s;
    s.Handle = 10;
    s.LocalPort = 0;
    s.BoundPort = 1029;
    s.RemoteAddress = kHost;
    s.RemotePort = 79;
    s.State = StateEstablished;
    s.BytesReady = 65535;
    s.BytesGoing = 12;
    s.SourceIp = kOwn;
    s.DestinationIp = kHost;
    s.IpProtocol = 6;
    s.Active = 1;
    return s;
  }
};

TEST_F(StatusBlockTest, KnownRecordExactly) {
  ShowConnectionStatus(Record());
  EXPECT_EQ(console.output,
            "0A FROM:192.168.1.20:[1029]      =>  TO:  10.0.0.9:79       ESTABLISHED\n"
            "State         : 4\n"
            "BytesReady    : 65535    BytesGoing    : 12\n"
            "Source IP     : 192.168.1.20    Destination IP: 10.0.0.9\n"
            " IP Prot      : 6\n"
            "  A C T I V E?: TRUE\n"
            "\n");
}

TEST_F(StatusBlockTest, VariantsOfFirstAndActiveLines) {
  struct Case {
    std::function<void(TcpSession&)> change;
    const char* first;
    const char* active;
  };
  // A nonzero local port is shown without brackets, in place of the bound one. Handle 0x1FF prints
  // its low byte, FF. State 13 has no name and reads TOO_HIGH. An active value of 2 counts as
  // TRUE, just like 1.
  const Case cases[] = {
      {[](TcpSession& s) { s.LocalPort = 1234; }, "0A FROM:192.168.1.20:1234      =>  TO:  10.0.0.9:79       ESTABLISHED",
       "  A C T I V E?: TRUE"},
      {[](TcpSession& s) { s.Handle = 0x1FF; s.State = 13; s.Active = 0; },
       "FF FROM:192.168.1.20:[1029]      =>  TO:  10.0.0.9:79       TOO_HIGH", "  A C T I V E?: FALSE"},
      {[](TcpSession& s) { s.State = StateCloseWait; s.Active = 2; },
       "0A FROM:192.168.1.20:[1029]      =>  TO:  10.0.0.9:79       CLOSE-WAIT", "  A C T I V E?: TRUE"},
  };
  for (const auto& c : cases) {
    // The console is shared by the cases, and the first line is taken from the start of the
    // output, so earlier text has to go.
    console.output.clear();
    TcpSession s = Record();
    c.change(s);
    ShowConnectionStatus(s);
    EXPECT_EQ(console.output.substr(0, console.output.find('\n')), c.first);
    // The line ends around the text make this match a complete line followed by the empty line
    // that closes the block.
    EXPECT_NE(console.output.find(std::string("\n") + c.active + "\n\n"), std::string::npos) << c.first;
  }
}

}  // namespace
}  // namespace halyard
