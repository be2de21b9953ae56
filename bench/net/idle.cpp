// Processor time of the session loop's network part on an idle loopback connection: PollDriver
// and Tcp_Status, over and over, for the given seconds. A loop that spins shows 100 %.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "net/network.h"
#include "platform/posix_stack.h"

using namespace halyard;

namespace {
// Adds user and system time of the whole process, because polling spends much of its cost inside
// kernel calls. Callers use the difference of two readings.
double ProcessorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind picks a free one and getsockname below reads it back for Tcp_Open.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) return 1;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

  PosixStack stack;
  ResetNetwork(&stack);
  TcpSession& session = Net().MainSession;
  if (Tcp_Open(session, 0, IpAddress::Of(127, 0, 0, 1), 0, ntohs(a.sin_port), 450) != 0) return 1;
  // Accepting after Tcp_Open works on one thread because the kernel completes the handshake
  // through the listen queue. The peer then sends nothing and stays open until the end, which
  // keeps the connection idle.
  int peer = accept(listener, nullptr, nullptr);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const double cpuStart = ProcessorSeconds();
  long passes = 0;
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    PollDriver();
    Tcp_Status(session, 0);
    ++passes;
  }
  // Measured again because the last pass can run beyond the requested seconds. With 0.05 s of
  // processor time over 10 s the line prints 0.50 %.
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = ProcessorSeconds() - cpuStart;
  std::printf("idle loop (PollDriver + Tcp_Status): %.2f %% of one core over %.1f s, %ld passes (goal < 1 %%)\n",
              100.0 * cpu / wall, wall, passes);
  Tcp_Close(session, 1, 0);
  close(peer);
  close(listener);
  return 0;
}
