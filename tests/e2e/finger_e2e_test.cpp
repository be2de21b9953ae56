// The finger program as a whole against in.fingerd behind socat on loopback: output in a pipe
// byte for byte, exit codes, and keys in a real terminal (tmux).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/e2e/finger_host.h"

namespace halyard::e2e {
namespace {

constexpr char kStart[] = "\n\nHalyard finger: a TCP/IP FINGER client over the TCP driver\n\n";

std::vector<std::string> Env(std::uint16_t port) {
  return {"HALYARD_ADDRESS=127.0.0.1", "HALYARD_DEBUG=0", "HALYARD_FINGER_PORT=" + std::to_string(port)};
}

std::string Connected(std::uint16_t port, const std::string& user) {
  return "127.0.0.1:0 attempting to connect to 127.0.0.1:" + std::to_string(port) +
         "\nConnection Established\nRemote system is looking up user...\"" + user + "\"\n";
}

struct QueryCase {
  const char* name;
  const char* user;
  const char* reply;  // as finger prints it
};
// The provider prints bare LF line ends, except for user crlf (CR LF); either gives one LF.
const QueryCase kQueries[] = {
    {"KnownUser", "alice",
     "Login: alice          \t\t\tName: Alice Liddell\n"
     "Directory: /home/alice               \tShell: /bin/sh\n"
     "No mail.\nNo Plan.\n"},
    {"EmptyQueryListsUsers", "",
     "Login     Name            Tty   Idle  Login Time\n"
     "alice     Alice Liddell   pts/1    3  Jan  2 10:00\n"
     "bob       Bob Builder     pts/2       Jan  2 11:30\n"},
    {"UnknownUser", "nosuch", "finger: nosuch: no such user.\n"},
    {"CrLfRepliesGiveOneLf", "crlf", "Login: crlf\nName: Carriage Return\n"},
};

class FingerQueryTest : public ::testing::TestWithParam<QueryCase> {};

// Standard output is a pipe: it gets the host's reply alone, byte for byte; the banner and the
// progress lines go to standard error.
TEST_P(FingerQueryTest, ReplyAloneOnStandardOutput) {
  FingerHost host;
  ASSERT_TRUE(host.Ready());
  const QueryCase& c = GetParam();
  RunResult r = RunProgram({FingerBinary(), std::string(c.user) + "@127.0.0.1"}, Env(host.port()), 20000,
                           /*separateErrors=*/true);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, c.reply);
  EXPECT_EQ(r.errors, kStart + Connected(host.port(), c.user) + "\nExiting\n");
}

// Both streams into one pipe: the transcript in the order written.
TEST_P(FingerQueryTest, TranscriptInOrder) {
  FingerHost host;
  ASSERT_TRUE(host.Ready());
  const QueryCase& c = GetParam();
  RunResult r = RunProgram({FingerBinary(), std::string(c.user) + "@127.0.0.1"}, Env(host.port()));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, kStart + Connected(host.port(), c.user) + c.reply + "\nExiting\n");
}

// Errors keep their exit codes and leave standard output empty.
TEST(FingerPipeTest, ErrorsOnStandardErrorOnly) {
  RunResult r = RunProgram({FingerBinary(), "alice"}, Env(FreeTcpPort()), 20000, true);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errors, kStart + std::string("FINGER userid@server\n\nExiting\n"));
  r = RunProgram({FingerBinary(), "alice@127.0.0.1"}, Env(FreeTcpPort()), 20000, true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "");
}
INSTANTIATE_TEST_SUITE_P(Host, FingerQueryTest, ::testing::ValuesIn(kQueries),
                         [](const auto& info) { return info.param.name; });

TEST(FingerNameTest, HostNameResolvedThroughNameServer) {
  FingerHost host;
  NameServer names;
  ASSERT_TRUE(host.Ready());
  ASSERT_TRUE(names.Ready());
  auto env = Env(host.port());
  env.push_back("HALYARD_NAMESERVER=127.0.0.1:" + std::to_string(names.port()));
  RunResult r = RunProgram({FingerBinary(), "alice@host.finger.test"}, env);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, kStart + ("Resolving host.finger.test\nAnswered by name server 127.0.0.1: 127.0.0.1\n" +
                                Connected(host.port(), "alice")) +
                          kQueries[0].reply + "\nExiting\n");

  r = RunProgram({FingerBinary(), "alice@nosuch.finger.test"}, env);  // NXDOMAIN
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output, kStart + std::string("Resolving nosuch.finger.test\nDNS lookup failure?\n\n"
                                           "Invalid Address was specified: \"nosuch.finger.test\"\n"));
}

// A name in the hosts file is found there, before DNS (no name server answers here).
TEST(FingerNameTest, HostNameFromTheHostsFile) {
  FingerHost host;
  ASSERT_TRUE(host.Ready());
  TempDir dir;
  const std::string hosts = dir.path() + "/hosts";
  std::ofstream(hosts) << "# test hosts\n127.0.0.1   fingerhost.test fh\n";
  auto env = Env(host.port());
  env.push_back("HALYARD_HOSTS=" + hosts);
  env.push_back("HALYARD_NAMESERVER=0.0.0.0");
  RunResult r = RunProgram({FingerBinary(), "alice@FH"}, env);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, kStart + ("Resolving FH\nFound in " + hosts + ": 127.0.0.1\n" + Connected(host.port(), "alice")) +
                          kQueries[0].reply + "\nExiting\n");
}

TEST(FingerRefusedTest, ClosedPortIsNoResponseExitOne) {
  std::uint16_t port = FreeTcpPort();
  RunResult r = RunProgram({FingerBinary(), "alice@127.0.0.1"}, Env(port));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, kStart + ("127.0.0.1:0 attempting to connect to 127.0.0.1:" + std::to_string(port) +
                                "\nNo Response from 127.0.0.1\n\nExiting\n"));
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* tail;
  int exitCode;
};
const ArgumentCase kArguments[] = {
    {"NoAtSign", {"alice"}, "FINGER userid@server\n\nExiting\n", 3},
    {"NoArgument", {}, "FINGER userid@server\n\nExiting\n", 3},
    {"EmptyHost", {"alice@", "ignored@127.0.0.1"},
     "Resolving \nDNS lookup failure?\n\nInvalid Address was specified: \"\"\n", 2},
};
class FingerArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};
TEST_P(FingerArgumentTest, UsageAndAddressErrors) {
  std::vector<std::string> argv{FingerBinary()};
  argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  RunResult r = RunProgram(argv, Env(FreeTcpPort()));
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  EXPECT_EQ(r.output, kStart + std::string(GetParam().tail));
}
INSTANTIATE_TEST_SUITE_P(Arguments, FingerArgumentTest, ::testing::ValuesIn(kArguments),
                         [](const auto& info) { return info.param.name; });

// A tmux server on a socket of the test's own; killed at the end, after the pane's program (see
// Tmux.close in harness.py: a sanitizer build's leak check must not meet the hang-up's SIGCONT).
class Tmux {
 public:
  Tmux() : socket_("halyard_finger_" + std::to_string(getpid())) {}
  ~Tmux() {
    EndProgram();
    Run({"kill-server"});
  }
  RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket_, "-f", "/dev/null"});
    return RunProgram(args, {}, 30000);
  }
  std::string Capture() { return Run({"capture-pane", "-p", "-t", "finger", "-S", "-200"}).output; }
  // Polls the pane until it holds the text (bounded generously: only a failing test waits long).
  bool WaitFor(const std::string& text, int timeoutMs = 30000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  // SIGHUP to the pane shell's children, then waits (at most 30 s) until they have gone.
  void EndProgram() {
    std::string shell = Run({"display-message", "-p", "-t", "finger", "#{pane_pid}"}).output;
    shell.erase(shell.find_last_not_of("\n") + 1);
    if (shell.empty()) return;
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    std::vector<pid_t> pids;
    for (pid_t pid; children >> pid;) {
      kill(pid, SIGHUP);
      pids.push_back(pid);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (pid_t pid : pids) {
      while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) break;
        if (const auto close = line.rfind(')'); close + 2 < line.size() && line[close + 2] == 'Z') break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  std::string socket_;
};

TEST(FingerTerminalTest, QuestionMarkShowsStatusAndEscEndsTheReply) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux not installed";
  FingerHost host;
  ASSERT_TRUE(host.Ready());
  Tmux tmux;
  std::string port = std::to_string(host.port());
  std::string command = "env HALYARD_ADDRESS=127.0.0.1 HALYARD_DEBUG=0 HALYARD_FINGER_PORT=" + port + " " +
                        FingerBinary() + " drip@127.0.0.1; echo rc=$?; " +
                        "stty -a | tr ' ;' '\\n\\n' | grep -qx -e -icanon -e -echo && echo mode=changed || "
                        "echo mode=restored; sleep 60";
  ASSERT_EQ(tmux.Run({"new-session", "-d", "-s", "finger", "-x", "80", "-y", "25", command}).exitCode, 0);
  ASSERT_TRUE(tmux.WaitFor("drip line 2\n"));
  tmux.Run({"send-keys", "-t", "finger", "?"});
  ASSERT_TRUE(tmux.WaitFor("  A C T I V E?: TRUE\n"));
  std::string pane = tmux.Capture();
  EXPECT_NE(pane.find(" FROM:127.0.0.1:["), std::string::npos) << pane;
  EXPECT_NE(pane.find("]      =>  TO:  127.0.0.1:" + port + "       ESTABLISHED\nState         : 4\n"),
            std::string::npos) << pane;
  EXPECT_NE(pane.find("Source IP     : 127.0.0.1    Destination IP: 127.0.0.1\n IP Prot      : 6\n"),
            std::string::npos) << pane;
  // The reply goes on after the block.
  std::size_t block = pane.find("A C T I V E?");
  std::size_t lastLine = pane.rfind("drip line ");
  ASSERT_TRUE(tmux.WaitFor("drip line " + std::to_string(std::stoi(pane.substr(lastLine + 10)) + 2) + "\n"));
  EXPECT_GT(tmux.Capture().rfind("drip line "), block);

  // A cursor key's sequence begins with ESC but is not the ESC key: the reply goes on.
  tmux.Run({"send-keys", "-t", "finger", "Up"});
  pane = tmux.Capture();
  lastLine = pane.rfind("drip line ");
  ASSERT_TRUE(tmux.WaitFor("drip line " + std::to_string(std::stoi(pane.substr(lastLine + 10)) + 2) + "\n"));

  tmux.Run({"send-keys", "-t", "finger", "Escape"});
  ASSERT_TRUE(tmux.WaitFor("rc=0\n"));
  EXPECT_TRUE(tmux.WaitFor("mode=restored\n"));
  pane = tmux.Capture();
  EXPECT_EQ(pane.find("drip line 240\n"), std::string::npos) << pane;  // ESC ended it early
  EXPECT_NE(pane.find("\nExiting\n"), std::string::npos) << pane;
}

}  // namespace
}  // namespace halyard::e2e
