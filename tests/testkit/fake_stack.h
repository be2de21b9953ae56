// FakeStack: a scripted, in-memory TCP/IP stack for deterministic tests of every caller of the
// network layer. Connections and UDP endpoints get handles 1, 2, ...; a test scripts what
// arrives and inspects what was sent.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/stack.h"

namespace halyard {

class FakeStack : public Stack {
 public:
  struct Segment {
    std::string bytes;
    bool endOfLine = false;  // the get that delivers the segment's last byte carries the flag
  };
  struct Connection {
    std::uint8_t openMode = 0;
    IpAddress remote{};
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    TcpState state = StateEstablished;
    std::uint8_t active = 1;
    StatusBlock record{};  // the endpoints, the protocol and Active
    std::deque<Segment> incoming;
    std::string sent;                // every byte put, in order
    std::vector<std::string> puts;   // each put on its own
    ResultCode getResult = 0;        // scripted results of later calls
    ResultCode putResult = 0;
    ResultCode statusResult = 0;
    std::uint16_t bytesGoing = 0;
    std::vector<std::pair<std::uint8_t, std::uint16_t>> closes;  // (mode, time-out) of each close
    bool closed = false;
  };
  struct OpenOutcome {
    ResultCode result = 0;
    TcpState state = StateEstablished;  // for mode 1 opens LISTEN is used unless scripted
    std::uint8_t active = 1;
  };
  struct Datagram {
    std::string bytes;
    std::uint16_t ident = 0;
    std::uint16_t param = 0;
  };
  struct UdpEndpoint {
    IpAddress remote{};
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    std::deque<Datagram> incoming;  // an empty queue makes a receive time out (code 5)
    std::vector<Datagram> sent;
    ResultCode sendResult = 0;
    bool closed = false;
  };

  // Scripting.
  std::deque<OpenOutcome> openOutcomes;  // consumed by TCP opens in order; empty = success
  std::deque<ResultCode> udpOpenResults; // consumed by UDP opens; empty = success
  // Called after every datagram sent, so a test can queue the server's answer.
  std::function<void(std::uint16_t handle, UdpEndpoint& endpoint, const Datagram& sent)> onUdpSend;
  // Called on every TcpPut after the bytes are recorded.
  std::function<void(std::uint16_t handle, Connection& connection)> onTcpPut;
  DriverConfiguration config{};
  bool probeSucceeds = true;
  bool hasCriticalFlag = false;
  volatile std::uint8_t busy = 0;  // the critical flag's byte

  std::map<std::uint16_t, Connection> tcp;
  std::map<std::uint16_t, UdpEndpoint> udp;
  std::vector<std::string> calls;  // "TcpOpen", "TcpGet", ... in order
  int polls = 0;
  std::vector<int> watchedInputs;

  Connection& Tcp(std::uint16_t handle) { return tcp.at(handle); }
  Connection& LastTcp() { return tcp.rbegin()->second; }
  UdpEndpoint& Udp(std::uint16_t handle) { return udp.at(handle); }
  UdpEndpoint& LastUdp() { return udp.rbegin()->second; }

  void Arrive(std::uint16_t handle, std::string bytes, bool endOfLine = false);
  // The peer closes: CLOSE-WAIT (bytes still queued stay readable).
  void PeerClose(std::uint16_t handle);
  // The peer resets: queued bytes are lost, state CLOSED, gets, puts and status queries answer
  // code 4 (so a loop that ends on a failed status query ends).
  void PeerReset(std::uint16_t handle);
  // A client connects to a listening connection.
  void Accept(std::uint16_t handle, IpAddress peer, std::uint16_t peerPort);

  // Stack.
  bool Probe() override { return probeSucceeds; }
  DriverConfiguration Configuration() override { return config; }
  const volatile std::uint8_t* CriticalFlag() override { return hasCriticalFlag ? &busy : nullptr; }
  ResultCode TcpOpen(std::uint8_t mode, IpAddress remote, std::uint16_t localPort, std::uint16_t remotePort,
                     std::uint16_t timeout, std::uint16_t& handle, std::uint16_t& boundPort) override;
  ResultCode TcpClose(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout) override;
  ResultCode TcpGet(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout, std::uint8_t* bytes,
                    std::uint16_t room, std::uint16_t& count, std::uint8_t& flags) override;
  ResultCode TcpPut(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout, const std::uint8_t* bytes,
                    std::uint16_t count, std::uint16_t& sent) override;
  ResultCode TcpStatus(std::uint16_t handle, std::uint8_t mode, StatusBlock& answer) override;
  ResultCode UdpOpen(std::uint8_t mode, IpAddress remote, std::uint16_t localPort, std::uint16_t remotePort,
                     std::uint16_t& handle, std::uint16_t& boundPort) override;
  ResultCode UdpClose(std::uint16_t handle, std::uint8_t mode) override;
  ResultCode UdpRecv(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout, std::uint8_t* bytes,
                     std::uint16_t room, std::uint16_t& count, std::uint16_t& paramWord,
                     std::uint16_t& ident) override;
  ResultCode UdpSend(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout, const std::uint8_t* bytes,
                     std::uint16_t count, std::uint16_t ident, std::uint16_t paramWord,
                     std::uint16_t& sent) override;
  PollAnswer Poll(std::uint32_t waitMs) override;
  void WatchInput(int fd) override { watchedInputs.push_back(fd); }

 private:
  std::uint16_t nextHandle_ = 1;
  bool Usable(std::uint16_t handle) const;
};

}  // namespace halyard
