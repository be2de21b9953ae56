// The lookup's passes over the configured server and the servers that referrals name.
#include "dns/lookup.h"

#include "dns/exchange.h"
#include "dns/hosts_file.h"
#include "dns/query.h"
#include "dns/reply_reader.h"
#include "dns/resolver.h"
#include "dns/show_record.h"
#include "net/network.h"
#include "support/console_out.h"
#include "support/ip_address.h"
#include "support/text.h"

namespace halyard {
namespace {

bool Verbose() { return Net().Verbose; }

// The effects of one class-IN record on the lookup. Returns its server-table number when an NS
// record was collected, else 0.
std::uint8_t ApplyRecord(const ResourceRecordFields& rr, const RecordData& data, std::string& name,
                         IpAddress& address) {
  DnsResolver& d = Dns();
  switch (rr.Type) {
    case TypeA: {
      // An empty target means there is none: a root-owned A record is never the host's address.
      const bool asked = rr.Name == name || (!d.CnameTarget.empty() && rr.Name == d.CnameTarget) ||
                         (!d.PtrTarget.empty() && rr.Name == d.PtrTarget);
      if (asked && d.QueryHeader.AnswerCount > 0) address = data.Address;
      if (SameAddress(data.Address, d.ServerTable[0].ServerAddress)) d.ServerTable[0].ServerName = rr.Name;
      for (std::uint8_t i = 1; i <= d.ServerCount; ++i) {
        if (d.ServerTable[i].ServerName == rr.Name) d.ServerTable[i].ServerAddress = data.Address;
      }
      return 0;
    }
    case TypeNs:
      if (d.ServerCount >= MaxCollectedServers) return 0;
      ++d.ServerCount;
      d.ServerTable[d.ServerCount] = ServerEntry{CutString(data.Name, ServerNameChars), NullAddress};
      return d.ServerCount;
    case TypeCname:
      d.CnameTarget = data.Name;
      return 0;
    case TypePtr:
      if (rr.Name == d.QueryName) {
        d.PtrTarget = data.Name;
        name = d.PtrTarget;
        if (d.QueryName.find("IN-ADDR.ARPA") != std::string::npos) address = d.NameAddress;
      }
      return 0;
    default:
      return 0;
  }
}

enum class RecordsEnd { AllRead, Unhandled };

// Reads the questions and the records of the reply in the buffer, from ReadPos on. Reading
// stops at the end of the received bytes or at the first damaged field.
RecordsEnd ReadRecords(std::string& name, IpAddress& address) {
  DnsResolver& d = Dns();
  const std::uint16_t count = d.ResolverRecord.Buffer.Count;
  auto more = [&] { return !d.ReplyDamaged && d.ReadPos <= count; };
  for (std::uint16_t q = 0; q < d.QueryHeader.QuestionCount && more(); ++q) ReadQuestion();

  d.CnameTarget.clear();
  d.PtrTarget.clear();
  const std::uint32_t records = std::uint32_t{d.QueryHeader.AnswerCount} + d.QueryHeader.AuthorityCount +
                                d.QueryHeader.AdditionalCount;
  for (std::uint32_t i = 0; i < records && more(); ++i) {
    ReadResourceRecord();
    if (d.ReplyDamaged) break;
    if (d.ResourceRecord.Class != ClassIn) {
      SkipRecordData();
      continue;
    }
    const RecordData data = ReadRecordData();
    if (d.ReplyDamaged) break;  // a record whose bytes are not all there is not used
    const std::uint8_t number = ApplyRecord(d.ResourceRecord, data, name, address);
    ShowRecord(d.ResourceRecord, data, number);
    if (!data.Handled) return RecordsEnd::Unhandled;
  }
  return RecordsEnd::AllRead;
}

}  // namespace

std::uint16_t ResolveHost(std::string& name, IpAddress& address) {
  DnsResolver& d = Dns();
  d.LookupMessage.clear();
  d.LastDnsError.clear();
  d.ExchangeFailed = false;
  d.AnswerServerName.clear();
  d.AnswerServerAddress = NullAddress;
  ++d.QueryNumber;

  if (name.empty()) {
    address = NullAddress;
    d.LastDnsError = "No Address Given";
    return 0;
  }
  d.NameAddress = ParseDottedQuad(name);
  d.PreviousServer = NullAddress;
  for (std::size_t i = 1; i < ServerTableEntries; ++i) d.ServerTable[i] = ServerEntry{};
  d.ServerTry = 0;
  d.ServerCount = 0;
  d.CurrentServer = Net().DriverConfig.NameServer;
  d.ServerTable[0] = ServerEntry{FormatDottedQuad(d.CurrentServer), d.CurrentServer};
  d.QueryHeader = DnsHeader{};
  d.Question.Type = 0;
  d.Question.Class = 0;

  // Each pass that goes on moves ServerTry up by one, so there are at most ten.
  for (;;) {
    d.CnameTarget.clear();
    d.PtrTarget.clear();
    if (SameAddress(d.CurrentServer, NullAddress)) {
      d.ExchangeFailed = true;
      d.LookupMessage = "Dead-End  after " + std::to_string(d.ServerCount) + " servers";
      return 0;
    }
    if (Verbose()) ConsoleLine("Trying server " + FormatDottedQuad(d.CurrentServer));
    if (SameAddress(d.CurrentServer, d.PreviousServer)) {
      d.ExchangeFailed = true;  // a referral back to the server just asked
    } else {
      DnsExchange(name);
    }
    d.PreviousServer = d.CurrentServer;
    if (d.ExchangeFailed) {
      address = NullAddress;
      d.LookupMessage = "Out of DNS' to try";
    }
    if (d.QueryHeader.AnswerCount == 0 && d.QueryHeader.AuthorityCount == 0) {
      address = NullAddress;
      if (Verbose()) ConsoleLine("No \"Answer\" record returned - Address not found? (lookup failed)");
      d.LookupMessage = "No \"Answer\" record returned - Address non-existant?";
      return 0;
    }
    if (ReadRecords(name, address) == RecordsEnd::Unhandled) return 0;

    if (d.QueryHeader.AnswerCount == 0 && SameAddress(address, NullAddress) && d.ServerCount > 0 &&
        d.ServerTry < MaxCollectedServers) {
      ++d.ServerTry;
      if (d.ServerTry <= d.ServerCount) {
        const ServerEntry& next = d.ServerTable[d.ServerTry];
        d.CurrentServer = next.ServerAddress;
        if (Verbose()) {
          ConsoleLine("Trying another server:");
          ConsoleLine(next.ServerName + FormatDottedQuad(d.CurrentServer));
        }
        continue;
      }
      if (Verbose()) ConsoleLine("Out of servers to try");
    }
    break;
  }

  if (SameAddress(address, NullAddress)) {
    d.AnswerServerName.clear();
    d.AnswerServerAddress = NullAddress;
  } else {
    d.AnswerServerName = d.ServerTable[d.ServerTry].ServerName;
    d.AnswerServerAddress = d.ServerTable[d.ServerTry].ServerAddress;
    for (std::uint8_t i = 1; i <= d.ServerCount; ++i) {
      if (SameAddress(d.ServerTable[i].ServerAddress, d.AnswerServerAddress)) {
        d.AnswerServerName = d.ServerTable[i].ServerName;
      }
    }
  }
  return d.QueryHeader.AnswerCount;
}

IpAddress ResolveHostText(std::string_view hostText, std::string_view failureLine) {
  IpAddress address = ParseDottedQuad(hostText);
  if (address == NullAddress) {
    ConsoleLine("Resolving " + std::string(hostText));
    Net().Verbose = false;
    // The hosts file first, as the system's resolver does; a name it lists never reaches DNS.
    address = HostsFileAddress(hostText);
    if (address != NullAddress) {
      ConsoleLine("Found in " + HostsFilePath() + ": " + FormatDottedQuad(address));
    } else {
      std::string name(hostText);
      if (ResolveHost(name, address) == 0) {
        ConsoleLine(failureLine);
      } else if (address != NullAddress) {
        ConsoleLine("Answered by name server " + FormatDottedQuad(Dns().AnswerServerAddress) + ": " +
                    FormatDottedQuad(address));
      }
    }
  }
  if (address == NullAddress) {
    ConsoleLine();
    ConsoleLine("Invalid Address was specified: \"" + std::string(hostText) + "\"");
  }
  return address;
}

}  // namespace halyard
