// The resolver's program-wide state: the query being built, the exchange with one name server,
// the record being read and the lookup's server table. One instance for the program (Dns()),
// a fresh one for each test (ResetResolver). Owned by dns/; nothing else writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "net/session.h"
#include "support/ip_address.h"

namespace halyard {

// The six words of a DNS header, in host order.
struct DnsHeader {
  std::uint16_t Identifier = 0;
  std::uint16_t Flags = 0;
  std::uint16_t QuestionCount = 0;
  std::uint16_t AnswerCount = 0;
  std::uint16_t AuthorityCount = 0;
  std::uint16_t AdditionalCount = 0;
};

struct ResourceRecordFields {
  std::string Name;  // the owner name, at most 255 characters
  std::uint16_t Type = 0;
  std::uint16_t Class = 0;
  std::uint8_t Ttl = 0;  // lowest byte of the time to live; kept, not used
  std::uint16_t DataLength = 0;
};

struct QuestionFields {
  std::string Name;
  std::uint16_t Type = 0;
  std::uint16_t Class = 0;
};

struct ServerEntry {
  std::string ServerName;  // at most 100 characters
  IpAddress ServerAddress{};
};

inline constexpr std::size_t QueryNameChars = 100;    // QueryName and the encoded name's bytes
inline constexpr std::size_t ServerNameChars = 100;
inline constexpr std::size_t LastDnsErrorChars = 150;
inline constexpr std::size_t LookupMessageChars = 80;
inline constexpr std::uint16_t HeaderBytes = 12;
inline constexpr std::uint16_t FirstRecordPos = HeaderBytes + 1;  // positions count from 1
inline constexpr std::size_t ServerTableEntries = 11;             // 0 configured, 1..9 from NS, 10 spare
inline constexpr std::uint8_t MaxCollectedServers = 9;
inline constexpr std::uint16_t DefaultDnsTimeout = 275;  // 10 ms units: 2.75 s per attempt
inline constexpr std::uint8_t DefaultDnsRetries = 3;     // extra attempts after a time-out

struct DnsResolver {
  // Query construction.
  std::uint16_t QueryNumber = 0;
  DnsHeader QueryHeader{};
  std::string QueryName;
  std::string EncodedName;

  // One exchange and the reading of its reply.
  UdpSession ResolverRecord{};
  std::uint16_t DnsTimeout = DefaultDnsTimeout;
  std::uint8_t DnsRetries = DefaultDnsRetries;
  std::uint16_t ReadPos = FirstRecordPos;
  std::uint8_t Opcode = 0;
  std::uint8_t ResponseCode = 0;
  bool ExchangeFailed = false;
  std::string LastDnsError;
  ResourceRecordFields ResourceRecord;
  QuestionFields Question;
  // Set when a read would leave the received bytes or a name is malformed; the reading of the
  // reply's records stops there. Cleared by every exchange.
  bool ReplyDamaged = false;

  // The lookup.
  std::array<ServerEntry, ServerTableEntries> ServerTable{};
  std::uint8_t ServerCount = 0;
  std::uint8_t ServerTry = 0;
  IpAddress CurrentServer{};
  IpAddress PreviousServer{};
  std::string CnameTarget;
  std::string PtrTarget;
  IpAddress NameAddress{};
  std::string LookupMessage;
  std::string AnswerServerName;
  IpAddress AnswerServerAddress{};
};

// The program's resolver.
DnsResolver& Dns();
// A fresh resolver in the start-up state (tests).
void ResetResolver();
// The resolver's start-up: QueryNumber 0, the default time-out and retries.
void ResolverStartup();

}  // namespace halyard
