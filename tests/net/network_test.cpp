// The bookkeeping rules of the network operations and the reporting rules, on the FakeStack.
#include "net/network.h"

#include <gtest/gtest.h>

#include "support/clock.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "tests/testkit/clock_scope.h"
#include "tests/testkit/fake_stack.h"

namespace halyard {
namespace {

// Runs the TCP and UDP operations, the error reports, the driver waits and the startup against a
// fake stack, and checks what they leave in the session record, the global Net() state and the
// console. A test queues outcomes or bytes on the stack, calls an operation and reads the record,
// part of which comes from the status query that follows opens, gets and puts. SetUp resets the
// network and marks the driver ready by hand, since reports stay silent without that. Handle 1 is
// the first open on the fresh stack.
const IpAddress kPeer = IpAddress::Of(10, 0, 0, 9);

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNetwork(&stack);
    Net().DriverReady = true;
    SetConsoleSink(&console);
  }
  // The sink points into this fixture and the exit steps are global, so either one left behind
  // would reach into later tests.
  void TearDown() override {
    SetConsoleSink(nullptr);
    ClearExitSteps();
  }
  FakeStack stack;
  RecordingConsole console;
  TcpSession session;
};

TEST_F(NetworkTest, OpenSuccessFillsRecordFromStatus) {
  session.Buffer.Count = 77;
  ASSERT_EQ(Tcp_Open(session, 0, kPeer, 0, 23, 450), 0);
  EXPECT_TRUE(session.Open);
  EXPECT_EQ(session.Handle, 1);
  EXPECT_EQ(Net().LastHandle, 1);
  EXPECT_NE(session.BoundPort, 0);
  EXPECT_EQ(session.State, StateEstablished);
  EXPECT_EQ(session.DestinationIp, kPeer);
  EXPECT_EQ(session.DestinationPort, 0);  // the open's status step does not copy ports
  EXPECT_EQ(session.Active, 1);
  EXPECT_EQ(session.Buffer.Count, 0);     // record cleared
  EXPECT_EQ(session.RemotePort, 23);
}

TEST_F(NetworkTest, FailedOpenKeepsOnlyArgumentsAndReports) {
  stack.openOutcomes.push_back({ErrNoHandles});
  // A stale handle must not survive a failed open, or later calls could act on some other
  // connection.
  session.Handle = 99;
  EXPECT_EQ(Tcp_Open(session, 0, kPeer, 0, 23, 450), ErrNoHandles);
  EXPECT_FALSE(session.Open);
  EXPECT_EQ(session.Handle, 0);
  EXPECT_EQ(session.RemoteAddress, kPeer);
  EXPECT_EQ(session.Result, ErrNoHandles);
  EXPECT_EQ(console.output, "[ERROR:err_nohandles@ Tcp_Open]\n");
}

TEST_F(NetworkTest, StatusAfterTimedOutOpenReturnsTimeout) {
  stack.openOutcomes.push_back({ErrTimeout});
  EXPECT_EQ(Tcp_Open(session, 0, kPeer, 0, 23, 450), ErrTimeout);
  // The status call hands back the result of the operation before it, here the open's time-out.
  EXPECT_EQ(Tcp_Status(session, 0), ErrTimeout);
  EXPECT_EQ(console.output, "");  // time-outs are never reported
}

// The 4000 bytes come out as 1500, 1500 and 1000. Count never adds up across gets, because each
// one replaces the packet, and LineEnd is set only by the get that takes the last byte. A get with
// nothing waiting still returns 0 and leaves the packet empty.
TEST_F(NetworkTest, GetNeverExceedsPacketAndOverwrites) {
  ASSERT_EQ(Tcp_Open(session, 0, kPeer, 0, 23, 450), 0);
  EXPECT_EQ(Tcp_Get(session, 1, 0), 0);
  EXPECT_EQ(session.Buffer.Count, 0);
  stack.Arrive(1, std::string(4000, 'x'), true);
  EXPECT_EQ(Tcp_Get(session, 1, 0), 0);
  EXPECT_EQ(session.Buffer.Count, 1500);
  EXPECT_EQ(session.Transferred, 1500);
  EXPECT_FALSE(session.LineEnd);
  EXPECT_EQ(session.BytesReady, 2500);  // status refreshed after the get
  Tcp_Get(session, 1, 0);
  Tcp_Get(session, 1, 0);
  EXPECT_EQ(session.Buffer.Count, 1000);
  EXPECT_TRUE(session.LineEnd);
}

TEST_F(NetworkTest, StatusReturnsLastResultNotItsOwn) {
  ASSERT_EQ(Tcp_Open(session, 0, kPeer, 0, 23, 450), 0);
  // Only the status query fails from here on. The get still returns its own 0, so a caller that
  // wants the query's failure has to look at session.Result after Tcp_State.
  stack.Tcp(1).statusResult = ErrBadSession;
  EXPECT_EQ(Tcp_Get(session, 1, 0), 0);
  EXPECT_EQ(Tcp_Status(session, 0), 0);
  EXPECT_EQ(Tcp_State(session), StateEstablished);
  EXPECT_EQ(session.Result, ErrBadSession);  // Tcp_State stores the query's own code
}

// A put does not consume the packet: Count stays 5, so the caller must replace or empty it before
// sending something else. After the reset both the put and its follow-up status query fail, which
// gives two reports for one call.
TEST_F(NetworkTest, PutLeavesCountAndReportsTwice) {
  ASSERT_EQ(Tcp_Open(session, 0, kPeer, 0, 23, 450), 0);
  AddBuffer(session.Buffer, 0, "hello");
  EXPECT_EQ(Tcp_Put(session, 4, 65535), 0);
  EXPECT_EQ(session.Transferred, 5);
  EXPECT_EQ(session.Buffer.Count, 5);
  EXPECT_EQ(stack.Tcp(1).sent, "hello");
  stack.PeerReset(1);
  EXPECT_EQ(Tcp_Put(session, 4, 65535), ErrBadHandle);
  EXPECT_EQ(session.Transferred, 0);
  EXPECT_EQ(console.output, "[ERROR:err_badhandle@ Tcp_Put]\n[ERROR:err_badhandle@ Tcp_Status]\n");
}

TEST_F(NetworkTest, CloseKeepsOpenOnlyForDrop) {
  // Open survives only modes 1 and 3 with a time-out of 0; mode 1 with 150 clears it, and so does
  // mode 0 with either time-out.
  struct { std::uint8_t mode; std::uint16_t timeout; bool open; } cases[] = {
      {1, 0, true}, {0, 350, false}, {1, 150, false}, {0, 0, false}, {3, 0, true}};
  for (const auto& c : cases) {
    ASSERT_EQ(Tcp_Open(session, 0, kPeer, 0, 23, 450), 0);
    Tcp_Close(session, c.mode, c.timeout);
    EXPECT_EQ(session.Open, c.open) << int(c.mode) << "/" << c.timeout;
  }
  // A closed handle used again answers a result code, never a crash.
  EXPECT_EQ(Tcp_Close(session, 0, 350), ErrBadHandle);
  // The last case, 3/0, left Open true, so this shows the flag being cleared even though the close
  // itself failed.
  EXPECT_FALSE(session.Open);
}

TEST_F(NetworkTest, UdpBookkeeping) {
  UdpSession udp;
  udp.RecvIdent = 5;
  ASSERT_EQ(Udp_Open(udp, 0, kPeer, 0, 53), 0);
  EXPECT_EQ(udp.RecvIdent, 0);
  // The answer is queued during the send, so the first receive finds it and the second times out.
  // The parameter 0x0201 arrives split into low byte 0x01 and high byte 0x02.
  stack.onUdpSend = [](std::uint16_t, FakeStack::UdpEndpoint& e, const FakeStack::Datagram& d) {
    e.incoming.push_back({"answer:" + d.bytes, d.ident, 0x0201});
  };
  AddBuffer(udp.Buffer, 0, "query");
  EXPECT_EQ(Udp_Send(udp, 0, 0x1234, 0, 0, 275), 0);
  EXPECT_EQ(stack.LastUdp().sent.at(0).ident, 0x1234);
  EXPECT_EQ(udp.Transferred, 5);
  EXPECT_EQ(Udp_Recv(udp, 0, 275), 0);
  EXPECT_EQ(std::string(udp.Buffer.Bytes.begin(), udp.Buffer.Bytes.begin() + udp.Buffer.Count), "answer:query");
  EXPECT_EQ(udp.RecvIdent, 0x1234);
  EXPECT_EQ(udp.RecvParamLow, 0x01);
  EXPECT_EQ(udp.RecvParamHigh, 0x02);
  EXPECT_EQ(Udp_Recv(udp, 0, 275), ErrTimeout);
  EXPECT_EQ(Udp_Close(udp, 0), 0);
  EXPECT_EQ(Udp_Close(udp, 0), ErrBadHandle);
  stack.udpOpenResults.push_back(ErrNoHandles);
  EXPECT_EQ(Udp_Open(udp, 0, kPeer, 0, 53), ErrNoHandles);
  EXPECT_EQ(udp.Handle, 0);
}

// Mode 0 replaces and mode 1 appends. 600 + 1000 exceeds 1500 and is refused whole, leaving 600;
// 600 + 900 fits exactly, since no byte is kept free here as it is in the line reader.
TEST_F(NetworkTest, AddBuffer) {
  PacketBuffer b;
  AddBuffer(b, 0, std::string(600, 'a'));
  AddBuffer(b, 1, std::string(1000, 'b'));
  EXPECT_EQ(b.Count, 600);
  EXPECT_EQ(console.output, "Buffer Overflow locally ERROR IN ADDBUFFER \n");
  AddBuffer(b, 1, std::string(900, 'c'));
  EXPECT_EQ(b.Count, 1500);
  AddBuffer(b, 0, std::string(255, 'd'));
  EXPECT_EQ(b.Count, 255);
  AddBuffer(b, 0, std::string(1501, 'e'));  // replace that does not fit leaves it empty
  EXPECT_EQ(b.Count, 0);
}

// Codes 0 and 5 stay silent even with all reports on, while 2 prints with them off. A code without
// a name is shown by its number, and an empty context gets a stock text.
TEST_F(NetworkTest, ReportRules) {
  struct { ResultCode code; bool all; bool ready; const char* context; const char* printed; } cases[] = {
      {0, true, true, "X", ""},
      {5, true, true, "X", ""},
      {9, true, true, "X", "[ERROR:err_(9)@ X]\n"},
      {2, false, true, "X", "[ERROR:err_critical@ X]\n"},
      {4, false, true, "X", ""},
      {4, true, false, "X", ""},
      {8, true, true, "", "[ERROR:err_notattached@ Unspecified details]\n"},
  };
  for (const auto& c : cases) {
    console.output.clear();
    // The code is taken from the global last result; the call itself receives only the context.
    Net().LastResult = c.code;
    Net().ReportAllErrors = c.all;
    Net().DriverReady = c.ready;
    ReportDriverError(c.context);
    EXPECT_EQ(console.output, c.printed) << int(c.code);
  }
}

// A busy driver makes the call run the hook until the flag drops, here on the third run. The
// Tcp_State inside the hook meets the same busy flag, and without the guard against nesting it
// would call the hook again without end.
TEST_F(NetworkTest, CriticalFlagWaitsThroughHookAndNeverNests) {
  stack.hasCriticalFlag = true;
  Net().CriticalFlag = stack.CriticalFlag();
  stack.busy = 1;
  int hookRuns = 0;
  Net().WaitHook = [&] {
    ++hookRuns;
    Tcp_State(session);  // a hook that makes driver calls must not wait again
    if (hookRuns == 3) stack.busy = 0;
  };
  ASSERT_EQ(Tcp_Open(session, 0, kPeer, 0, 23, 450), 0);
  EXPECT_EQ(hookRuns, 3);
  // With NoWait the call goes ahead although the flag is up, so the hook count stays at 3.
  Net().NoWait = true;
  stack.busy = 1;
  Tcp_State(session);
  EXPECT_EQ(hookRuns, 3);
}

// A busy flag only adds a mark and the poll still happens; NoIo adds its own mark and holds the
// poll back, so the count stays 1.
TEST_F(NetworkTest, PollDriverMarks) {
  stack.hasCriticalFlag = true;
  Net().CriticalFlag = stack.CriticalFlag();
  stack.busy = 1;
  PollDriver();
  EXPECT_EQ(console.output, "[!!ERROR!!]");
  EXPECT_EQ(stack.polls, 1);  // Num Lock is never on here, so it still polls
  Net().NoIo = true;
  PollDriver();
  EXPECT_EQ(console.output, "[!!ERROR!!][!!ERROR!!][NOIO]");
  EXPECT_EQ(stack.polls, 1);
}

// 11 is the last number with a name; anything higher must give the fixed text instead of indexing
// past the names.
TEST_F(NetworkTest, StateNames) {
  EXPECT_EQ(TcpStateName(0), "ERROR");
  EXPECT_EQ(TcpStateName(7), "CLOSE-WAIT");
  EXPECT_EQ(TcpStateName(11), "CLOSED");
  EXPECT_EQ(TcpStateName(12), "TOO_HIGH");
  EXPECT_EQ(TcpStateName(200), "TOO_HIGH");
}

// Marks follow the clock, not the number of calls: 30 calls over 1.5 s print two. The silent hook
// prints nothing but counts as well, hence 60.
TEST_F(NetworkTest, DefaultWaitHooks) {
  ManualClock clock;
  const ClockScope useClock(clock);
  auto shown = DefaultWaitHook(true);
  auto silent = DefaultWaitHook(false);
  for (int slice = 0; slice < 30; ++slice) {  // 1.5 s of 50 ms wait slices
    shown();
    silent();
    clock.nowMs += 50;
  }
  EXPECT_EQ(console.output, "[WAIT][WAIT]");
  EXPECT_EQ(Net().WaitCount, 60u);
}

using NetworkStartupDeathTest = NetworkTest;

TEST_F(NetworkStartupDeathTest, VectorArgument) {
  struct { const char* arg; const char* message; } cases[] = {
      {"0x5F", "Invalid Interrupt number \\(0x5F\\)"},
      {"0xZZ", "Invalid Interrupt number \\(0x00\\)"},
      {"0x80", "Invalid Interrupt number \\(0x80\\)"},
  };
  SetConsoleSink(nullptr);
  for (const auto& c : cases) {
    // EXPECT_EXIT runs the startup in a child process, so the exit does not end the test program
    // and this process keeps its state.
    EXPECT_EXIT(NetworkStartup(stack, c.arg, true), ::testing::ExitedWithCode(255), "") << c.arg;
  }
  stack.probeSucceeds = false;
  // An empty argument gets past the vector check, which would exit with 255, and ends at the
  // failed probe with 61.
  EXPECT_EXIT(NetworkStartup(stack, "", true), ::testing::ExitedWithCode(61), "");
}

TEST_F(NetworkTest, StartupPrintsDebugAndExitingStep) {
  stack.config.DebugLevel = 3;
  NetworkStartup(stack, "0x62", false);
  EXPECT_EQ(console.output, "    DEBUG = 3\n\n");
  EXPECT_TRUE(Net().DriverReady);
  EXPECT_EQ(Net().DriverVector, 0x62);
  // Verbose is set after the startup and still takes effect, because the exit step reads it when
  // it runs.
  Net().Verbose = true;
  RunExitSteps();
  EXPECT_EQ(console.output, "    DEBUG = 3\n\n\nExiting\n");
}

}  // namespace
}  // namespace halyard
