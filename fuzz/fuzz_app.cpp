// The programs' own parsers and loops, one per input; the first byte picks which:
//  0 the telnet port argument (PortFromText) against std::from_chars;
//  1 key translation (TranslateKey): keys to send start with ESC, CAN or IAC, other key texts
//    stay as they are, and a toggle key pressed twice toggles back;
//  2 the trace dump (TraceDumpText, FormatTraceDump, each code of FormatTraceDumpWith) against a
//    reference formatter;
//  3 finger's main body and reply loop on a FakeStack: the argument split at the first at sign,
//    the query sent, every reply byte printed (CR LF as LF), the loop ending, the connection
//    closed; keys from the input;
//  4 the FINGER port from HALYARD_FINGER_PORT.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/finger/finger.h"
#include "app/telnet/command_line.h"
#include "app/telnet/keys.h"
#include "app/telnet/trace_dump.h"
#include "dns/resolver.h"
#include "fuzz/scaffold.h"
#include "net/network.h"
#include "support/clock.h"
#include "support/ip_address.h"
#include "term/emulator.h"
#include "tests/testkit/fake_stack.h"

namespace {

using namespace halyard;
using fuzz::Fail;

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal text of up to 19 digits as a number; false when it is not one.
bool SmallNumber(std::string_view text, std::uint64_t& value) {
  if (!AllDigits(text) || text.size() > 19) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

void CheckPortText(std::string_view text) {
  const std::uint16_t port = PortFromText(text);
  std::string_view rest = text.substr(std::min(text.find_first_not_of(' '), text.size()));
  const bool negative = !rest.empty() && rest[0] == '-';
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
  if (!AllDigits(rest)) {
    if (port != 0) Fail("port text that is not a number gives 0");
    return;
  }
  std::uint64_t value = 0;
  if (!SmallNumber(rest, value)) return;
  const std::uint64_t expected = negative ? (65536 - value % 65536) % 65536 : value % 65536;
  if (port != expected) Fail("a port number is taken modulo 65536");
}

void CheckKey(fuzz::InputReader& input) {
  fuzz::StartEmulator(80, 25, false);
  const std::uint8_t flags = input.Byte();
  Term().AppCursorKeys = (flags & 1) != 0;
  Term().LocalEcho = (flags & 2) != 0;
  const std::string original(input.Piece());
  const bool echo = Term().LocalEcho, printer = Term().PrinterController;
  const std::uint8_t options = Term().EmuOptions;

  std::string key = original;
  TranslateKey(key);
  if (original.size() < 2 || original[0] != '\0') {
    if (key != original) Fail("only NUL and a scan code is translated");
    return;
  }
  if (key != original) {
    const auto lead = static_cast<unsigned char>(key.empty() ? 0 : key[0]);
    if (lead != 0x1B && lead != 0x18 && lead != 0xFF) Fail("a translated key starts with ESC, CAN or IAC");
    return;
  }
  // A local command: pressed again it toggles its mode back (Alt+C resets instead).
  if (static_cast<unsigned char>(original[1]) == 46) return;
  std::string again = original;
  TranslateKey(again);
  if (again != original || Term().LocalEcho != echo || Term().PrinterController != printer ||
      Term().EmuOptions != options)
    Fail("a local command key pressed twice leaves the modes as they were");
}

void CheckTraceDump(std::string_view bytes) {
  if (bytes.empty()) return;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::string expected = fuzz::ReferenceTraceDump(bytes);
  if (TraceDumpText(data, bytes.size()) != expected) Fail("the trace dump has the reference layout");
  // Exactly the room TraceDumpSize asks for: the sanitizers see any write beyond it.
  std::vector<char> room(TraceDumpSize(bytes.size()));
  const char* end = FormatTraceDump(data, bytes.size(), room.data());
  if (std::string_view(room.data(), static_cast<std::size_t>(end - room.data())) != expected)
    Fail("FormatTraceDump writes the dump TraceDumpText gives");
  // The plain and the vector code, each where this CPU runs it.
  for (const TraceDumpCode code : TraceDumpCodes) {
    if (!TraceDumpCodeRuns(code)) continue;
    std::vector<char> exact(TraceDumpSize(bytes.size()));
    end = FormatTraceDumpWith(code, data, bytes.size(), exact.data());
    if (std::string_view(exact.data(), static_cast<std::size_t>(end - exact.data())) != expected)
      Fail("every code of the trace dump writes the reference layout");
  }
}

// Keys from the input, then none.
class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(std::string_view keys) : keys_(keys) {}
  char ReadKey() override {
    if (at_ >= keys_.size()) return '\0';
    return keys_[at_++];
  }
  bool KeyWaiting() const override { return at_ < keys_.size(); }

 private:
  std::string_view keys_;
  std::size_t at_ = 0;
};

void CheckFinger(fuzz::InputReader& input) {
  const std::string argument(input.Piece());
  const std::string_view keys = input.Piece();
  std::vector<std::string> reply;
  while (!input.Done()) reply.emplace_back(input.Piece());

  RecordingConsole console;
  ManualClock clock;
  SetConsoleSink(&console);
  SetClock(&clock);
  FakeStack stack;
  ResetNetwork(&stack);
  Net().DriverReady = true;
  Net().DriverConfig.NameServer = IpAddress::Of(127, 0, 0, 1);
  ResetFinger();
  ResetResolver();
  StartResolver();
  stack.onTcpPut = [&](std::uint16_t handle, FakeStack::Connection&) {
    for (const std::string& piece : reply) stack.Arrive(handle, piece);
    stack.PeerClose(handle);
  };
  ScriptedKeys keySource(keys);
  const int code = FingerMain(argument, keySource);
  SetConsoleSink(nullptr);
  SetClock(nullptr);

  const std::size_t at = argument.find('@');
  if (at == std::string::npos) {
    if (code != 3 || !stack.tcp.empty()) Fail("an argument without an at sign connects nowhere");
    return;
  }
  if (stack.tcp.empty()) {
    if (code != 2) Fail("a host that gives no address ends with code 2");
    return;
  }
  FakeStack::Connection& connection = stack.LastTcp();
  if (connection.remotePort != FingerPort()) Fail("finger connects to the FINGER port");
  if (connection.sent != argument.substr(0, at) + "\r\n") Fail("the query is the user text and CR LF");
  if (connection.closes.empty()) Fail("the connection is closed");
  if (code != 0) Fail("a session that connected ends with code 0");
  // Without ESC or '?' among the keys the whole reply is printed as one text, each CR LF and
  // each bare LF as one LF, whatever the split into pieces.
  if (keys.find_first_of("\x1b?") != std::string_view::npos) return;
  std::string whole;
  for (const std::string& piece : reply) whole += piece;
  std::string printed;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] == '\r' && i + 1 < whole.size() && whole[i + 1] == '\n') continue;
    printed += whole[i];
  }
  if (console.output.find(printed) == std::string::npos) Fail("every reply byte is printed");
}

void CheckFingerPort(std::string_view text) {
  const std::string value(text.substr(0, std::min(text.find('\0'), text.size())));
  setenv("HALYARD_FINGER_PORT", value.c_str(), 1);
  const std::uint16_t port = FingerPort();
  unsetenv("HALYARD_FINGER_PORT");
  std::uint64_t number = 0;
  if (SmallNumber(value, number) && number >= 1 && number <= 65535 && port != number)
    Fail("a FINGER port setting from 1 to 65535 is taken");
  if (port != 79) {
    // Any other port is the setting's number, perhaps after blanks, a plus sign and zeros.
    std::string_view digits = value;
    while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits[0]))) digits.remove_prefix(1);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    while (!digits.empty() && digits[0] == '0') digits.remove_prefix(1);
    if (digits != std::to_string(port)) Fail("the FINGER port is the setting's number or 79");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::DiscardConsole console;
  if (size == 0) return 0;
  SetConsoleSink(&console);
  // Local commands ask the network layer about MainSession.
  FakeStack stack;
  ResetNetwork(&stack);
  fuzz::InputReader input(data, size);
  switch (input.Byte() % 5) {
    case 0: CheckPortText(input.Rest()); break;
    case 1: CheckKey(input); break;
    case 2: CheckTraceDump(input.Rest()); break;
    case 3: CheckFinger(input); break;
    case 4: CheckFingerPort(input.Rest()); break;
  }
  SetConsoleSink(nullptr);
  return 0;
}
