// Process and peer helpers of the finger whole-program tests.
#include "tests/e2e/finger_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace halyard::e2e {
namespace {

std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

std::string SourceDir() { return EnvOr("HALYARD_SOURCE_DIR", "."); }
// The build folder: HALYARD_BUILD_DIR, else two levels above this test program (tests/e2e/).
std::string BuildDir() {
  const char* v = std::getenv("HALYARD_BUILD_DIR");
  if (v != nullptr && *v != '\0') return v;
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().parent_path().parent_path().string();
}
std::string FingerBinary() { return BuildDir() + "/app/finger/finger"; }

RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs,
                      bool separateErrors) {
  RunResult result;
  int out[2];
  int err[2] = {-1, -1};
  if (pipe(out) != 0) return result;
  if (separateErrors && pipe(err) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(separateErrors ? err[1] : out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    if (separateErrors) {
      close(err[0]);
      close(err[1]);
    }
    ExecChild(argv, env);
  }
  close(out[1]);
  if (separateErrors) close(err[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool killed = false;
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&result.output, &result.errors};
  int open = separateErrors ? 2 : 1;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(p, separateErrors ? 2 : 1, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < (separateErrors ? 2 : 1); ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(p[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(p[i].fd);
        p[i].fd = -1;  // poll skips it from now on
        --open;
        continue;
      }
      into[i]->append(buffer, static_cast<std::size_t>(n));
    }
  }
  for (const pollfd& f : p) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

namespace {
// Binds a socket of the type to 127.0.0.1:port (0: the kernel picks); the port bound, or 0.
std::uint16_t BindOnce(int type, std::uint16_t port) {
  int s = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  std::uint16_t bound = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    bound = ntohs(a.sin_port);
  }
  close(s);
  return bound;
}

// Reserves the port against other tests running at once (the whole-program tests in Python use
// the same files): a lock on a file named after it, held while this process lives.
bool Reserve(std::uint16_t port) {
  const std::string folder = std::filesystem::temp_directory_path().string() + "/halyard-test-ports";
  mkdir(folder.c_str(), 01777);
  int fd = open((folder + "/" + std::to_string(port)).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the lock lasts until the process ends
}

// A port free now, picked at random below the kernel's range of local ports for outgoing
// connections (no connection made meanwhile can take it before the test's peer binds it, as one
// can a port the kernel hands out for port 0) and reserved against other tests.
std::uint16_t FreePort(int type) {
  int firstLocal = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> firstLocal;
  constexpr int low = 10000;
  if (firstLocal - 1 > low) {
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> ports(low, firstLocal - 1);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      auto port = static_cast<std::uint16_t>(ports(pick));
      if (Reserve(port) && BindOnce(type, port) == port) return port;
    }
  }
  return BindOnce(type, 0);
}

// Waits until the kernel's table lists 127.0.0.1:port in the given state.
bool WaitInTable(const char* table, const char* wantedState, std::uint16_t port, int timeoutMs) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream entries(table);
    std::string line;
    while (std::getline(entries, line)) {
      std::istringstream fields(line);
      std::string slot, localAddress, remoteAddress, state;
      fields >> slot >> localAddress >> remoteAddress >> state;
      if (localAddress == local && state == wantedState) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
}  // namespace

std::uint16_t FreeTcpPort() { return FreePort(SOCK_STREAM); }
std::uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }
bool WaitListening(std::uint16_t port, int timeoutMs) { return WaitInTable("/proc/net/tcp", "0A", port, timeoutMs); }
bool WaitUdpBound(std::uint16_t port, int timeoutMs) { return WaitInTable("/proc/net/udp", "07", port, timeoutMs); }

TempDir::TempDir() {
  char pattern[] = "/tmp/halyard_finger_XXXXXX";
  if (mkdtemp(pattern) != nullptr) {
    path_ = pattern;
    chmod(path_.c_str(), 0755);  // in.fingerd runs the provider as user nobody
  }
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

FingerHost::FingerHost() {
  if (dir_.path().empty()) return;
  std::string provider = dir_.path() + "/provider";
  std::error_code error;
  std::filesystem::copy_file(SourceDir() + "/tests/finger/provider.sh", provider, error);
  if (error || chmod(provider.c_str(), 0755) != 0) return;
  port_ = FreeTcpPort();
  std::string listen = "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork";
  std::string exec = "EXEC:/usr/sbin/in.fingerd -t 10 -p " + provider + ",nofork,stderr";
  socat_ = fork();
  if (socat_ == 0) {
    setpgid(0, 0);  // its own group: the connections' children are stopped with it
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    ExecChild({"/usr/bin/socat", listen, exec}, {});
  }
  if (socat_ > 0) setpgid(socat_, socat_);
  ready_ = socat_ > 0 && WaitListening(port_);
}

FingerHost::~FingerHost() {
  if (socat_ > 0) {
    kill(-socat_, SIGTERM);
    int status = 0;
    waitpid(socat_, &status, 0);
  }
}

}  // namespace halyard::e2e

namespace halyard::e2e {

NameServer::NameServer() {
  if (dir_.path().empty()) return;
  const std::string& d = dir_.path();
  port_ = FreeUdpPort();
  std::ofstream conf(d + "/nsd.conf");
  conf << "server:\n"
       << "  ip-address: 127.0.0.1@" << port_ << "\n"
       << "  pidfile: \"" << d << "/nsd.pid\"\n"
       << "  database: \"\"\n"
       << "  zonelistfile: \"" << d << "/zone.list\"\n"
       << "  xfrdfile: \"" << d << "/xfrd.state\"\n"
       << "  xfrdir: \"" << d << "\"\n"
       << "  logfile: \"" << d << "/nsd.log\"\n"
       << "  username: \"\"\n"
       << "  chroot: \"\"\n"
       << "  verbosity: 0\n"
       << "remote-control:\n"
       << "  control-enable: no\n"
       << "zone:\n"
       << "  name: finger.test\n"
       << "  zonefile: \"" << SourceDir() << "/tests/e2e/finger_names.zone\"\n";
  conf.close();
  nsd_ = fork();
  if (nsd_ == 0) {
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    ExecChild({"/usr/sbin/nsd", "-d", "-c", d + "/nsd.conf"}, {});
  }
  ready_ = nsd_ > 0 && WaitUdpBound(port_);
}

NameServer::~NameServer() {
  if (nsd_ > 0) {
    kill(nsd_, SIGTERM);  // the foreground process stops all of NSD
    int status = 0;
    waitpid(nsd_, &status, 0);
  }
}

}  // namespace halyard::e2e
