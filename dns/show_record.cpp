// Record lines of the resolver's trace.
#include "dns/show_record.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "dns/query.h"
#include "net/network.h"
#include "support/console_out.h"
#include "support/ip_address.h"
#include "support/text.h"

namespace halyard {
namespace {

// One console line from its pieces (appending avoids a false -Wrestrict of GCC 12 on
// literal + string chains).
void Line(std::initializer_list<std::string_view> pieces) {
  std::string line;
  for (std::string_view piece : pieces) line.append(piece);
  ConsoleLine(line);
}

}  // namespace

// The record and data must come from the same read: the type picks which fields of data are
// printed, and ReadRecordData fills only those belonging to that type.
void ShowRecord(const ResourceRecordFields& record, const RecordData& data, std::uint8_t serverNumber) {
  if (!data.Handled) {
    Line({"Unimplemented: 0x", HexWord(record.Type)});
    return;
  }
  if (!Net().Verbose) return;
  switch (record.Type) {
    case TypeA:
      Line({" - ", record.Name, " IN  A ", FormatDottedQuad(data.Address)});
      break;
    case TypeNs: {
      // Server number 3 prints as "*3*" before the name; with 0 the number and both stars are left
      // out.
      const std::string number = serverNumber != 0 ? std::to_string(serverNumber) : "";
      Line({" - NS  ", number.empty() ? "" : "*", number, number.empty() ? "" : "*", "   ", data.Name});
      break;
    }
    case TypeCname:
      Line({" - CNAME  ", data.Name});
      break;
    case TypeSoa:
      ConsoleLine("SOA: ");
      Line({"     -MNAME=\"", data.Name, "\""});
      Line({"     -RNAME=\"", data.SecondName, "\""});
      break;
    case TypeNull:
      ConsoleLine(" - NULL");
      break;
    case TypeWks:
      // The temporary strings live until Line returns, so the views it receives stay valid.
      Line({"WKS: Len=", std::to_string(record.DataLength), "    Address=", FormatDottedQuad(data.Address),
            "    Protocol=", std::to_string(data.Protocol)});
      break;
    case TypePtr:
      Line({" - PTR    ", data.Name});
      break;
    case TypeHinfo:
      // ReadRecordData adds two strings for this type even when the reply is damaged, so both
      // indexes exist. Data filled in another way with fewer strings would make at() throw.
      Line({"HINFO = CPU :\"", data.Strings.at(0), "\"     OS  :\"", data.Strings.at(1), "\""});
      break;
    case TypeTxt:
      ConsoleLine("*TEXT START*");
      // An empty string still gets its own line, as a pair of quotes.
      for (const std::string& text : data.Strings) Line({"\"", text, "\""});
      ConsoleLine("*TEXT END*");
      break;
    default:
      break;
  }
}

}  // namespace halyard
