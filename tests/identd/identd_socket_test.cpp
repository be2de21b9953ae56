// The IDENT server on real loopback sockets (PosixStack), driven like the session loop drives it,
// answering real clients: the stdlib Python client of ident_client.py, nc and the strict POE client.
// Each test listens on a free port of its own, named in section Port of its own HALYARD.INI.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "identd/identd.h"
#include "net/line_reader.h"
#include "net/network.h"
#include "platform/posix_stack.h"
#include "support/clock.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "tests/testkit/temp_dir.h"

extern char** environ;

namespace halyard {
namespace {

const std::string kDefaultReply = "23,79:USERID:MSDOS,US-ASCII:USERID";

// A port no one listens on right now: bound to 0 by the kernel's choice, then released.
std::uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A client process whose standard output the test collects; killed (its PID only) if it
// outlives the test.
class Client {
 public:
  explicit Client(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Client() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool Started() const { return pid_ > 0; }
  // Collects output; true once the process has ended.
  bool Finished() {
    Drain();
    if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    if (exited_) Drain();
    return exited_;
  }
  int ExitCode() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  const std::string& Output() const { return output_; }

 private:
  void Drain() {
    char chunk[4096];
    ssize_t n;
    while ((n = read(out_, chunk, sizeof chunk)) > 0) output_.append(chunk, static_cast<std::size_t>(n));
  }
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = 0;
  bool exited_ = false;
  std::string output_;
};

class IdentSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    dir.Write("HALYARD.INI", "[Port]\nPort=" + std::to_string(port) + "\n");
    ResetNetwork(&stack);
    Net().DriverReady = true;
    ResetLineReader();
    ResetIdentServer();
    ClearExitSteps();
    SetConsoleSink(&console);
    IdentStartup();
    ASSERT_EQ(IdentServer().IdentPort, port);
  }
  void TearDown() override {
    RunExitSteps();
    ResetIdentServer();
    SetConsoleSink(nullptr);
  }

  // Runs the server as the session loop does (a poll, then one step) until the client has ended
  // and the server listens again, within a bound.
  void ServeWhile(Client& client, std::uint64_t limitMs = 60000) {
    ASSERT_TRUE(client.Started());
    std::uint64_t start = SystemClock().MonotonicMs();
    bool clientDone = false;
    while (SystemClock().MonotonicMs() - start < limitMs) {
      PollDriver();
      IdentServe();
      if (!clientDone) clientDone = client.Finished();
      if (clientDone && IdentServer().IdentState == IdentStates::Listening) return;
    }
    ADD_FAILURE() << "client or server still busy after " << limitMs << " ms; client said:\n" << client.Output();
  }

  static std::string SourceFile(const std::string& name) {
    const char* source = std::getenv("HALYARD_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/identd/" + name;
  }
  static std::string Script() { return SourceFile("ident_client.py"); }
  std::string Log() const { return dir.Read(IdentLogName); }

  // The log of one client served in full and then gone.
  static std::string ServedClient(const std::string& clientPort, const std::string& query,
                                  const std::string& a, const std::string& b) {
    return "Connected Rcvd: 127.0.0.1:" + clientPort + "\nRcvd: \"" + query + "\"\nSplit A: \"" + a +
           "\"\nSplit B: \"" + b + "\"\nSend\xFB: \"" + query + ":USERID:MSDOS,US-ASCII:USERID\"\n" +
           "Was disconnected while waiting for Line of Data\nClosed for reopen.\n";
  }

  CurrentTempDir dir;
  PosixStack stack;
  RecordingConsole console;
  std::uint16_t port = 0;
};

// "name port reply" lines of the Python client.
struct Answer {
  std::string name, clientPort, reply;
};
std::vector<Answer> Answers(const std::string& output) {
  std::vector<Answer> answers;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Answer a;
    fields >> a.name >> a.clientPort;
    std::getline(fields >> std::ws, a.reply);
    answers.push_back(a);
  }
  return answers;
}

TEST_F(IdentSocketTest, PythonClientsAreAnsweredInTurnWithCrLfLines) {
  Client client({"/usr/bin/python3", Script(), std::to_string(port), "basic"});
  ServeWhile(client);
  EXPECT_EQ(client.ExitCode(), 0);
  auto answers = Answers(client.Output());
  ASSERT_EQ(answers.size(), 2u) << client.Output();
  EXPECT_EQ(answers[0].reply, "b'" + kDefaultReply + "\\r\\n'");
  EXPECT_EQ(answers[1].reply, "b'1113,23:USERID:MSDOS,US-ASCII:USERID\\r\\n'");
  EXPECT_EQ(Log(), ServedClient(answers[0].clientPort, "23,79", "23", "79") +
                       ServedClient(answers[1].clientPort, "1113,23", "1113", "23"));
  EXPECT_EQ(console.output, "");
}

// Clients queued behind the one being served wait in the listener and are served in turn with
// their own replies and log lines; the restart between two clients resets none of them.
TEST_F(IdentSocketTest, ClientsConnectingAtOnceAreAllAnswered) {
  Client client({"/usr/bin/python3", Script(), std::to_string(port), "crowd"});
  ServeWhile(client);
  auto answers = Answers(client.Output());
  ASSERT_EQ(answers.size(), 5u) << client.Output();
  std::string log = Log();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const std::string query = std::to_string(1000 + i) + ",79";
    EXPECT_EQ(answers[i].reply, "b'" + query + ":USERID:MSDOS,US-ASCII:USERID\\r\\n'") << answers[i].name;
    EXPECT_NE(log.find(ServedClient(answers[i].clientPort, query, std::to_string(1000 + i), "79")),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(console.output, "");
}

TEST_F(IdentSocketTest, NetcatGetsTheReplyLine) {
  Client client({"/bin/sh", "-c", "printf '23, 79\\r\\n' | nc -w 2 127.0.0.1 " + std::to_string(port)});
  ServeWhile(client, 20000);
  EXPECT_EQ(client.Output(), kDefaultReply + "\r\n") << Log();
  EXPECT_NE(Log().find("Send\xFB: \"" + kDefaultReply + "\"\n"), std::string::npos);
}

TEST_F(IdentSocketTest, StrictPerlClientAcceptsTheReply) {
  Client client({"/usr/bin/perl", SourceFile("poe_ident_query.pl"), std::to_string(port)});
  ServeWhile(client, 20000);
  EXPECT_EQ(client.Output(), "reply MSDOS,US-ASCII USERID\n") << Log();
}

TEST_F(IdentSocketTest, HostileClientsLeaveTheServerAnswering) {
  Client client({"/usr/bin/python3", Script(), std::to_string(port), "bad"});
  ServeWhile(client);
  EXPECT_EQ(client.ExitCode(), 0);
  auto answers = Answers(client.Output());
  ASSERT_EQ(answers.size(), 1u) << client.Output();
  EXPECT_EQ(answers[0].reply, "b'" + kDefaultReply + "\\r\\n'");
  std::string log = Log();
  EXPECT_TRUE(log.ends_with(ServedClient(answers[0].clientPort, "23,79", "23", "79"))) << log;
  // Every line of the log is one of the server's own.
  std::istringstream lines(log);
  std::string line;
  const char* kinds[] = {"Connected Rcvd: 127.0.0.1:", "Rcvd: \"", "Split A: \"", "Split B: \"", "Send\xFB: \"",
                         "Sent?: \"", "Was disconnected while waiting for Line of Data", "Closed for reopen."};
  while (std::getline(lines, line)) {
    bool known = false;
    for (const char* kind : kinds) known = known || line.starts_with(kind);
    EXPECT_TRUE(known) << line;
  }
  EXPECT_EQ(console.output.find("ERROR with close"), std::string::npos) << console.output;
}

}  // namespace
}  // namespace halyard
