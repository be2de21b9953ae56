// The records of the network layer: result codes, connection states, packet buffers, the TCP and
// UDP session records. The records are owned by their callers; the layer keeps no pointer to
// them between calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "support/ip_address.h"

namespace halyard {

using ResultCode = std::uint8_t;  // 0 success, 1..8 named err_badcall .. err_notattached

enum ResultCodes : ResultCode {
  ResultOk = 0,
  ErrBadCall = 1,
  ErrCritical = 2,
  ErrNoHandles = 3,
  ErrBadHandle = 4,
  ErrTimeout = 5,
  ErrBadSession = 6,
  ErrAlreadyAttached = 7,
  ErrNotAttached = 8,
};

using TcpState = std::uint8_t;

enum TcpStates : TcpState {
  StateError = 0,
  StateListen = 1,
  StateSynSent = 2,
  StateSynRcvd = 3,
  StateEstablished = 4,
  StateFinWait1 = 5,
  StateFinWait2 = 6,
  StateCloseWait = 7,
  StateClosing = 8,
  StateLastAck = 9,
  StateTimeWait = 10,
  StateClosed = 11,
  StateTooHigh = 12,
};

// "ERROR" .. "CLOSED"; 12 and above are "TOO_HIGH".
std::string TcpStateName(TcpState state);

inline constexpr std::uint16_t PacketBytes = 1500;

struct PacketBuffer {
  std::array<std::uint8_t, PacketBytes> Bytes{};
  std::uint16_t Count = 0;
};

// What a status query reports of a connection: fields 3 to 12 of a TcpSession, which holds them
// as its base, so the stack's answer is stored whole. The UDP record carries them too (cleared at
// open, never filled).
struct StatusBlock {
  std::uintptr_t DriverRecord = 0;  // the stack's own record of the connection; kept, not used
  TcpState State = 0;
  std::uint16_t BytesReady = 0;
  std::uint16_t BytesGoing = 0;
  std::uint8_t IpProtocol = 0;
  std::uint8_t Active = 0;
  IpAddress SourceIp{};
  std::uint16_t SourcePort = 0;
  IpAddress DestinationIp{};
  std::uint16_t DestinationPort = 0;
};

struct TcpSession : StatusBlock {
  std::uint16_t Handle = 0;
  std::uint16_t BoundPort = 0;
  ResultCode Result = 0;
  std::uint16_t LocalPort = 0;
  std::uint16_t RemotePort = 0;
  IpAddress RemoteAddress{};
  bool LineEnd = false;
  bool GetFlag8 = false;
  std::uint16_t Transferred = 0;
  PacketBuffer Buffer{};
  bool Open = false;
};

struct UdpSession {
  std::uint16_t Handle = 0;
  std::uint16_t BoundPort = 0;
  std::uint16_t LocalPort = 0;
  std::uint16_t RemotePort = 0;
  StatusBlock Status{};
  IpAddress RemoteAddress{};
  ResultCode Result = 0;
  std::uint16_t Transferred = 0;
  PacketBuffer Buffer{};
  std::array<std::uint8_t, 4> Reserved1{};
  std::uint8_t RecvParamLow = 0;
  std::uint8_t RecvParamHigh = 0;
  std::uint16_t RecvIdent = 0;
  std::array<std::uint8_t, 3> Reserved2{};
};

// Port numbers in the order the system has always listed them; 53 (domain) and 79 (finger)
// are taken from here.
inline constexpr std::array<std::uint16_t, 22> WellKnownPorts = {
    7, 9, 11, 17, 17, 21, 23, 25, 42, 53, 79, 80, 87, 110, 113, 119, 194, 1234, 4660, 5000, 6667, 533};

}  // namespace halyard
