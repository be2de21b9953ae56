// Bounded reading of a received DNS message in the resolver record's buffer.
#include "dns/reply_reader.h"

#include <algorithm>

#include "dns/query.h"
#include "support/text.h"

namespace halyard {

// Decodes a received DNS message piece by piece. The free functions each make a short-lived
// ReplyCursor over Dns().ReadPos and Dns().ReplyDamaged, held by reference, so one call goes on
// where the last stopped and damage found by one stops the next. ReadResourceRecord has to come
// before ReadRecordData or SkipRecordData, which rely on the Type and DataLength it stored.
// Fetches from a damaged reply give zeros or empty strings, so a caller must look at the flag
// before using the values.
ReplyCursor::ReplyCursor(const PacketBuffer& packet, std::uint16_t& position, bool& damaged)
    : packet_(packet), position_(position), damaged_(damaged),
      count_(std::min<std::uint16_t>(packet.Count, PacketBytes)) {}

bool ReplyCursor::Take(std::size_t count) {
  if (damaged_) return false;
  // Positions count from 1, so position - 1 bytes lie behind the cursor. With 12 bytes received,
  // one byte at position 12 passes (11 + 1) and one at 13 does not (12 + 1).
  if (position_ == 0 || static_cast<std::size_t>(position_) - 1 + count > count_) {
    damaged_ = true;
    return false;
  }
  return true;
}

std::uint8_t ReplyCursor::Byte() {
  if (!Take(1)) return 0;
  return packet_.Bytes[position_++ - 1];
}

std::uint16_t ReplyCursor::Word() {
  if (!Take(2)) return 0;
  const std::uint16_t value =
      static_cast<std::uint16_t>(packet_.Bytes[position_ - 1] << 8 | packet_.Bytes[position_]);
  position_ = static_cast<std::uint16_t>(position_ + 2);
  return value;
}

std::string ReplyCursor::Chars(std::size_t count) {
  if (!Take(count)) return {};
  const char* at = reinterpret_cast<const char*>(packet_.Bytes.data()) + position_ - 1;
  position_ = static_cast<std::uint16_t>(position_ + count);
  return std::string(at, count);
}

void ReplyCursor::Skip(std::size_t count) {
  if (Take(count)) position_ = static_cast<std::uint16_t>(position_ + count);
}

std::string ReplyCursor::Name() {
  if (damaged_) return {};
  return ReadDomainName(packet_, position_, damaged_);
}

// Byte() moves the position first, so Chars starts just after the length. If the length cannot be
// read, Chars finds the damage flag set and returns an empty string.
std::string ReplyCursor::CharacterString() { return Chars(Byte()); }

std::string ReadDomainName(const PacketBuffer& packet, std::uint16_t& position, bool& damaged) {
  const std::size_t count = std::min<std::uint16_t>(packet.Count, PacketBytes);
  auto at = [&](std::size_t pos) { return packet.Bytes[pos - 1]; };  // pos in 1..count
  std::string name;
  std::size_t pos = position;
  std::size_t returnPos = 0;  // noted at the first pointer
  std::size_t floor = pos;    // a pointer must lead before this: where the current labels began
  int jumps = 0;
  for (;;) {
    if (pos == 0 || pos > count) {
      damaged = true;
      break;
    }
    std::uint8_t b = at(pos);
    bool stop = false;
    while ((b & 0xC0) == 0xC0) {
      if (pos + 1 > count) {
        stop = true;
        break;
      }
      // Only the first pointer sets this, since the data after the name follows that pointer;
      // later pointers sit in earlier parts of the message.
      if (returnPos == 0) returnPos = pos + 2;
      // Pointers hold an offset from 0, positions count from 1: the bytes C0 0C give offset 12 and
      // so position 13, the first after the header.
      const std::size_t target = static_cast<std::size_t>((b & 0x3F) << 8 | at(pos + 1)) + 1;
      // Only backwards, so every jump lands on bytes not yet read and no loop can form.
      if (target >= floor || ++jumps > MaxPointerJumps) {
        stop = true;
        break;
      }
      pos = floor = target;
      // The target is at least 1 and lies below a floor already checked against count, so this
      // read stays inside the packet.
      b = at(pos);
    }
    if (stop) {
      damaged = true;
      break;
    }
    const std::size_t n = b & 0x3F;
    if (n == 0) {
      ++pos;
      break;
    }
    if (pos + n > count) {
      damaged = true;
      break;
    }
    // A name that is already too long is no longer stored but is still walked, so that the
    // position ends up behind it.
    if (name.size() <= MaxString) {
      name.append(reinterpret_cast<const char*>(packet.Bytes.data()) + pos, n);
      name.push_back('.');
    }
    pos += n + 1;
    if (pos >= count || at(pos) == 0) {
      ++pos;
      break;
    }
  }
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (returnPos != 0) pos = returnPos;
  position = static_cast<std::uint16_t>(std::min<std::size_t>(pos, 0xFFFF));
  return CutString(name);
}

void ReadQuestion() {
  DnsResolver& d = Dns();
  ReplyCursor in(d.ResolverRecord.Buffer, d.ReadPos, d.ReplyDamaged);
  d.Question.Name = in.Name();
  d.Question.Type = in.Word();
  d.Question.Class = in.Word();
}

void ReadResourceRecord() {
  DnsResolver& d = Dns();
  ReplyCursor in(d.ResolverRecord.Buffer, d.ReadPos, d.ReplyDamaged);
  ResourceRecordFields& rr = d.ResourceRecord;
  rr.Name = in.Name();
  rr.Type = in.Word();
  rr.Class = in.Word();
  // The time to live is four bytes and only the last is kept: 300 (00 00 01 2C) is stored as 44.
  in.Skip(3);
  rr.Ttl = in.Byte();
  rr.DataLength = in.Word();
}

RecordData ReadRecordData() {
  DnsResolver& d = Dns();
  ReplyCursor in(d.ResolverRecord.Buffer, d.ReadPos, d.ReplyDamaged);
  const ResourceRecordFields& rr = d.ResourceRecord;
  RecordData data;
  auto readAddress = [&] {
    for (auto& byte : data.Address.Bytes) byte = in.Byte();
  };
  switch (rr.Type) {
    case TypeA:
      readAddress();
      break;
    case TypeNs:
    case TypeCname:
    case TypePtr:
      data.Name = in.Name();
      break;
    case TypeSoa:
      data.Name = in.Name();
      data.SecondName = in.Name();
      in.Skip(20);  // serial, refresh, retry, expire, minimum
      break;
    case TypeNull:
      in.Skip(rr.DataLength);
      break;
    case TypeWks:
      readAddress();
      data.Protocol = in.Byte();
      // The address and protocol take five bytes. Without the test a shorter DataLength would wrap
      // to a huge unsigned count and mark the reply damaged.
      if (rr.DataLength > 5) in.Skip(rr.DataLength - 5u);  // the bit map
      break;
    case TypeHinfo:
      data.Strings.push_back(in.CharacterString());
      data.Strings.push_back(in.CharacterString());
      break;
    case TypeTxt:
      // Each string uses its length byte too, so two strings of 4 characters fill a DataLength of
      // 10, and even empty strings move the loop on. Without the damage test, a broken reply would
      // add an empty string for each byte still unused.
      for (std::size_t used = 0; used < rr.DataLength && !in.Damaged();) {
        data.Strings.push_back(in.CharacterString());
        used += data.Strings.back().size() + 1;
      }
      break;
    default:
      in.Skip(rr.DataLength);
      data.Handled = false;
      break;
  }
  return data;
}

void SkipRecordData() {
  DnsResolver& d = Dns();
  ReplyCursor in(d.ResolverRecord.Buffer, d.ReadPos, d.ReplyDamaged);
  in.Skip(d.ResourceRecord.DataLength);
}

}  // namespace halyard
