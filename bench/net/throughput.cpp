// Loopback throughput of Tcp_Get mode 1 against a plain read() loop with the same 1500-byte
// buffer, both reading the same amount from a sender process, in alternating rounds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "net/network.h"
#include "platform/posix_stack.h"

using namespace halyard;

namespace {

using Clock = std::chrono::steady_clock;

// The sender: accepts `connections` clients one after the other and sends each `total` bytes.
[[noreturn]] void Sender(int listener, std::size_t total, int connections) {
  std::vector<char> chunk(64 * 1024, 'x');
  for (int i = 0; i < connections; ++i) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) _exit(1);
    std::size_t sent = 0;
    while (sent < total) {
      // The minimum trims the last chunk: 100,000,000 bytes are 1525 full chunks and one of
      // 57,600. MSG_NOSIGNAL turns a reader that has gone into an error return instead of a
      // SIGPIPE.
      ssize_t n = send(fd, chunk.data(), std::min(chunk.size(), total - sent), MSG_NOSIGNAL);
      if (n <= 0) _exit(1);
      sent += static_cast<std::size_t>(n);
    }
    // Closing is what tells either reader that the stream has ended.
    close(fd);
  }
  // _exit skips the exit handlers and stdio buffers that the child inherited through fork.
  _exit(0);
}

double PlainReadMBps(std::uint16_t port, std::size_t total) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
  char buffer[1500];
  std::size_t got = 0;
  auto start = Clock::now();
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // End of stream and a read error both stop here; the comparison with total tells them apart,
    // and a short read counts as 0 MB/s.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);
  return got == total ? static_cast<double>(got) / 1e6 / s : 0;
}

double TcpGetMBps(std::uint16_t port, std::size_t total) {
  PosixStack stack;
  ResetNetwork(&stack);
  TcpSession& session = Net().MainSession;
  if (Tcp_Open(session, 0, IpAddress::Of(127, 0, 0, 1), 0, port, 450) != 0) return 0;
  std::size_t got = 0;
  auto start = Clock::now();
  for (;;) {
    Tcp_Get(session, 1, 0);
    got += session.Buffer.Count;
    if (session.Buffer.Count == 0) {
      // The peer's close alone does not end the loop, since received bytes may still be waiting to
      // be fetched.
      if (Tcp_State(session) == StateCloseWait && session.BytesReady == 0) break;
      if (session.Result != 0) break;
      // Reached only after an empty Tcp_Get, so the loop drains what is there before it waits.
      PollDriver();  // waits for the next bytes
    }
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  Tcp_Close(session, 0, 350);
  // The stack is a local object, so the network is reset away from it before it goes out of scope.
  ResetNetwork(nullptr);
  return got == total ? static_cast<double>(got) / 1e6 / s : 0;
}

// Sorts its own copy. An even count yields the upper middle value, so 90 and 100 give 100; the
// list must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::size_t total = megabytes * 1000 * 1000;

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0) return 1;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const std::uint16_t port = ntohs(a.sin_port);
  pid_t sender = fork();
  // Each round opens one connection per reader, so 3 rounds need 6. The socket already listens
  // before the fork, so the parent can connect before the child reaches accept.
  if (sender == 0) Sender(listener, total, 2 * rounds);
  // The child's copy keeps the port open; without the parent's, the port closes when the sender
  // exits.
  close(listener);

  std::vector<double> plain, get;
  for (int r = 0; r < rounds; ++r) {
    plain.push_back(PlainReadMBps(port, total));
    get.push_back(TcpGetMBps(port, total));
  }
  int status = 0;
  waitpid(sender, &status, 0);
  const double p = Median(plain), g = Median(get);
  std::printf("loopback read of %zu MB, 1500-byte buffer, median of %d rounds:\n", megabytes, rounds);
  std::printf("  plain read():   %8.1f MB/s\n", p);
  std::printf("  Tcp_Get mode 1: %8.1f MB/s  = %.0f %% of plain read() (goal >= 80 %%)\n", g,
              p > 0 ? 100.0 * g / p : 0.0);
  // Only a median of 0 fails the run; missing the 80 % goal is just printed.
  return p > 0 && g > 0 ? 0 : 1;
}
