// Against a real TELNET host (inetutils telnetd behind socat on loopback) through the real socket
// stack: the host's negotiation completes, it asks for and receives our terminal type and speed,
// and the program it starts sees TERM set from our answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/posix_stack.h"
#include "tests/protocol/protocol_fixture.h"

namespace halyard {
namespace {

using Clock = std::chrono::steady_clock;

std::string SourceDir() {
  const char* dir = std::getenv("HALYARD_SOURCE_DIR");
  return dir != nullptr ? dir : ".";
}

// A port no one listens on at the moment of asking.
std::uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// True when /proc/net/tcp shows 127.0.0.1:port in state LISTEN (0A).
bool Listening(std::uint16_t port) {
  std::ifstream tcp("/proc/net/tcp");
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  std::string line;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == want && state == "0A") return true;
  }
  return false;
}

// socat accepting for telnetd, in a process group of its own; stopped by that PID and group.
class TelnetHost {
 public:
  explicit TelnetHost(std::uint16_t port) : port_(port) {
    const std::string telnetd = SourceDir() + "/.cache/telnetd/usr/sbin/telnetd";
    const std::string program = SourceDir() + "/tests/protocol/print_term.sh";
    if (access(telnetd.c_str(), X_OK) != 0) {
      ADD_FAILURE() << telnetd << " is missing: run scripts/setup";
      return;
    }
    const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string exec = "EXEC:" + telnetd + " -h -E " + program + ",nofork";
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      execlp("socat", "socat", listen.c_str(), exec.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(pid_, pid_);
  }
  ~TelnetHost() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // Waits, at most the given time, until the host listens.
  bool Ready(std::chrono::milliseconds limit) const {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (pid_ > 0 && Listening(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
};

struct HostCase {
  const char* name;
  std::optional<std::string> ini;
  std::string term;  // as the host program prints it
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

const HostCase kHosts[] = {
    {"DefaultType", std::nullopt, "TERM=vt102"},
    {"ConfiguredType", "[rolvek]\nTerm=ansi\nInSpeed=2400\n", "TERM=ansi"},
};

class TelnetHostTest : public ::testing::TestWithParam<HostCase> {
 protected:
  void TearDown() override {
    SetConsoleSink(nullptr);
  }
  TempDir dir;
  RecordingConsole console;
  RecordingStatusLine status;
};

TEST_P(TelnetHostTest, NegotiatesAndHostSeesOurType) {
  const auto& c = GetParam();
  const std::uint16_t port = FreePort();
  TelnetHost host(port);
  ASSERT_TRUE(host.Ready(std::chrono::seconds(5)));

  PosixStack stack;
  ResetNetwork(&stack);
  Net().DriverReady = true;
  SetConsoleSink(&console);
  ResetProtocol();
  LoadTelnetSettings(c.ini ? dir.Write("HALYARD.INI", *c.ini) : MissingIni(dir));
  Protocol().StatusMessage = status.Hook();
  bool localEcho = true;  // as the program keeps it, from the echo report
  Protocol().HostEchoReport = [&localEcho](bool hostEchoes) { localEcho = !hostEchoes; };

  TcpSession session;
  ASSERT_EQ(Tcp_Open(session, 0, IpAddress::Of(127, 0, 0, 1), 0, port, 450), 0);
  // The session loop's reading steps, bounded in time, until the host closes.
  std::string shown;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    PollDriver();
    Tcp_Status(session, 0);
    session.Buffer.Count = 0;
    if (session.BytesReady > 0 && session.BytesGoing == 0) Tcp_Get(session, 1, 0);
    for (std::uint16_t i = 0; i < session.Buffer.Count; ++i) shown += TelnetFilterByte(session, session.Buffer.Bytes[i]);
    const TcpState state = Tcp_State(session);
    if ((state == StateCloseWait && session.BytesReady == 0) || session.Result != 0) break;
  }
  Tcp_Close(session, 0, 150);

  const auto posted = [&](const std::string& m) {
    return std::find(status.messages.begin(), status.messages.end(), m) != status.messages.end();
  };
  EXPECT_TRUE(posted(Bytes({24, 1, 255, 240}))) << "the host never asked for the terminal type";
  EXPECT_TRUE(posted("*TERMTYPESENT*"));
  EXPECT_TRUE(posted(Bytes({32, 1, 255, 240}))) << "the host never asked for the terminal speed";
  EXPECT_TRUE(posted("*TERMSPEEDSENT*"));
  EXPECT_FALSE(localEcho) << "the host's WILL ECHO was not taken";  // negotiation went on after our answers
  EXPECT_NE(shown.find(c.term + "\r\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\xff'), std::string::npos) << "a command reached the screen";
}

INSTANTIATE_TEST_SUITE_P(Protocol, TelnetHostTest, ::testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halyard
