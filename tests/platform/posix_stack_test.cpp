// PosixStack through the network layer's operations, against real peers on loopback. Every peer
// binds port 0, so the cases run in parallel.
#include "platform/posix_stack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "net/network.h"
#include "support/console_out.h"

namespace halyard {
namespace {

const IpAddress kLoopback = IpAddress::Of(127, 0, 0, 1);

// A descriptor of the test's own peer, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

Fd Socket(int type) { return Fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0)); }

Fd Listener(std::uint16_t& port, int backlog = 8, int receiveBuffer = 0) {
  Fd fd = Socket(SOCK_STREAM);
  if (receiveBuffer > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a = LoopbackAddress(0);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(fd.get(), backlog), 0);
  port = LocalPort(fd.get());
  return fd;
}

Fd AcceptWithin(int listener, int ms) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return Fd();
  return Fd(::accept(listener, nullptr, nullptr));
}

Fd ConnectTo(std::uint16_t port) {
  Fd fd = Socket(SOCK_STREAM);
  sockaddr_in a = LoopbackAddress(port);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads until n bytes came, the peer closed or 5 s passed.
std::string ReadUpTo(int fd, std::size_t n) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    char chunk[4096];
    ssize_t r = ::recv(fd, chunk, std::min(sizeof chunk, n - got.size()), 0);
    if (r <= 0) break;
    got.append(chunk, static_cast<std::size_t>(r));
  }
  return got;
}

// What a peer's next read says: the bytes, "EOF" or "RESET".
std::string PeerReadOutcome(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return "NOTHING";
  char chunk[64];
  ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
  if (r > 0) return std::string(chunk, static_cast<std::size_t>(r));
  if (r == 0) return "EOF";
  return errno == ECONNRESET ? "RESET" : "ERROR";
}

void ResetClose(Fd& fd) {
  linger abort{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  fd.Reset();
}

std::string Text(const PacketBuffer& b) { return std::string(b.Bytes.begin(), b.Bytes.begin() + b.Count); }

class PosixStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNetwork(&stack);
    Net().DriverReady = true;
    Net().WaitHook = [this] { ++hookCalls; };
    SetConsoleSink(&console);
  }
  void TearDown() override {
    SetConsoleSink(nullptr);
    ResetNetwork(nullptr);
  }

  // Polls and refreshes the record until the condition holds, for at most 5 s.
  bool Until(TcpSession& s, const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      PollDriver();
      Tcp_Status(s, 0);
      if (condition()) return true;
    }
    return false;
  }

  // Opens session to a fresh peer and returns the peer's end.
  Fd Connected() {
    std::uint16_t port;
    Fd listener = Listener(port);
    EXPECT_EQ(Tcp_Open(session, 0, kLoopback, 0, port, 450), 0);
    return AcceptWithin(listener.get(), 5000);
  }

  PosixStack stack;
  RecordingConsole console;
  int hookCalls = 0;
  TcpSession session;
};

TEST_F(PosixStackTest, ConnectFillsRecordFromTheSocket) {
  std::uint16_t port;
  Fd listener = Listener(port);
  ASSERT_EQ(Tcp_Open(session, 0, kLoopback, 0, port, 450), 0);
  Fd peer = AcceptWithin(listener.get(), 5000);
  ASSERT_GE(peer.get(), 0);
  EXPECT_TRUE(session.Open);
  EXPECT_EQ(session.State, StateEstablished);
  EXPECT_EQ(session.Active, 1);
  EXPECT_EQ(session.IpProtocol, 6);
  EXPECT_EQ(session.DestinationIp, kLoopback);
  EXPECT_EQ(Tcp_Status(session, 0), 0);
  EXPECT_EQ(session.DestinationPort, port);
  EXPECT_EQ(session.SourcePort, session.BoundPort);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getpeername(peer.get(), reinterpret_cast<sockaddr*>(&a), &len);
  EXPECT_EQ(ntohs(a.sin_port), session.BoundPort);
  EXPECT_EQ(console.output, "");
}

// Refused, timed out and "no address" all answer err_timeout, so callers say "No Response".
TEST_F(PosixStackTest, ConnectWithoutAnswerIsTimeout) {
  struct Case {
    const char* name;
    std::function<IpAddress(std::uint16_t& port, std::vector<Fd>& keep)> peer;
    std::uint16_t timeout;
  };
  const Case cases[] = {
      {"Refused",
       [](std::uint16_t& port, std::vector<Fd>&) {
         Listener(port);  // closed again at once: nothing listens there
         return kLoopback;
       },
       450},
      // A listener with backlog 0 and one connection queued drops further SYNs.
      {"TimedOut",
       [](std::uint16_t& port, std::vector<Fd>& keep) {
         keep.push_back(Listener(port, 0));
         keep.push_back(ConnectTo(port));
         return kLoopback;
       },
       30},
      {"NoAddress",
       [](std::uint16_t& port, std::vector<Fd>&) {
         port = 23;
         return NullAddress;
       },
       450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Fd> keep;
    std::uint16_t port = 0;
    IpAddress address = c.peer(port, keep);
    hookCalls = 0;
    session.Handle = 7;
    EXPECT_EQ(Tcp_Open(session, 0, address, 0, port, c.timeout), ErrTimeout);
    EXPECT_FALSE(session.Open);
    EXPECT_EQ(session.Handle, 0);
    EXPECT_EQ(Tcp_Status(session, 0), ErrTimeout);
    if (std::string_view(c.name) == "TimedOut") {
      EXPECT_GT(hookCalls, 0);  // waited in slices
    }
  }
  EXPECT_EQ(console.output, "");
}

TEST_F(PosixStackTest, ListenAcceptsOneClientDropAndListenAgain) {
  TcpSession ident;
  ASSERT_EQ(Tcp_Open(ident, 1, NullAddress, 0, 0, 0), 0);
  const std::uint16_t port = ident.BoundPort;
  ASSERT_NE(port, 0);
  EXPECT_EQ(ident.State, StateListen);

  TcpSession second;
  EXPECT_NE(Tcp_Open(second, 1, NullAddress, port, 0, 0), 0);  // the port is in use
  EXPECT_FALSE(second.Open);
  EXPECT_EQ(console.output, "[ERROR:err_alreadyattached@ Tcp_Open]\n");

  Fd first = ConnectTo(port);
  ASSERT_TRUE(Until(ident, [&] { return ident.State == StateEstablished; }));
  EXPECT_EQ(ident.DestinationIp, kLoopback);
  EXPECT_EQ(ident.DestinationPort, LocalPort(first.get()));
  Fd queued = ConnectTo(port);
  Tcp_Status(ident, 0);
  EXPECT_EQ(ident.DestinationPort, LocalPort(first.get()));  // still the first client

  AddBuffer(ident.Buffer, 0, "1, 2 : USERID : UNIX : x");
  ASSERT_EQ(Tcp_Put(ident, 6, 375), 0);
  EXPECT_EQ(ReadUpTo(first.get(), 26), "1, 2 : USERID : UNIX : x\r\n");

  EXPECT_EQ(Tcp_Close(ident, 1, 0), 0);
  EXPECT_TRUE(ident.Open);
  EXPECT_EQ(PeerReadOutcome(first.get()), "RESET");
  EXPECT_EQ(PeerReadOutcome(queued.get()), "NOTHING");  // still waiting in the kept listener

  // Listening again on the port takes the kept listener: the queued client is next.
  ASSERT_EQ(Tcp_Open(ident, 1, NullAddress, port, 0, 0), 0);
  EXPECT_TRUE(Until(ident, [&] { return ident.State == StateEstablished; }));
  EXPECT_EQ(ident.DestinationPort, LocalPort(queued.get()));
  EXPECT_EQ(Tcp_Close(ident, 1, 0), 0);
  ASSERT_EQ(Tcp_Open(ident, 1, NullAddress, port, 0, 0), 0);
  EXPECT_EQ(ident.State, StateListen);
  Fd third = ConnectTo(port);
  EXPECT_TRUE(Until(ident, [&] { return ident.State == StateEstablished; }));
  EXPECT_EQ(ident.DestinationPort, LocalPort(third.get()));

  // A close that is no drop ends the listener: the port is free for anyone.
  EXPECT_EQ(Tcp_Close(ident, 0, 0), 0);
  TcpSession other;
  EXPECT_EQ(Tcp_Open(other, 1, NullAddress, port, 0, 0), 0);
}

TEST_F(PosixStackTest, LineModeGetsEndAtLineFeedWithFlag) {
  Fd peer = Connected();
  struct Step {
    const char* send;      // what the peer sends before this get ("" for nothing)
    std::uint8_t mode;
    const char* expected;  // what the get delivers
    bool lineEnd;
  };
  const Step steps[] = {
      {"ab", 3, "ab", false},  // a line split across segments
      {"c\n", 3, "c\n", true},
      {"one\ntwo\nthr", 3, "one\n", true},  // two lines and a piece in one segment
      {"", 3, "two\n", true},
      {"", 3, "thr", false},
      {"", 3, "", false},
      {"p\nq\n", 3, "p\n", true},
      {"", 1, "q\n", false},  // mode 1 takes what line mode left, in order
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.expected);
    std::string_view send = s.send;
    if (!send.empty()) {
      SendAll(peer.get(), send);
      ASSERT_TRUE(Until(session, [&] { return session.BytesReady >= send.size(); }));
    }
    EXPECT_EQ(Tcp_Get(session, s.mode, 0), 0);
    EXPECT_EQ(Text(session.Buffer), s.expected);
    EXPECT_EQ(session.LineEnd, s.lineEnd);
  }

  // A line longer than a packet comes in pieces of 1500; the flag comes with the LF.
  SendAll(peer.get(), std::string(1600, 'x') + "\n");
  ASSERT_TRUE(Until(session, [&] { return session.BytesReady == 1601; }));
  Tcp_Get(session, 3, 0);
  EXPECT_EQ(session.Buffer.Count, 1500);
  EXPECT_FALSE(session.LineEnd);
  EXPECT_EQ(session.BytesReady, 101);
  Tcp_Get(session, 3, 0);
  EXPECT_EQ(session.Buffer.Count, 101);
  EXPECT_TRUE(session.LineEnd);
}

// A TELNET Synch sends its DM byte as urgent data; it must stay in the stream, in its place.
TEST_F(PosixStackTest, UrgentByteStaysInTheStream) {
  Fd peer = Connected();
  SendAll(peer.get(), "\xff");
  ASSERT_EQ(::send(peer.get(), "\xf2", 1, MSG_OOB), 1);
  SendAll(peer.get(), "after");
  ASSERT_TRUE(Until(session, [&] { return session.BytesReady == 7; }));
  std::string got;
  for (int i = 0; i < 10 && got.size() < 7; ++i) {
    Tcp_Get(session, 1, 0);
    got += Text(session.Buffer);
  }
  EXPECT_EQ(got, "\xff\xf2" "after");
  EXPECT_EQ(session.BytesReady, 0);
}

TEST_F(PosixStackTest, PutModesAndByteCounters) {
  Fd peer = Connected();
  AddBuffer(session.Buffer, 0, "hello");
  EXPECT_EQ(Tcp_Put(session, 6, 375), 0);
  EXPECT_EQ(session.Transferred, 5);
  EXPECT_EQ(session.Buffer.Count, 5);
  EXPECT_EQ(ReadUpTo(peer.get(), 7), "hello\r\n");
  TcpSendString(session, "x");
  EXPECT_EQ(ReadUpTo(peer.get(), 1), "x");

  SendAll(peer.get(), "1234567");
  ASSERT_TRUE(Until(session, [&] { return session.BytesReady == 7; }));
  Tcp_Get(session, 1, 0);
  PollDriver();
  EXPECT_EQ(Net().PollValueA, 7);  // received
  EXPECT_EQ(Net().PollValueB, 8);  // sent: "hello" CR LF and "x"
}

TEST_F(PosixStackTest, PeerCloseReadsCloseWaitWhileBytesWait) {
  Fd peer = Connected();
  SendAll(peer.get(), "last words\n");
  ::shutdown(peer.get(), SHUT_WR);
  ASSERT_TRUE(Until(session, [&] { return session.State == StateCloseWait; }));
  EXPECT_EQ(session.BytesReady, 11);
  EXPECT_EQ(Tcp_State(session), StateCloseWait);
  EXPECT_EQ(session.Result, 0);

  EXPECT_EQ(Tcp_Get(session, 3, 0), 0);
  EXPECT_EQ(Text(session.Buffer), "last words\n");
  EXPECT_EQ(Tcp_State(session), StateCloseWait);
  EXPECT_EQ(session.BytesReady, 0);
  EXPECT_EQ(session.Result, 0);
  EXPECT_EQ(Tcp_Get(session, 1, 0), 0);
  EXPECT_EQ(session.Buffer.Count, 0);

  // The other direction still works until we close.
  TcpSendString(session, "bye");
  EXPECT_EQ(session.Result, 0);
  EXPECT_EQ(ReadUpTo(peer.get(), 3), "bye");
  EXPECT_EQ(Tcp_Close(session, 0, 350), 0);
  EXPECT_EQ(PeerReadOutcome(peer.get()), "EOF");
  EXPECT_EQ(console.output, "");
}

TEST_F(PosixStackTest, PeerResetMidReadEndsWithResultCode) {
  Fd peer = Connected();
  const std::string sent(3000, 'r');
  SendAll(peer.get(), sent);
  ASSERT_TRUE(Until(session, [&] { return session.BytesReady > 0; }));
  Tcp_Get(session, 1, 0);  // part of it read, the rest waits
  std::string got = Text(session.Buffer);
  ResetClose(peer);

  ASSERT_TRUE(Until(session, [&] {
    if (session.BytesReady > 0) {
      Tcp_Get(session, 1, 0);
      got += Text(session.Buffer);
    }
    return Tcp_State(session) == StateClosed;
  }));
  EXPECT_EQ(sent.compare(0, got.size(), got), 0);  // what came is in order
  EXPECT_EQ(session.Result, ErrBadHandle);
  EXPECT_EQ(Tcp_Get(session, 1, 0), ErrBadHandle);
  EXPECT_EQ(session.Buffer.Count, 0);
  AddBuffer(session.Buffer, 0, "late");
  EXPECT_EQ(Tcp_Put(session, 4, 100), ErrBadHandle);  // no SIGPIPE either
  EXPECT_EQ(Tcp_Close(session, 0, 350), 0);
  EXPECT_FALSE(session.Open);
}

// The poll reads what arrived and its answers stand in for the kernel's until the next poll: an
// event after a poll ends the next poll's wait at once and shows in the status after it, and a
// caller that stops polling gets the kernel's own answers again.
TEST_F(PosixStackTest, WhatArrivesAfterAPollShowsAtTheNextPoll) {
  // Polls with a long wait; the event must end it well before.
  auto pollSeesIt = [](TcpSession& s) {
    Net().PollWaitMs = 3000;
    const auto start = std::chrono::steady_clock::now();
    PollDriver();
    Tcp_Status(s, 0);
    return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500);
  };
  Net().PollWaitMs = 0;
  Fd peer = Connected();
  PollDriver();
  SendAll(peer.get(), "first");
  EXPECT_TRUE(pollSeesIt(session));
  EXPECT_EQ(session.BytesReady, 5);
  EXPECT_EQ(session.State, StateEstablished);
  Tcp_Get(session, 1, 0);
  EXPECT_EQ(Text(session.Buffer), "first");
  EXPECT_EQ(session.BytesReady, 0);

  // A put makes the send queue worth asking again; the answer says when it has gone.
  TcpSendString(session, "reply");
  EXPECT_EQ(ReadUpTo(peer.get(), 5), "reply");
  ASSERT_TRUE(Until(session, [&] { return session.BytesGoing == 0; }));

  // No poll for longer than a pass: the status asks the kernel.
  Net().PollWaitMs = 0;
  PollDriver();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  SendAll(peer.get(), "late");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Tcp_Status(session, 0);
  EXPECT_EQ(session.BytesReady, 4);

  ::shutdown(peer.get(), SHUT_WR);
  EXPECT_TRUE(pollSeesIt(session));
  EXPECT_EQ(session.State, StateCloseWait);
  EXPECT_EQ(session.BytesReady, 4);
  Tcp_Get(session, 1, 0);
  EXPECT_EQ(Tcp_State(session), StateCloseWait);
  EXPECT_EQ(session.BytesReady, 0);

  // A reset after a poll: the next poll ends at once and the status ends the loops.
  TcpSession other;
  std::uint16_t port;
  Fd listener = Listener(port);
  ASSERT_EQ(Tcp_Open(other, 0, kLoopback, 0, port, 450), 0);
  Fd otherPeer = AcceptWithin(listener.get(), 5000);
  Net().PollWaitMs = 0;
  PollDriver();
  Tcp_Status(other, 0);
  ASSERT_EQ(other.State, StateEstablished);
  ResetClose(otherPeer);
  EXPECT_TRUE(pollSeesIt(other));
  EXPECT_EQ(Tcp_State(other), StateClosed);
  EXPECT_EQ(other.Result, ErrBadHandle);
  EXPECT_EQ(Tcp_Close(other, 0, 350), 0);
}

// A listening record: a client arriving after a poll is taken at the next poll, and without
// polls by the status query itself.
TEST_F(PosixStackTest, ClientAfterAPollIsTakenAtTheNextPoll) {
  TcpSession ident;
  ASSERT_EQ(Tcp_Open(ident, 1, NullAddress, 0, 0, 0), 0);
  Net().PollWaitMs = 0;
  PollDriver();
  Fd first = ConnectTo(ident.BoundPort);
  Net().PollWaitMs = 3000;
  const auto start = std::chrono::steady_clock::now();
  PollDriver();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(Tcp_State(ident), StateEstablished);
  EXPECT_EQ(ident.DestinationPort, 0);  // Tcp_State fills only the state and the counts
  Tcp_Status(ident, 0);
  EXPECT_EQ(ident.DestinationPort, LocalPort(first.get()));
  EXPECT_EQ(Tcp_Close(ident, 1, 0), 0);

  ASSERT_EQ(Tcp_Open(ident, 1, NullAddress, ident.BoundPort, 0, 0), 0);
  Net().PollWaitMs = 0;
  PollDriver();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Fd second = ConnectTo(ident.BoundPort);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Tcp_Status(ident, 0);
  EXPECT_EQ(ident.State, StateEstablished);
  EXPECT_EQ(ident.DestinationPort, LocalPort(second.get()));
  EXPECT_EQ(Tcp_Close(ident, 0, 0), 0);
}

// A watched input (the keyboard) is quiet only while the last poll's answer that it had nothing
// to read stands: never before a poll, not after one that saw it readable, not long after.
TEST_F(PosixStackTest, WatchedInputQuietOnlyUntilTheNextPoll) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  PosixStack own;
  own.WatchInput(readEnd.get());
  EXPECT_FALSE(own.InputQuiet(readEnd.get()));  // no poll yet
  own.Poll(0);
  EXPECT_TRUE(own.InputQuiet(readEnd.get()));
  EXPECT_FALSE(own.InputQuiet(writeEnd.get()));  // not watched
  ASSERT_EQ(::write(writeEnd.get(), "k", 1), 1);
  const auto start = std::chrono::steady_clock::now();
  own.Poll(3000);  // the key ends the wait and is no longer quiet
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_FALSE(own.InputQuiet(readEnd.get()));
  char key;
  ASSERT_EQ(::read(readEnd.get(), &key, 1), 1);
  own.Poll(0);
  EXPECT_TRUE(own.InputQuiet(readEnd.get()));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(own.InputQuiet(readEnd.get()));  // a reader that stops polling asks for itself
}

// In a flood a poll soon after the last one may be skipped while a whole block is held; what
// arrives meanwhile (a key, the peer's FIN) shows at a poll a few milliseconds later.
TEST_F(PosixStackTest, WhatArrivesBehindAHeldBlockShowsSoon) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  stack.WatchInput(readEnd.get());
  Net().PollWaitMs = 0;
  Fd peer = Connected();
  SendAll(peer.get(), std::string(4 * PacketBytes, 'x'));
  ASSERT_TRUE(Until(session, [&] { return session.BytesReady == 4 * PacketBytes; }));
  EXPECT_TRUE(stack.InputQuiet(readEnd.get()));
  ASSERT_EQ(::write(writeEnd.get(), "k", 1), 1);
  ::shutdown(peer.get(), SHUT_WR);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  PollDriver();
  Tcp_Status(session, 0);
  EXPECT_FALSE(stack.InputQuiet(readEnd.get()));
  EXPECT_EQ(session.State, StateCloseWait);
  EXPECT_EQ(session.BytesReady, 4 * PacketBytes);
}

TEST_F(PosixStackTest, PeerResetMidPutEndsTheWait) {
  std::uint16_t port;
  Fd listener = Listener(port, 8, 4096);  // a small window fills quickly
  ASSERT_EQ(Tcp_Open(session, 0, kLoopback, 0, port, 450), 0);
  Fd peer = AcceptWithin(listener.get(), 5000);
  session.Buffer.Count = 1500;
  int puts = 0;
  while (Tcp_Put(session, 4, 0) == 0 && ++puts < 100000) {
  }
  ASSERT_EQ(session.Result, ErrTimeout);  // the kernel holds no more
  console.output.clear();

  std::thread resetter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ResetClose(peer);
  });
  // Like the status-line redraw, the hook makes driver calls of its own while the put waits.
  Net().WaitHook = [this] {
    ++hookCalls;
    Tcp_Status(session, 0);
  };
  EXPECT_EQ(Tcp_Put(session, 4, 1000), ErrBadHandle);
  resetter.join();
  EXPECT_GT(hookCalls, 0);
  EXPECT_LT(session.Transferred, 1500);
  EXPECT_EQ(Tcp_State(session), StateClosed);
  EXPECT_EQ(Tcp_Close(session, 0, 350), 0);
}

// 10 MB sent at once arrive whole and in order, never more than 1500 bytes a get, in either mode.
TEST_F(PosixStackTest, TenMegabytesInPacketSizedGets) {
  constexpr std::size_t kTotal = 10 * 1024 * 1024;
  auto byteAt = [](std::size_t i) { return static_cast<char>((i * 2654435761u) >> 13); };
  Fd peer = Connected();
  std::thread sender([&] {
    std::string chunk;
    std::size_t offset = 0, size = 1;
    while (offset < kTotal) {
      size = (size * 7 + 1) % 70000 + 1;
      chunk.clear();
      for (std::size_t i = offset; i < std::min(kTotal, offset + size); ++i) chunk.push_back(byteAt(i));
      SendAll(peer.get(), chunk);
      offset += chunk.size();
    }
    peer.Reset();
  });
  std::size_t received = 0, gets = 0, mismatches = 0, oversize = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    PollDriver();
    Tcp_Status(session, 0);
    if (session.BytesReady > 0) {
      Tcp_Get(session, ++gets % 3 == 0 ? 3 : 1, 0);
      if (session.Buffer.Count > 1500) ++oversize;
      for (std::size_t i = 0; i < session.Buffer.Count; ++i) {
        if (session.Buffer.Bytes[i] != static_cast<std::uint8_t>(byteAt(received + i))) ++mismatches;
      }
      received += session.Buffer.Count;
    }
    if (Tcp_State(session) == StateCloseWait && session.BytesReady == 0) break;
  }
  sender.join();
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(oversize, 0u);
}

TEST_F(PosixStackTest, UdpExchangeOnlyWithTheServerAsked) {
  Fd server = Socket(SOCK_DGRAM);
  sockaddr_in a = LoopbackAddress(0);
  ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::uint16_t serverPort = LocalPort(server.get());

  UdpSession udp;
  ASSERT_EQ(Udp_Open(udp, 0, kLoopback, 0, serverPort), 0);
  ASSERT_NE(udp.BoundPort, 0);
  Fd forger = Socket(SOCK_DGRAM);
  sockaddr_in client = LoopbackAddress(udp.BoundPort);
  ::sendto(forger.get(), "forged", 6, 0, reinterpret_cast<sockaddr*>(&client), sizeof client);

  AddBuffer(udp.Buffer, 0, "query");
  EXPECT_EQ(Udp_Send(udp, 0, 0x1234, 0, 0, 275), 0);
  EXPECT_EQ(udp.Transferred, 5);
  char got[64];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(server.get(), got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from), &len);
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "query");
  EXPECT_EQ(ntohs(from.sin_port), udp.BoundPort);
  ::sendto(server.get(), "answer", 6, 0, reinterpret_cast<sockaddr*>(&from), len);

  EXPECT_EQ(Udp_Recv(udp, 0, 275), 0);
  EXPECT_EQ(Text(udp.Buffer), "answer");
  EXPECT_EQ(udp.RecvIdent, 0);
  EXPECT_EQ(Udp_Recv(udp, 0, 10), ErrTimeout);  // the forged datagram never shows
  EXPECT_EQ(Udp_Close(udp, 0), 0);

  // A server port where nothing listens: the ICMP answer counts as no answer.
  std::uint16_t deadPort = serverPort;
  server.Reset();
  ASSERT_EQ(Udp_Open(udp, 0, kLoopback, 0, deadPort), 0);
  EXPECT_EQ(Udp_Send(udp, 0, 1, 0, 0, 275), 0);
  EXPECT_EQ(Udp_Recv(udp, 0, 20), ErrTimeout);
  EXPECT_EQ(Udp_Send(udp, 0, 2, 0, 0, 275), 0);
  EXPECT_EQ(console.output, "");
}

TEST_F(PosixStackTest, HandleAfterCloseAnswersBadHandle) {
  Fd peer = Connected();
  ASSERT_EQ(Tcp_Close(session, 0, 350), 0);
  EXPECT_FALSE(session.Open);
  EXPECT_EQ(Tcp_Get(session, 1, 0), ErrBadHandle);
  AddBuffer(session.Buffer, 0, "x");
  EXPECT_EQ(Tcp_Put(session, 4, 10), ErrBadHandle);
  EXPECT_EQ(Tcp_State(session), StateError);
  EXPECT_EQ(session.Result, ErrBadHandle);
  EXPECT_EQ(Tcp_Close(session, 0, 350), ErrBadHandle);
  TcpSession never;
  EXPECT_EQ(Tcp_Get(never, 1, 0), ErrBadHandle);

  UdpSession udp;
  ASSERT_EQ(Udp_Open(udp, 0, kLoopback, 0, 9), 0);
  ASSERT_EQ(Udp_Close(udp, 0), 0);
  EXPECT_EQ(Udp_Close(udp, 0), ErrBadHandle);
  EXPECT_EQ(Udp_Send(udp, 0, 1, 0, 0, 10), ErrBadHandle);
  EXPECT_EQ(Udp_Recv(udp, 0, 10), ErrBadHandle);
  EXPECT_EQ(Tcp_Get(session, 1, 0), ErrBadHandle);  // a UDP handle is no TCP handle, and back
}

TEST(PosixStackConfiguration, OverridesAndSystemFiles) {
  struct Case {
    const char* name;
    const char* address;
    const char* nameServer;
    const char* debug;
    std::optional<IpAddress> routeAddress;
    const char* resolvConf;
    IpAddress own, server;
    std::uint16_t port, debugLevel;
  };
  const char* resolv = "# comment\nsearch example\nnameserver ::1\nnameserver 192.0.2.53\nnameserver 192.0.2.54\n";
  const Case cases[] = {
      {"System", nullptr, nullptr, nullptr, IpAddress::Of(10, 1, 2, 3), resolv, IpAddress::Of(10, 1, 2, 3),
       IpAddress::Of(192, 0, 2, 53), 53, 0},
      {"Overrides", "127.0.0.9", "127.0.0.1:5353", "7", IpAddress::Of(10, 1, 2, 3), resolv,
       IpAddress::Of(127, 0, 0, 9), kLoopback, 5353, 7},
      {"OverrideWithoutPort", nullptr, "127.0.0.2", nullptr, std::nullopt, "", NullAddress,
       IpAddress::Of(127, 0, 0, 2), 53, 0},
      {"BadOverridesIgnored", "1.2.3", "127.0.0.1:0", "x", std::nullopt, resolv, NullAddress,
       IpAddress::Of(192, 0, 2, 53), 53, 0},
      {"NothingKnown", nullptr, "127.0.0.1:99999", nullptr, std::nullopt, "nameserver fe80::1%eth0\n",
       NullAddress, NullAddress, 53, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverConfiguration got = ConfigurationFrom(c.address, c.nameServer, c.debug, c.routeAddress, c.resolvConf);
    EXPECT_EQ(got.OwnAddress, c.own);
    EXPECT_EQ(got.NameServer, c.server);
    EXPECT_EQ(got.NameServerPort, c.port);
    EXPECT_EQ(got.DebugLevel, c.debugLevel);
  }

  const char* route =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth1\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
  EXPECT_EQ(DefaultRouteInterface(route), "eth0");
  EXPECT_EQ(DefaultRouteInterface("Iface\tDestination\n"), "");
  // The route's interface gives the own address: the loopback one here; none for a name that no
  // interface has, or one too long to be an interface's.
  EXPECT_EQ(AddressOfInterface("lo"), std::optional<IpAddress>(kLoopback));
  EXPECT_EQ(AddressOfInterface(""), std::nullopt);
  EXPECT_EQ(AddressOfInterface("halyard-none"), std::nullopt);
  EXPECT_EQ(AddressOfInterface("an-interface-name-too-long"), std::nullopt);

  ::setenv("HALYARD_ADDRESS", "127.0.0.7", 1);
  ::setenv("HALYARD_DEBUG", "3", 1);
  PosixStack stack;
  DriverConfiguration live = stack.Configuration();
  ::unsetenv("HALYARD_ADDRESS");
  ::unsetenv("HALYARD_DEBUG");
  EXPECT_EQ(live.OwnAddress, IpAddress::Of(127, 0, 0, 7));
  EXPECT_EQ(live.DebugLevel, 3);
  EXPECT_TRUE(stack.Probe());
}

}  // namespace
}  // namespace halyard
