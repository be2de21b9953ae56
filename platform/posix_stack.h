// PosixStack: the Stack contract on non-blocking IPv4 BSD sockets. It owns every socket it opens
// (closed by the close operations or its destructor), the bytes it has read from the kernel but
// not yet delivered, and the byte counters shown by the poll. Waits run the wait hook it was
// given between slices of at most 50 ms.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/stack.h"

namespace halyard {

class PosixStack : public Stack {
 public:
  PosixStack();
  ~PosixStack() override;
  PosixStack(const PosixStack&) = delete;
  PosixStack& operator=(const PosixStack&) = delete;

  bool Probe() override;
  DriverConfiguration Configuration() override;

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
  void WatchInput(int fd) override;
  bool InputQuiet(int fd) const override;

 private:
  struct TcpConnection;
  struct UdpEndpoint;

  TcpConnection* FindTcp(std::uint16_t handle);
  UdpEndpoint* FindUdp(std::uint16_t handle);
  // The record's descriptor, or -1 once it is gone (a wait hook may close records).
  int TcpFd(std::uint16_t handle);
  int UdpFd(std::uint16_t handle);
  std::optional<std::uint16_t> NewHandle();
  // Takes a waiting client as the listening record's connection (Accept: one is known to wait).
  void TryAccept(TcpConnection& c);
  void Accept(TcpConnection& c);
  // Reads what the kernel holds into the connection's buffer (at most up to its capacity); true
  // when nothing more was queued (the read took less than the room, or found FIN or an error).
  bool Fill(TcpConnection& c);
  // True until the next poll (and shortly after the last one) while that poll's answers stand in
  // for the kernel's: the records' polledReady, peerShut and listenQuiet marks.
  bool PollAnswersValid() const;
  // A poll now could be skipped (see Poll).
  bool PollWouldTellNothingYet() const;

  std::map<std::uint16_t, std::unique_ptr<TcpConnection>> tcp_;
  std::map<std::uint16_t, std::unique_ptr<UdpEndpoint>> udp_;
  std::vector<int> watched_;
  std::vector<int> quietInputs_;  // watched inputs the last poll saw with nothing to read
  // Listeners of dropped listening records, by port, until a listening open takes them again.
  std::map<std::uint16_t, int> keptListeners_;
  std::uint16_t nextHandle_ = 1;
  std::uint64_t bytesReceived_ = 0;
  std::uint64_t bytesSent_ = 0;
  bool pollAnswered_ = false;
  std::uint64_t pollEndMs_ = 0;
};

// The IPv4 address of the interface of that name (Configuration's own address); none when the
// interface has none or does not exist.
std::optional<IpAddress> AddressOfInterface(std::string_view name);
// The pieces of Configuration, on text so they can be checked without the machine's files.
// The interface named by the default route (destination and mask 0) of /proc/net/route text.
std::string DefaultRouteInterface(std::string_view procNetRoute);
// The first IPv4 "nameserver" of resolv.conf text.
std::optional<IpAddress> FirstIpv4NameServer(std::string_view resolvConf);
// "a.b.c.d" or, with allowPort, "a.b.c.d:port" (port 1..65535); nullopt for anything else.
struct AddressAndPort {
  IpAddress Address{};
  std::uint16_t Port = 53;
};
std::optional<AddressAndPort> ParseAddressOverride(std::string_view text, bool allowPort);
// The configuration block from the environment overrides (nullptr when unset), the address of
// the default-route interface and resolv.conf text. Overrides that do not parse are ignored.
DriverConfiguration ConfigurationFrom(const char* addressEnv, const char* nameServerEnv, const char* debugEnv,
                                      std::optional<IpAddress> defaultRouteAddress, std::string_view resolvConf);

}  // namespace halyard
