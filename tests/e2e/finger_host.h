// Real peers for the finger program's whole-program tests: in.fingerd behind socat on a free
// loopback port with our provider script, and a bounded run of a program that captures its
// output and exit code. Every process started here is stopped by its PID (or its own group).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace halyard::e2e {

struct RunResult {
  int exitCode = -1;   // -1 when the program had to be killed
  std::string output;  // standard output and standard error, as written (or standard output alone)
  std::string errors;  // standard error, when it was kept apart
};

// Runs argv[0] with argv, the environment plus the given NAME=value entries, standard input
// from /dev/null, and kills it after timeoutMs. With separateErrors, standard error goes to a
// pipe of its own (errors) and output holds standard output alone.
RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int timeoutMs = 20000, bool separateErrors = false);

// A loopback port that nothing listens on right now.
std::uint16_t FreeTcpPort();
std::uint16_t FreeUdpPort();
// True once /proc/net/tcp shows 127.0.0.1:port listening, or /proc/net/udp shows it bound
// (bounded wait).
bool WaitListening(std::uint16_t port, int timeoutMs = 5000);
bool WaitUdpBound(std::uint16_t port, int timeoutMs = 5000);

// A temporary directory of the test's own, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// in.fingerd behind socat on 127.0.0.1:port(), answering with tests/finger/provider.sh.
class FingerHost {
 public:
  FingerHost();
  ~FingerHost();
  bool Ready() const { return ready_; }
  std::uint16_t port() const { return port_; }

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  pid_t socat_ = -1;
  bool ready_ = false;
};

// NSD serving tests/e2e/finger_names.zone (zone finger.test) on 127.0.0.1:port() over UDP.
class NameServer {
 public:
  NameServer();
  ~NameServer();
  bool Ready() const { return ready_; }
  std::uint16_t port() const { return port_; }

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  pid_t nsd_ = -1;
  bool ready_ = false;
};

std::string SourceDir();
std::string BuildDir();
std::string FingerBinary();

}  // namespace halyard::e2e
