// The bounded reader of a received DNS message (RFC 1035 section 4.1): compressed names,
// questions, resource records and their data. Every fetch checks what is left of the received
// bytes; a fetch that would leave them marks the reply damaged and reads nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dns/resolver.h"
#include "net/session.h"

namespace halyard {

// At most this many compression pointers are followed in one name.
inline constexpr int MaxPointerJumps = 63;

// A read position in a packet, counted from 1, and the reply's damage flag.
class ReplyCursor {
 public:
  ReplyCursor(const PacketBuffer& packet, std::uint16_t& position, bool& damaged);
  std::uint8_t Byte();
  std::uint16_t Word();  // big-endian
  std::string Chars(std::size_t count);
  void Skip(std::size_t count);
  std::string Name();             // ReadDomainName at the position
  std::string CharacterString();  // a length byte and that many characters
  bool Damaged() const { return damaged_; }

 private:
  bool Take(std::size_t count);  // true when count bytes are left at the position
  const PacketBuffer& packet_;
  std::uint16_t& position_;
  bool& damaged_;
  std::uint16_t count_;
};

// Reads a possibly compressed name at the position and advances the position past it (just
// after the first pointer when there is one). Pointers are followed only to bytes before the
// labels read so far, at most MaxPointerJumps times; a pointer that does not, or a label or
// pointer that leaves the received bytes, ends the name and sets damaged. At most 255 characters.
std::string ReadDomainName(const PacketBuffer& packet, std::uint16_t& position, bool& damaged);

// Read at Dns().ReadPos from Dns().ResolverRecord.Buffer into Question / ResourceRecord.
void ReadQuestion();
void ReadResourceRecord();

// The data of one class-IN record as read by its type.
struct RecordData {
  IpAddress Address{};               // A, WKS
  std::string Name;                  // NS, CNAME, PTR; SOA's MNAME
  std::string SecondName;            // SOA's RNAME
  std::vector<std::string> Strings;  // HINFO (CPU, OS), TXT
  std::uint8_t Protocol = 0;         // WKS
  bool Handled = true;               // false for a type the resolver does not handle
};

inline constexpr std::uint16_t TypeNs = 2;
inline constexpr std::uint16_t TypeCname = 5;
inline constexpr std::uint16_t TypeSoa = 6;
inline constexpr std::uint16_t TypeNull = 10;
inline constexpr std::uint16_t TypeWks = 11;
inline constexpr std::uint16_t TypeHinfo = 13;
inline constexpr std::uint16_t TypeTxt = 16;

// Reads the data of Dns().ResourceRecord at ReadPos by its type; ReadPos moves past what is read.
RecordData ReadRecordData();
// Passes over the data of Dns().ResourceRecord (DataLength bytes).
void SkipRecordData();

}  // namespace halyard
