// The option policy and the reported terminal type and speeds, fixed once at start-up from
// section rolvek of the configuration file. An empty Term or OutSpeed refuses its option.
#include <array>

#include "protocol/telnet.h"
#include "support/ini.h"
#include "support/text.h"

namespace halyard {
namespace {

// The one key's value, its default kept when the file, section or key is missing.
std::string ReadSetting(std::string_view fileName, const char* key, const char* fallback) {
  std::array<IniEntry, 1> table = {IniEntry{key, fallback}};
  ReadIniSection(fileName, "rolvek", 1, table);
  return table[0].Value;
}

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

  const std::string term = ReadSetting(iniFileName, "Term", "vt102");
  if (!term.empty()) {
    // Cut so that IAC SB 24 IS type IAC SE still fits in one 255-byte reply.
    p.TermTypeText = CutString(UpcaseString(term), TermTypeLimit);
  } else {
    p.WillOptions.reset(OptTerminalType);
    p.TermTypeText.clear();
  }

  std::string speed;
  const std::string inSpeed = ReadSetting(iniFileName, "InSpeed", "9600");
  speed = CutString(inSpeed.empty() ? FallbackInSpeed : inSpeed, TermSpeedLimit);
  const std::string outSpeed = ReadSetting(iniFileName, "OutSpeed", "9600");
  if (!outSpeed.empty()) {
    speed = CutString(speed + "," + outSpeed, TermSpeedLimit);
  } else {
    p.WillOptions.reset(OptTerminalSpeed);
  }
  p.TermSpeedText = speed;
}

}  // namespace halyard
