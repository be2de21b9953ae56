// The scripted stack.
#include "tests/testkit/fake_stack.h"

#include <algorithm>

namespace halyard {

// Tcp looks the handle up with at(), so an unknown handle throws instead of creating a connection.
void FakeStack::Arrive(std::uint16_t handle, std::string bytes, bool endOfLine) {
  Tcp(handle).incoming.push_back({std::move(bytes), endOfLine});
}

void FakeStack::PeerClose(std::uint16_t handle) { Tcp(handle).state = StateCloseWait; }

// The closed flag stays false, so TcpClose after a reset still succeeds and is recorded.
void FakeStack::PeerReset(std::uint16_t handle) {
  auto& c = Tcp(handle);
  c.incoming.clear();
  c.state = StateClosed;
  c.getResult = ErrBadHandle;
  c.putResult = ErrBadHandle;
  c.statusResult = ErrBadHandle;  // as PosixStack: a broken connection with nothing left to read
}

// Only the status record learns the peer; remote and remotePort keep the values given to TcpOpen.
void FakeStack::Accept(std::uint16_t handle, IpAddress peer, std::uint16_t peerPort) {
  auto& c = Tcp(handle);
  c.state = StateEstablished;
  c.record.DestinationIp = peer;
  c.record.DestinationPort = peerPort;
}

// Closed connections stay in the map for tests to inspect, so finding the handle is not enough.
bool FakeStack::Usable(std::uint16_t handle) const {
  auto it = tcp.find(handle);
  return it != tcp.end() && !it->second.closed;
}

ResultCode FakeStack::TcpOpen(std::uint8_t mode, IpAddress remote, std::uint16_t localPort,
                              std::uint16_t remotePort, std::uint16_t, std::uint16_t& handle,
                              std::uint16_t& boundPort) {
  calls.push_back("TcpOpen");
  OpenOutcome outcome;
  bool scripted = !openOutcomes.empty();
  if (scripted) {
    outcome = openOutcomes.front();
    openOutcomes.pop_front();
  }
  // A scripted failure leaves handle and boundPort unwritten and uses up no handle number.
  if (outcome.result != 0) return outcome.result;
  // TCP and UDP share this counter: a TCP open followed by a UDP open gives 1 and 2.
  handle = nextHandle_++;
  // A zero local port gets one derived from the handle, so handle 3 is bound to 40003.
  boundPort = localPort != 0 ? localPort : static_cast<std::uint16_t>(40000 + handle);
  Connection c;
  c.openMode = mode;
  c.remote = remote;
  c.localPort = boundPort;
  c.remotePort = remotePort;
  // An odd mode listens only when no outcome was queued; a queued outcome's state wins, even its
  // default of established.
  c.state = (mode & 1) && !scripted ? TcpState{StateListen} : outcome.state;
  c.active = outcome.active;
  c.record.SourceIp = config.OwnAddress;
  c.record.SourcePort = boundPort;
  c.record.DestinationIp = remote;
  c.record.DestinationPort = remotePort;
  c.record.IpProtocol = 6;
  c.record.Active = outcome.active;
  tcp[handle] = std::move(c);
  return 0;
}

ResultCode FakeStack::TcpClose(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout) {
  calls.push_back("TcpClose");
  if (!Usable(handle)) return ErrBadHandle;
  auto& c = Tcp(handle);
  c.closes.emplace_back(mode, timeout);
  c.closed = true;
  c.state = StateClosed;
  return 0;
}

// Delivers from at most one segment per call. With "hello" queued and room for 3, the first get
// returns "hel" without the flag and the next returns "lo" with it if endOfLine is set. An empty
// queue gives success with a count of 0, unlike UdpRecv, which reports a time-out.
ResultCode FakeStack::TcpGet(std::uint16_t handle, std::uint8_t, std::uint16_t, std::uint8_t* bytes,
                             std::uint16_t room, std::uint16_t& count, std::uint8_t& flags) {
  calls.push_back("TcpGet");
  count = 0;
  flags = 0;
  if (!Usable(handle)) return ErrBadHandle;
  auto& c = Tcp(handle);
  // Tested before the queue, so a scripted failure hides bytes that are still waiting.
  if (c.getResult != 0) return c.getResult;
  if (c.incoming.empty()) return 0;
  Segment& s = c.incoming.front();
  std::size_t n = std::min<std::size_t>(room, s.bytes.size());
  std::copy_n(s.bytes.begin(), n, bytes);
  count = static_cast<std::uint16_t>(n);
  // Also true for an empty segment, which is removed with count 0 and can still deliver the flag.
  if (n == s.bytes.size()) {
    if (s.endOfLine) flags |= FlagEndOfLine;
    c.incoming.pop_front();
  } else {
    s.bytes.erase(0, n);
  }
  return 0;
}

ResultCode FakeStack::TcpPut(std::uint16_t handle, std::uint8_t mode, std::uint16_t, const std::uint8_t* bytes,
                             std::uint16_t count, std::uint16_t& sent) {
  calls.push_back("TcpPut");
  sent = 0;
  if (!Usable(handle)) return ErrBadHandle;
  auto& c = Tcp(handle);
  if (c.putResult != 0) return c.putResult;
  std::string data(reinterpret_cast<const char*>(bytes), count);
  // The line end is recorded but not counted: putting 5 bytes in mode 6 records 7 and reports 5.
  if (mode == 6) data += "\r\n";
  c.sent += data;
  c.puts.push_back(data);
  sent = count;
  if (onTcpPut) onTcpPut(handle, c);
  return 0;
}

ResultCode FakeStack::TcpStatus(std::uint16_t handle, std::uint8_t, StatusBlock& answer) {
  calls.push_back("TcpStatus");
  answer = StatusBlock{};
  auto it = tcp.find(handle);
  // Uses find instead of Usable so that a closed connection still fills in the answer; only an
  // unknown handle leaves it blank.
  if (it == tcp.end()) return ErrBadHandle;
  auto& c = it->second;
  std::size_t ready = 0;
  for (const auto& s : c.incoming) ready += s.bytes.size();
  answer = c.record;
  answer.State = c.state;
  // Capped because the field has 16 bits: 70000 queued bytes report 65535, where a bare cast would
  // give 4464.
  answer.BytesReady = static_cast<std::uint16_t>(std::min<std::size_t>(ready, 65535));
  answer.BytesGoing = c.bytesGoing;
  answer.DriverRecord = handle;
  return c.closed ? ResultCode{ErrBadHandle} : c.statusResult;
}

ResultCode FakeStack::UdpOpen(std::uint8_t, IpAddress remote, std::uint16_t localPort, std::uint16_t remotePort,
                              std::uint16_t& handle, std::uint16_t& boundPort) {
  calls.push_back("UdpOpen");
  if (!udpOpenResults.empty()) {
    // A queued 0 is consumed too and lets the open go on, so 0 followed by an error fails the
    // second open.
    ResultCode r = udpOpenResults.front();
    udpOpenResults.pop_front();
    if (r != 0) return r;
  }
  handle = nextHandle_++;
  boundPort = localPort != 0 ? localPort : static_cast<std::uint16_t>(50000 + handle);
  UdpEndpoint e;
  e.remote = remote;
  e.localPort = boundPort;
  e.remotePort = remotePort;
  udp[handle] = std::move(e);
  return 0;
}

ResultCode FakeStack::UdpClose(std::uint16_t handle, std::uint8_t) {
  calls.push_back("UdpClose");
  auto it = udp.find(handle);
  if (it == udp.end() || it->second.closed) return ErrBadHandle;
  it->second.closed = true;
  return 0;
}

ResultCode FakeStack::UdpRecv(std::uint16_t handle, std::uint8_t, std::uint16_t, std::uint8_t* bytes,
                              std::uint16_t room, std::uint16_t& count, std::uint16_t& paramWord,
                              std::uint16_t& ident) {
  calls.push_back("UdpRecv");
  count = 0;
  paramWord = 0;
  ident = 0;
  auto it = udp.find(handle);
  if (it == udp.end() || it->second.closed) return ErrBadHandle;
  auto& e = it->second;
  // Answers at once, since the time-out argument is ignored.
  if (e.incoming.empty()) return ErrTimeout;
  // The whole datagram leaves the queue before the copy, so with room for 4 a 10-byte datagram
  // loses its last 6 bytes.
  Datagram d = std::move(e.incoming.front());
  e.incoming.pop_front();
  std::size_t n = std::min<std::size_t>(room, d.bytes.size());
  std::copy_n(d.bytes.begin(), n, bytes);
  count = static_cast<std::uint16_t>(n);
  paramWord = d.param;
  ident = d.ident;
  return 0;
}

ResultCode FakeStack::UdpSend(std::uint16_t handle, std::uint8_t, std::uint16_t, const std::uint8_t* bytes,
                              std::uint16_t count, std::uint16_t ident, std::uint16_t paramWord,
                              std::uint16_t& sent) {
  calls.push_back("UdpSend");
  sent = 0;
  auto it = udp.find(handle);
  if (it == udp.end() || it->second.closed) return ErrBadHandle;
  auto& e = it->second;
  if (e.sendResult != 0) return e.sendResult;
  Datagram d{std::string(reinterpret_cast<const char*>(bytes), count), ident, paramWord};
  // Stores a copy, so the d passed to the hook stays valid even if the hook sends again and e.sent
  // grows.
  e.sent.push_back(d);
  sent = count;
  if (onUdpSend) onUdpSend(handle, e, d);
  return 0;
}

// Returns a default answer without waiting; only the counter changes, and no queued data moves.
Stack::PollAnswer FakeStack::Poll(std::uint32_t) {
  ++polls;
  return {};
}

}  // namespace halyard
