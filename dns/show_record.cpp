// Record lines of the resolver's trace.
#include "dns/show_record.h"

#include <string>

#include "dns/address.h"
#include "dns/query.h"
#include "net/network.h"
#include "support/console_out.h"
#include "support/text.h"

namespace halyard {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

void ShowRecord(const ResourceRecordFields& record, const RecordData& data, std::uint8_t serverNumber) {
  if (!data.Handled) {
    ConsoleLine("Unimplemented: 0x" + HexWord(record.Type));
    return;
  }
  if (!Net().Verbose) return;
  switch (record.Type) {
    case TypeA:
      ConsoleLine(" - " + record.Name + " IN  A " + FormatDottedQuad(data.Address));
      break;
    case TypeNs: {
      std::string line = " - NS  ";
      if (serverNumber != 0) line += "*" + std::to_string(serverNumber) + "*";
      ConsoleLine(line + "   " + data.Name);
      break;
    }
    case TypeCname:
      ConsoleLine(" - CNAME  " + data.Name);
      break;
    case TypeSoa:
      ConsoleLine("SOA: ");
      ConsoleLine("     -MNAME=" + Quoted(data.Name));
      ConsoleLine("     -RNAME=" + Quoted(data.SecondName));
      break;
    case TypeNull:
      ConsoleLine(" - NULL");
      break;
    case TypeWks:
      ConsoleLine("WKS: Len=" + std::to_string(record.DataLength) + "    Address=" +
                  FormatDottedQuad(data.Address) + "    Protocol=" + std::to_string(data.Protocol));
      break;
    case TypePtr:
      ConsoleLine(" - PTR    " + data.Name);
      break;
    case TypeHinfo:
      ConsoleLine("HINFO = CPU :" + Quoted(data.Strings.at(0)) + "     OS  :" + Quoted(data.Strings.at(1)));
      break;
    case TypeTxt:
      ConsoleLine("*TEXT START*");
      for (const std::string& text : data.Strings) ConsoleLine(Quoted(text));
      ConsoleLine("*TEXT END*");
      break;
    default:
      break;
  }
}

}  // namespace halyard
