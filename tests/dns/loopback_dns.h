// Real name servers on loopback for the resolver's tests and benchmark: NSD as S1 (127.0.0.1,
// zones halyard.test and 0.0.127.in-addr.arpa) and S2 (127.0.0.2, sub.halyard.test), and
// dnslib's fixed-answer server on 127.0.0.5 (types.zone) and 127.0.0.6 (mx.zone), all on one
// free port in a temporary folder of their own. Only the PIDs started here are stopped.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/testkit/temp_dir.h"

extern char** environ;

namespace halyard::loopback {

namespace fs = std::filesystem;

inline std::string ZonesDir() {
  const char* source = std::getenv("HALYARD_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") + "/tests/dns/zones";
}

// A child process started with posix_spawn, its output in a log file; stopped by its PID.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }

  bool Start(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return pid_ > 0;
  }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  // TERM, up to 5 s for the process to end, then KILL.
  void Stop() {
    if (!Running()) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 250; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

inline sockaddr_in Endpoint(const std::string& ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// True when a socket of the type can bind the address and port (then it is closed again).
inline bool CanBind(const std::string& ip, std::uint16_t port, int type) {
  const int fd = socket(AF_INET, type, 0);
  if (fd < 0) return false;
  const sockaddr_in a = Endpoint(ip, port);
  const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// A port the kernel hands out that is also free on every address the servers use.
inline std::uint16_t PickPort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Endpoint("127.0.0.1", 0);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    const std::uint16_t port = ntohs(a.sin_port);
    bool free = CanBind("127.0.0.1", port, SOCK_STREAM);
    for (const char* ip : {"127.0.0.2", "127.0.0.5", "127.0.0.6"}) {
      free = free && CanBind(ip, port, SOCK_DGRAM) && CanBind(ip, port, SOCK_STREAM);
    }
    if (free) return port;
  }
  return 0;
}

// Sends a query for the root's SOA and waits up to timeoutMs for any reply.
inline bool Answers(const std::string& ip, std::uint16_t port, int timeoutMs) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in a = Endpoint(ip, port);
  connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  static const unsigned char query[] = {0x12, 0x34, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 1};
  bool answered = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!answered && std::chrono::steady_clock::now() < end) {
    send(fd, query, sizeof query, 0);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) == 1) {
      unsigned char reply[512];
      answered = recv(fd, reply, sizeof reply, 0) >= 12;
    }
  }
  close(fd);
  return answered;
}

class Servers {
 public:
  ~Servers() { Stop(); }  // before dir_ goes

  // Starts every server; retries on a fresh port when one of them cannot bind.
  bool Start(bool withFixedAnswers = true) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      port = PickPort();
      if (port != 0 && StartAll(withFixedAnswers)) return true;
      Stop();
    }
    return false;
  }
  void Stop() {
    for (Child& c : children_) c.Stop();
  }
  std::string NameServer(const std::string& ip = "127.0.0.1") const { return ip + ":" + std::to_string(port); }
  std::string Dir() const { return dir_.path().string(); }

  std::uint16_t port = 0;

 private:
  std::string WriteNsdConfig(const std::string& name, const std::string& ip,
                             const std::vector<std::string>& zones) {
    const std::string run = Dir() + "/" + name;
    fs::create_directories(run);
    std::ofstream conf(run + "/nsd.conf");
    conf << "server:\n  ip-address: " << ip << "@" << port << "\n  zonesdir: \"" << ZonesDir() << "\"\n"
         << "  pidfile: \"" << run << "/nsd.pid\"\n  database: \"\"\n  zonelistfile: \"" << run << "/zone.list\"\n"
         << "  xfrdfile: \"" << run << "/xfrd.state\"\n  xfrdir: \"" << run << "\"\n  logfile: \"" << run
         << "/nsd.log\"\n  cookie-secret-file: \"" << run << "/cookie\"\n  username: \"\"\n  chroot: \"\"\n"
         << "  server-count: 1\n  do-ip6: no\n  verbosity: 1\n  rrl-ratelimit: 0\n"  // rate limiting off: many quick queries are all answered
         << "remote-control:\n  control-enable: no\n";
    for (const auto& z : zones) conf << "zone:\n  name: " << z << "\n  zonefile: " << z << ".zone\n";
    return run + "/nsd.conf";
  }

  bool StartAll(bool withFixedAnswers) {
    children_ = std::vector<Child>(4);
    const std::string s1 = WriteNsdConfig("s1", "127.0.0.1", {"halyard.test", "0.0.127.in-addr.arpa"});
    const std::string s2 = WriteNsdConfig("s2", "127.0.0.2", {"sub.halyard.test"});
    const std::string log = Dir() + "/servers.log";
    bool ok = children_[0].Start({"/usr/sbin/nsd", "-d", "-c", s1}, log) &&
              children_[1].Start({"/usr/sbin/nsd", "-d", "-c", s2}, log);
    if (withFixedAnswers) {
      const std::string p = std::to_string(port);
      ok = ok &&
           children_[2].Start({"/usr/bin/python3", "-m", "dnslib.fixedresolver", "-f", ZonesDir() + "/types.zone",
                               "-a", "127.0.0.5", "-p", p, "--log", "error"},
                              log) &&
           children_[3].Start({"/usr/bin/python3", "-m", "dnslib.fixedresolver", "-f", ZonesDir() + "/mx.zone",
                               "-a", "127.0.0.6", "-p", p, "--log", "error"},
                              log);
    }
    if (!ok) return false;
    std::vector<std::string> ips = {"127.0.0.1", "127.0.0.2"};
    if (withFixedAnswers) ips.insert(ips.end(), {"127.0.0.5", "127.0.0.6"});
    for (const auto& ip : ips) {
      if (!Answers(ip, port, 5000)) return false;
    }
    return true;
  }

  TempDir dir_{"halyard-dns"};
  std::vector<Child> children_;
};

}  // namespace halyard::loopback
