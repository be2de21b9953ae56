// The option policy and the reported terminal type and speeds, fixed once at start-up from
// section rolvek of the configuration file. An empty Term or OutSpeed refuses its option.
#include <array>

#include "protocol/telnet.h"
#include "support/ini.h"
#include "support/text.h"

namespace halyard {
namespace {

// An empty in-speed would make the reply ",out", which no speed parser reads; the client
// reports this rate instead and keeps the option offered.
constexpr const char* FallbackInSpeed = "2400";

}  // namespace

TelnetProtocol& Protocol() {
  static TelnetProtocol state;
  return state;
}

void ResetProtocol() { Protocol() = TelnetProtocol{}; }

void LoadTelnetSettings(std::string_view iniFileName) {
  auto& p = Protocol();
  p.WillOptions.reset();
  p.WillOptions.set(OptTerminalType).set(OptTerminalSpeed);
  p.DoOptions.reset();
  p.DoOptions.set(OptBinary).set(OptEcho).set(OptSuppressGoAhead);

  // One read of the section; each default is kept when the file, section or key is missing.
  enum Key { Term, InSpeed, OutSpeed };
  std::array<IniEntry, 3> table = {IniEntry{"Term", "vt102"}, IniEntry{"InSpeed", "9600"},
                                   IniEntry{"OutSpeed", "9600"}};
  ReadIniSection(iniFileName, "rolvek", static_cast<std::int16_t>(table.size()), table);

  const std::string& term = table[Term].Value;
  if (!term.empty()) {
    // Cut so that IAC SB 24 IS type IAC SE still fits in one 255-byte reply.
    p.TermTypeText = CutString(UpcaseString(term), TermTypeLimit);
  } else {
    p.WillOptions.reset(OptTerminalType);
    p.TermTypeText.clear();
  }

  std::string speed;
  const std::string& inSpeed = table[InSpeed].Value;
  speed = CutString(inSpeed.empty() ? FallbackInSpeed : inSpeed, TermSpeedLimit);
  const std::string& outSpeed = table[OutSpeed].Value;
  if (!outSpeed.empty()) {
    speed = CutString(speed + "," + outSpeed, TermSpeedLimit);
  } else {
    p.WillOptions.reset(OptTerminalSpeed);
  }
  p.TermSpeedText = speed;
}

}  // namespace halyard
