// The contract of the TCP/IP stack that the network layer's operations call, one virtual
// operation per driver function. platform/PosixStack implements it on sockets; the tests' FakeStack
// scripts it. Nothing above net/ calls a Stack directly.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "net/session.h"

namespace halyard {

// The three configuration values the system uses.
struct DriverConfiguration {
  IpAddress OwnAddress{};
  IpAddress NameServer{};
  std::uint16_t NameServerPort = 53;  // the port the resolver asks every name server on
  std::uint16_t DebugLevel = 0;
};

// Get-answer flag values.
inline constexpr std::uint8_t FlagEndOfLine = 2;
inline constexpr std::uint8_t FlagSecond = 8;

// The modes of the driver operations that this system uses.
inline constexpr std::uint8_t OpenActive = 0;     // TcpOpen: connect to the remote port
inline constexpr std::uint8_t OpenListen = 1;     // TcpOpen: listen on the local port (mode bit 0)
inline constexpr std::uint8_t CloseGraceful = 0;  // TcpClose: FIN after what is queued, waited for
inline constexpr std::uint8_t CloseDrop = 1;      // TcpClose with time-out 0: a reset at once (bit 0)
inline constexpr std::uint8_t GetReady = 1;       // TcpGet: whatever is ready
inline constexpr std::uint8_t GetLine = 3;        // TcpGet: up to and including the first LF
inline constexpr std::uint8_t PutAll = 4;         // TcpPut: every byte, waiting up to the time-out
inline constexpr std::uint8_t PutLine = 6;        // TcpPut: the bytes followed by CR LF

// Time-outs the programs share, in the stack's unit of 10 ms.
inline constexpr std::uint16_t ConnectTimeout = 450;  // 4.5 s for an active open
inline constexpr std::uint16_t CloseTimeout = 350;    // 3.5 s for a graceful close
inline constexpr std::uint16_t SendTimeout = 65535;   // about 11 min for TcpSendString

// Time-outs are counts of 10 ms; 0 means do not wait.
class Stack {
 public:
  virtual ~Stack() = default;

  // Discovery: true when the stack is usable.
  virtual bool Probe() = 0;
  virtual DriverConfiguration Configuration() = 0;
  // The byte that is non-zero while the stack is busy, or nullptr when the stack has none.
  virtual const volatile std::uint8_t* CriticalFlag() { return nullptr; }

  virtual ResultCode TcpOpen(std::uint8_t mode, IpAddress remote, std::uint16_t localPort,
                             std::uint16_t remotePort, std::uint16_t timeout,
                             std::uint16_t& handle, std::uint16_t& boundPort) = 0;
  virtual ResultCode TcpClose(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout) = 0;
  // Reads up to room bytes; flags gets FlagEndOfLine / FlagSecond.
  virtual ResultCode TcpGet(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout,
                            std::uint8_t* bytes, std::uint16_t room, std::uint16_t& count,
                            std::uint8_t& flags) = 0;
  virtual ResultCode TcpPut(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout,
                            const std::uint8_t* bytes, std::uint16_t count, std::uint16_t& sent) = 0;
  // Fills the whole status block (a stack keeps the endpoint fields, IpProtocol and Active in a
  // StatusBlock of its own per connection); returns the status query's own result code.
  virtual ResultCode TcpStatus(std::uint16_t handle, std::uint8_t mode, StatusBlock& answer) = 0;

  virtual ResultCode UdpOpen(std::uint8_t mode, IpAddress remote, std::uint16_t localPort,
                             std::uint16_t remotePort, std::uint16_t& handle,
                             std::uint16_t& boundPort) = 0;
  virtual ResultCode UdpClose(std::uint16_t handle, std::uint8_t mode) = 0;
  virtual ResultCode UdpRecv(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout,
                             std::uint8_t* bytes, std::uint16_t room, std::uint16_t& count,
                             std::uint16_t& paramWord, std::uint16_t& ident) = 0;
  virtual ResultCode UdpSend(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout,
                             const std::uint8_t* bytes, std::uint16_t count, std::uint16_t ident,
                             std::uint16_t paramWord, std::uint16_t& sent) = 0;

  // The poll: waits at most waitMs for any connection or watched input to become ready (at
  // once when received bytes are already held), then returns the stack's two counters.
  struct PollAnswer {
    std::uint16_t ValueA = 0;
    std::uint16_t ValueB = 0;
    std::uint8_t Result = 0;
  };
  virtual PollAnswer Poll(std::uint32_t waitMs) = 0;
  // Adds an input descriptor (the keyboard) that ends a poll's wait when readable.
  virtual void WatchInput(int fd) { (void)fd; }
  // True while the last poll's answer that the watched input had nothing to read stands (until
  // the next poll), so its reader need not ask the descriptor itself; false when not known.
  virtual bool InputQuiet(int fd) const {
    (void)fd;
    return false;
  }

  // The routine a stack runs between the slices of every operation that waits (connect, put,
  // close, receive), so the program can show that it waits and keep its screen current. The
  // network layer gives it; it may make driver calls of its own, which can close the record
  // being waited on, and it returns at once when it is already running.
  void SetWaitHook(std::function<void()> hook) { waitHook_ = std::move(hook); }

 protected:
  void RunWaitHook() const {
    if (waitHook_) waitHook_();
  }

 private:
  std::function<void()> waitHook_;
};

}  // namespace halyard
